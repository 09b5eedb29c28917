// Everything that makes one emulated instrument differ from another: identity, firmware
// versions, memory layout, timing and the faults it is told to commit.
#pragma once

#include "emulator/Faults.h"
#include "emulator/FirmwareVersion.h"
#include "emulator/Timing.h"
#include "frelk/BuildSettings.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Frelk::Emulator
{

// Interface classes in enumeration order; the legacy kinds answer the legacy I/O controls.
enum class EDriverKind
{
    WinUsb,
    LegacyControl,
    LegacyTrace,
    LegacyMabrik,
    LegacySkarn,
};

bool IsLegacy(EDriverKind kind);
// Text form of the kind's interface class GUID, from the build settings.
const char* InterfaceClassGuid(EDriverKind kind);

// Component codes: they name firmware components and running modes alike.
enum EComponent : std::uint8_t
{
    ComponentOs = 0,
    ComponentTp = 1,
    ComponentReserved1 = 2,
    ComponentReserved2 = 3,
    ComponentUpdate = 4,
    ComponentBoot = 5,
};
inline constexpr std::size_t ComponentCount = 6;

struct CComponentInfo
{
    CFirmwareVersion Version;
    bool Reported = false; // false: CQryVersionSpec answers status 3
};

struct CMemoryArea
{
    std::uint32_t StartAddress = 0;
    std::uint32_t SectorCount = 0;
    std::uint32_t SectorSize = 0;
};

// One entry of the UI info reply; an entry with Value0 0 offers a text line, Value1 above 1
// asks for the second progress style.
struct CDisplayEntry
{
    std::uint8_t Value0 = 0;
    std::uint8_t Value1 = 0;
    std::uint8_t Value2 = 0;
};

struct CInstrumentConfig
{
    EDriverKind DriverKind = EDriverKind::WinUsb;
    std::uint16_t VendorId = Settings::UsbVendorId;
    std::uint16_t ProductId = 58;
    std::int16_t InterfaceKind = 0; // 0 the main processor
    std::uint16_t InterfaceNumber = 0;
    std::string Manufacturer = "Ostrel Audio AB";
    std::string Product = "Frelk Solen 3";
    std::string SerialNumber = "FS3-000001";
    std::string InterfaceText = "Frelk Solen 3 Main";
    std::string DeviceText = "Solen main processor"; // vendor interface request 6
    std::string DriverName = "OSTRELGEN";            // legacy IOCTL_GET_DRIVER_NAME
    // With an interface class GUID ("{...}"), the instrument presents Microsoft OS 2.0 descriptors
    // that ask Windows for WinUSB under that class, so that it needs no driver package; empty: none.
    std::string MsOsInterfaceGuid;

    std::uint16_t DeviceValue0 = 0;
    std::uint16_t HardwareRevision = 3;
    std::uint16_t BuildType = 0; // 0 release
    std::uint32_t MaxMsgSize = 49152;

    std::uint8_t Mode = ComponentOs; // running mode at power-on
    std::array<CComponentInfo, ComponentCount> Components = DefaultComponents();

    std::uint32_t ItVersion = 2;
    bool OfferUi = true; // UI protocol version 1, in update mode
    std::vector<CDisplayEntry> DisplayEntries{{1, 0, 0}, {0, 2, 0}};

    // The three memory lists of the IT info reply; the first area of the first list is flash.
    std::array<std::vector<CMemoryArea>, 3> MemoryLists = DefaultMemoryLists();

    CTimingProfile Timing = CTimingProfile::Instant();
    CFaultPlan Faults;

    // A fresh instrument: OS v0.98 build 500 in mode 0, Boot, Update and TP reported.
    static std::array<CComponentInfo, ComponentCount> DefaultComponents();
    // 64 sectors of 65536 bytes at 0x00100000: room for the carried container (58 sectors).
    static std::array<std::vector<CMemoryArea>, 3> DefaultMemoryLists();
};

} // namespace Frelk::Emulator
