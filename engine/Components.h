// Component codes: the same numbers name the firmware components whose versions can be asked
// for, the target mode of a reboot request and the mode an instrument reports it is running.
#pragma once

#include <cstdint>

enum EComponent : std::uint8_t
{
    ComponentOs = 0,
    ComponentTp = 1,
    ComponentReserved1 = 2,
    ComponentReserved2 = 3,
    ComponentUpdate = 4,
    ComponentBoot = 5,
};

inline constexpr int ComponentCount = 6;

// "OS", "TP", "Reserved1", "Reserved2", "Update", "Boot"; "Unknown" for any other code.
const char* ComponentName(int code);
