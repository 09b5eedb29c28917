#include "external/orvel/usb/DeviceCapabilities.h"

#include "external/log/DiagnosticLog.h"
#include "external/log/PrintableText.h"
#include "external/orvel/usb/InterfaceClass.h"
#include "frelk/BuildSettings.h"

namespace Orvel::USB
{

namespace
{

constexpr std::uint16_t Unknown16 = 0xFFFF;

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

bool NeverUsesDriverEvents(std::uint32_t productId)
{
    return productId == 3 || productId == 4 || productId == 5;
}

CQueryOutcome Described(Platform::IWinUsbDevice& device, int timedOutError, CUSBDeviceInfo::CFields& fields)
{
    const Capabilities::EDescribed described = Capabilities::DescribeWinUsb(device, timedOutError, fields);
    CQueryOutcome outcome;
    outcome.Result = described == Capabilities::EDescribed::Fully ? EQueryResult::Described
                                                                  : EQueryResult::PartlyDescribed;
    outcome.TimedOut = described == Capabilities::EDescribed::StoppedAtTimeOut;
    return outcome;
}

CQueryOutcome Described(Platform::ILegacyDevice& device, int, CUSBDeviceInfo::CFields& fields)
{
    CQueryOutcome outcome;
    outcome.Result = Capabilities::DescribeLegacy(device, fields) ? EQueryResult::Described
                                                                  : EQueryResult::PartlyDescribed;
    return outcome;
}

template <typename Device>
CQueryOutcome OpenAndDescribe(Platform::CResult opened, std::unique_ptr<Device>& device, int timedOutError,
                              CUSBDeviceInfo::CFields& fields)
{
    if (!opened.IsOk())
    {
        auto result = opened.Status == Platform::EStatus::HeldByOther ? EQueryResult::HeldByOther
                                                                      : EQueryResult::Failed;
        const bool refused =
            opened.Status == Platform::EStatus::NoPermission || opened.Status == Platform::EStatus::Failed;
        return {result, opened.SystemError, refused};
    }
    CQueryOutcome outcome = Described(*device, timedOutError, fields);
    device.reset();
    return outcome;
}

} // namespace

CQueryOutcome QueryDeviceCapabilities(Platform::IUsbPlatform& platform, const std::string& path,
                                      const std::string& interfaceGuid, CUSBDeviceInfo& description)
{
    const CInterfaceClass* interfaceClass = FindInterfaceClass(interfaceGuid);
    if (interfaceClass == nullptr)
    {
        return {EQueryResult::Failed, 0};
    }
    CUSBDeviceInfo::CFields fields = Defaults(*interfaceClass);
    const int timedOutError = platform.ConditionError(Platform::IUsbPlatform::ECondition::TimedOut);
    CQueryOutcome outcome;
    if (interfaceClass->Class == Platform::EInterfaceClass::WinUsb)
    {
        std::unique_ptr<Platform::IWinUsbDevice> device;
        outcome = OpenAndDescribe(platform.OpenWinUsb(path, device), device, timedOutError, fields);
    }
    else
    {
        std::unique_ptr<Platform::ILegacyDevice> device;
        outcome = OpenAndDescribe(platform.OpenLegacy(path, device), device, timedOutError, fields);
    }
    if (outcome.TimedOut)
    {
        Frelk::Log::ProgramLog().WriteFormatted(
            "USB device %s did not answer a request for its description in time; describing it stopped there",
            path.c_str());
    }
    if (outcome.Result == EQueryResult::Described || outcome.Result == EQueryResult::PartlyDescribed)
    {
        if (NeverUsesDriverEvents(fields.ProductId))
        {
            fields.UsesDriverEvents = false;
        }
        description.Store(fields);
    }
    return outcome;
}

wxString Capabilities::DeviceString(const wxString& text)
{
    return wxString::FromUTF8(Frelk::Log::PrintableText(text.utf8_string()));
}

} // namespace Orvel::USB
