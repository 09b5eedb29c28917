// Test aid: faults that the emulated instrument can be told to commit, chosen by name on the
// command line (--emulate-fault=NAME) so that end-to-end tests can run the real program into its
// failure paths.
#pragma once

#include "emulator/Faults.h"
#include "emulator/bus/DeviceFaults.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CEmulatedFault
{
    const char* Name;
    // What the instrument (or the USB below it) does: one line of --help with the name.
    const char* Description;
    void (*Apply)(Frelk::Emulator::CFaultPlan& plan);
};

const std::vector<CEmulatedFault>& EmulatedFaultTable();

// Nothing for an unknown name.
const CEmulatedFault* FindEmulatedFault(std::string_view name);

// The plan with every named fault applied; unknown names are left out.
Frelk::Emulator::CFaultPlan EmulatedFaultPlan(const std::vector<std::string>& names);

// The fault of the USB pipes below the instrument among the named ones (the last one named), if any.
std::optional<Frelk::Emulator::Bus::CPipeFault> EmulatedPipeFault(const std::vector<std::string>& names);
