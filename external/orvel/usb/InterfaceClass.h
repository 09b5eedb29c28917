// The five device interface classes the manager enumerates, in enumeration order, with what a
// device of each class is assumed to be until it describes itself.
#pragma once

#include "external/orvel/usb/platform/UsbPlatform.h"

#include <array>
#include <cstdint>
#include <string>

namespace Orvel::USB
{

struct CInterfaceClass
{
    Platform::EInterfaceClass Class;
    const char* Guid;
    const char* ProductName;
    const char* InterfaceName;
    std::uint16_t ProductId; // 0xFFFF: none
    bool DriverEvents;
};

inline constexpr std::size_t InterfaceClassCount = 5;

const std::array<CInterfaceClass, InterfaceClassCount>& InterfaceClasses();
// The class with this GUID text, or none.
const CInterfaceClass* FindInterfaceClass(const std::string& guid);

} // namespace Orvel::USB
