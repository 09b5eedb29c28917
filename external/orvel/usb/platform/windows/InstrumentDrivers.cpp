/*
 * Decides from a node's service name and registered interface GUID texts whether WinUSB serves it
 * under the carried class, under other classes, or whether no usable driver is there. It also
 * builds the never-opening "driver-missing:" paths and their message. The instrument's hardware ID
 * is formatted from the build settings on each call.
 */
#include "external/orvel/usb/platform/windows/InstrumentDrivers.h"

#include "external/orvel/usb/platform/windows/InterfaceGuids.h"
#include "frelk/BuildSettings.h"

#include <cstdio>
#include <cwctype>

namespace Orvel::USB::Platform::Windows
{

namespace
{

constexpr std::string_view DriverMissingPrefix = "driver-missing:";

std::wstring InstrumentHardwareId()
{
    wchar_t text[32];
    // Vendor and product are printed as four uppercase hex digits each, which fits the
    // 32-character buffer.
    std::swprintf(text, 32, L"USB\\VID_%04X&PID_%04X", Frelk::Settings::UsbVendorId,
                  Frelk::Settings::UsbProductId);
    return text;
}

bool SameLetters(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    for (std::size_t index = 0; index < a.size(); ++index)
    {
        // Compares case-insensitively per wide character; only equal lengths can match.
        if (std::towupper(a[index]) != std::towupper(b[index]))
        {
            return false;
        }
    }
    return true;
}

bool IsWinUsbService(const std::string& service)
{
    // Widens each byte on its own, which compares ASCII service names correctly.
    return SameLetters(std::wstring(service.begin(), service.end()), L"WinUSB");
}

} // namespace

bool IsInstrumentHardwareId(std::wstring_view hardwareId)
{
    const std::wstring id = InstrumentHardwareId();
    // The ID must be a prefix followed by nothing or by '&', so a revision suffix passes but an ID
    // whose product digits merely start the same way does not.
    return hardwareId.size() >= id.size() && SameLetters(hardwareId.substr(0, id.size()), id) &&
           (hardwareId.size() == id.size() || hardwareId[id.size()] == L'&');
}

std::vector<GUID> ForeignWinUsbClasses(const CInstrumentNode& node)
{
    std::vector<GUID> classes;
    if (!IsWinUsbService(node.Service))
    {
        return classes;
    }
    const GUID carried = InterfaceGuidOf(EInterfaceClass::WinUsb);
    for (const std::string& text : node.InterfaceGuids)
    {
        const std::optional<GUID> guid = GuidFromText(text);
        // Texts that do not parse are skipped, along with the carried class.
        if (guid && !IsEqualGUID(*guid, carried))
        {
            classes.push_back(*guid);
        }
    }
    return classes;
}

bool LacksUsableDriver(const CInstrumentNode& node)
{
    if (node.Service.empty())
    {
        return true;
    }
    // A service other than WinUSB counts as a usable driver; WinUSB counts once any registered
    // GUID parses, foreign ones included.
    if (!IsWinUsbService(node.Service))
    {
        return false;
    }
    for (const std::string& text : node.InterfaceGuids)
    {
        if (GuidFromText(text))
        {
            return false;
        }
    }
    return true;
}

std::string DriverMissingPath(const CInstrumentNode& node)
{
    return std::string(DriverMissingPrefix) + node.InstanceId;
}

bool IsDriverMissingPath(std::string_view path)
{
    return path.starts_with(DriverMissingPrefix);
}

std::string DriverMissingText(bool carriesDriverCatalog)
{
    const std::string missing =
        "Driver missing: the instrument is connected, but Windows has no driver for it. ";
    const std::string replug = ", then unplug the instrument and plug it in again.";
    if (carriesDriverCatalog)
    {
        return missing +
               "Start frelk-os-update again and answer Yes when it offers the Ostrel USB Driver (Windows "
               "asks "
               "for administrator rights)" +
               replug;
    }
    return missing +
           "Install Windows' WinUSB driver for it with a generic USB driver installer such as Zadig "
           "(README.txt "
           "beside the program says how)" +
           replug;
}

} // namespace Orvel::USB::Platform::Windows
