/*
 * Holds the fixed table of interface classes and a lookup by GUID text. The table is a
 * function-local static, built once on the first call and shared after that. FindInterfaceClass
 * returns pointers into it, and these stay valid for the rest of the program.
 */
#include "external/orvel/usb/InterfaceClass.h"

#include "frelk/BuildSettings.h"

#include <algorithm>

namespace Orvel::USB
{

namespace Settings = Frelk::Settings;
using EClass = Platform::EInterfaceClass;

const std::array<CInterfaceClass, InterfaceClassCount>& InterfaceClasses()
{
    static const std::array<CInterfaceClass, InterfaceClassCount> classes{{
        {EClass::WinUsb, Settings::GuidWinUsb, "WinUSB Driver", "Control", 3, true},
        {EClass::LegacyControl, Settings::GuidLegacyControl, "Ostrel Generic USB Driver", "Control", 3, true},
        {EClass::LegacyTrace, Settings::GuidLegacyTrace, "Ostrel Generic Trace USB Driver", "Trace", 0xFFFF,
         true},
        {EClass::LegacyMabrik, Settings::GuidLegacyMabrik, "Frelk Mabrik X2", "Control", 2, true},
        {EClass::LegacySkarn, Settings::GuidLegacySkarn, "Frelk Skarn", "Control", 1, false},
    }};
    return classes;
}

const CInterfaceClass* FindInterfaceClass(const std::string& guid)
{
    const auto& classes = InterfaceClasses();
    auto it = std::find_if(classes.begin(), classes.end(),
                           [&](const CInterfaceClass& c) { return guid == c.Guid; });
    // GUIDs compare as exact strings, so text that differs only in letter case finds no class and
    // yields null.
    return it == classes.end() ? nullptr : &*it;
}

} // namespace Orvel::USB
