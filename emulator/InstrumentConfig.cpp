/*
 * Maps each driver kind to its legacy flag and its interface class GUID text, and builds the
 * default firmware components and memory lists used by CInstrumentConfig.
 */
#include "emulator/InstrumentConfig.h"

namespace Frelk::Emulator
{

bool IsLegacy(EDriverKind kind)
{
    return kind != EDriverKind::WinUsb;
}

const char* InterfaceClassGuid(EDriverKind kind)
{
    switch (kind)
    {
    case EDriverKind::WinUsb:
        return Settings::GuidWinUsb;
    case EDriverKind::LegacyControl:
        return Settings::GuidLegacyControl;
    case EDriverKind::LegacyTrace:
        return Settings::GuidLegacyTrace;
    case EDriverKind::LegacyMabrik:
        return Settings::GuidLegacyMabrik;
    case EDriverKind::LegacySkarn:
        return Settings::GuidLegacySkarn;
    }
    // Reached only for a value outside the five enumerators.
    return "";
}

std::array<CComponentInfo, ComponentCount> CInstrumentConfig::DefaultComponents()
{
    // The array is value-initialised, so the two reserved codes keep version 0xFFFF, build 0xFFFF,
    // and stay unreported.
    std::array<CComponentInfo, ComponentCount> components{};
    components[ComponentOs] = {{98, 500}, true};
    components[ComponentTp] = {{112, 31}, true};
    components[ComponentUpdate] = {{102, 77}, true};
    components[ComponentBoot] = {{110, 40}, true};
    return components;
}

std::array<std::vector<CMemoryArea>, 3> CInstrumentConfig::DefaultMemoryLists()
{
    // The single flash area ends at 0x00100000 + 64 × 65536 = 0x00500000; the second and third
    // lists are empty.
    return {std::vector<CMemoryArea>{{0x00100000, 64, 65536}}, std::vector<CMemoryArea>{},
            std::vector<CMemoryArea>{}};
}

} // namespace Frelk::Emulator
