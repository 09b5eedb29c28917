/*
 * Builds a USB device's description from the interface class found for its GUID. Defaults fill
 * every field first, then the device is opened through the platform and described according to its
 * class. An open failure becomes the outcome without touching the caller's description; a full or
 * partial description is stored after the product-based driver-event override.
 */
#include "external/orvel/usb/DeviceCapabilities.h"

#include "external/orvel/usb/InterfaceClass.h"
#include "frelk/BuildSettings.h"

namespace Orvel::USB
{

namespace
{

constexpr std::uint16_t Unknown16 = 0xFFFF;

// Every field starts from a known value: text fields read "(unknown)", numeric fields 0xFFFF, and
// the interface kind -1. Fields the describer leaves alone keep these values in a partial
// description.
CUSBDeviceInfo::CFields Defaults(const CInterfaceClass& interfaceClass)
{
    CUSBDeviceInfo::CFields fields;
    fields.VendorId = Frelk::Settings::UsbVendorId;
    fields.Manufacturer = "Ostrel Audio AB";
    fields.SerialNumber = "(unknown)";
    fields.DeviceText = "(unknown)";
    fields.DeviceValue0 = fields.HardwareRevision = fields.Mode = Unknown16;
    fields.BuildType = fields.OsVersion = fields.OsBuild = Unknown16;
    fields.InterfaceNumber = Unknown16;
    fields.InterfaceKind = -1;
    fields.MaxMsgSize = 0;
    fields.Product = interfaceClass.ProductName;
    fields.InterfaceName = interfaceClass.InterfaceName;
    fields.ProductId = interfaceClass.ProductId;
    fields.UsesDriverEvents = interfaceClass.DriverEvents;
    return fields;
}

// These product ids never use driver events, whatever their interface class says.
bool NeverUsesDriverEvents(std::uint32_t productId)
{
    return productId == 3 || productId == 4 || productId == 5;
}

template <typename Device> bool Describe(Device& device, CUSBDeviceInfo::CFields& fields)
{
    // The describer is chosen at compile time from the device type the caller opened.
    if constexpr (std::is_same_v<Device, Platform::IWinUsbDevice>)
    {
        return Capabilities::DescribeWinUsb(device, fields);
    }
    else
    {
        return Capabilities::DescribeLegacy(device, fields);
    }
}

template <typename Device>
CQueryOutcome OpenAndDescribe(Platform::CResult opened, std::unique_ptr<Device>& device,
                              CUSBDeviceInfo::CFields& fields)
{
    if (!opened.IsOk())
    {
        // Only HeldByOther keeps its own result; every other open failure is Failed. The refused
        // flag is set only for NoPermission and Failed.
        auto result = opened.Status == Platform::EStatus::HeldByOther ? EQueryResult::HeldByOther
                                                                      : EQueryResult::Failed;
        const bool refused =
            opened.Status == Platform::EStatus::NoPermission || opened.Status == Platform::EStatus::Failed;
        return {result, opened.SystemError, refused};
    }
    bool complete = Describe(*device, fields);
    // The device is closed as soon as it has been described, before the outcome is returned.
    device.reset();
    return {complete ? EQueryResult::Described : EQueryResult::PartlyDescribed, 0};
}

} // namespace

CQueryOutcome QueryDeviceCapabilities(Platform::IUsbPlatform& platform, const std::string& path,
                                      const std::string& interfaceGuid, CUSBDeviceInfo& description)
{
    const CInterfaceClass* interfaceClass = FindInterfaceClass(interfaceGuid);
    if (interfaceClass == nullptr)
    {
        // An unknown GUID fails without opening anything and leaves description unchanged.
        return {EQueryResult::Failed, 0};
    }
    CUSBDeviceInfo::CFields fields = Defaults(*interfaceClass);
    CQueryOutcome outcome;
    if (interfaceClass->Class == Platform::EInterfaceClass::WinUsb)
    {
        std::unique_ptr<Platform::IWinUsbDevice> device;
        outcome = OpenAndDescribe(platform.OpenWinUsb(path, device), device, fields);
    }
    else
    {
        std::unique_ptr<Platform::ILegacyDevice> device;
        outcome = OpenAndDescribe(platform.OpenLegacy(path, device), device, fields);
    }
    // Only a device that opened is stored, including one that was only partly described.
    if (outcome.Result == EQueryResult::Described || outcome.Result == EQueryResult::PartlyDescribed)
    {
        // Applied after describing, so it overrides both the interface class and the device.
        if (NeverUsesDriverEvents(fields.ProductId))
        {
            fields.UsesDriverEvents = false;
        }
        description.Store(fields);
    }
    return outcome;
}

} // namespace Orvel::USB
