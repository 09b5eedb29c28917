/*
 * Implements ISystemDevices with SetupAPI and the registry. It lists the device paths of every
 * present interface of a class. It collects the present USB-enumerator nodes whose hardware IDs
 * name the instrument, together with their service and the interface GUIDs that WinUSB registers
 * for them. It opens a path for overlapped I/O. Each device information set is destroyed before
 * the method that made it returns, and the helpers size their buffers with a first call.
 */
#include "external/orvel/usb/platform/windows/InstrumentDrivers.h"
#include "external/orvel/usb/platform/windows/SystemDevices.h"
#include "external/orvel/usb/platform/windows/Win32Result.h"
#include "external/win32/Win32Text.h"

#include <algorithm>
#include <cfgmgr32.h>
#include <setupapi.h>
#include <vector>

namespace Orvel::USB::Platform::Windows
{

namespace
{

// The interface's device path; first asks for the size, then reads into a buffer of that size.
bool ReadInterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& member, std::string& path, CResult& failure)
{
    DWORD size = 0;
    // The sizing call is expected to fail with ERROR_INSUFFICIENT_BUFFER; any other failure is
    // reported.
    if (!SetupDiGetDeviceInterfaceDetailW(set, &member, nullptr, 0, &size, nullptr) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    {
        failure = LastWin32Result();
        return false;
    }
    // The buffer is at least the structure's own size, so setting cbSize never writes past it.
    std::vector<std::uint8_t> buffer(std::max<DWORD>(size, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)), 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    // cbSize is the fixed structure size, not the buffer size, as SetupAPI requires.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &member, detail, static_cast<DWORD>(buffer.size()), nullptr,
                                          nullptr))
    {
        failure = LastWin32Result();
        return false;
    }
    path = Frelk::Win32::ToUtf8(detail->DevicePath);
    return true;
}

// A string or multi-string registry property of the device node; empty when it has none.
std::vector<std::wstring> DeviceStrings(HDEVINFO set, SP_DEVINFO_DATA& node, DWORD property)
{
    DWORD type = 0;
    DWORD size = 0;
    // Sizing call; a missing property leaves size 0 and yields an empty result.
    SetupDiGetDeviceRegistryPropertyW(set, &node, property, &type, nullptr, 0, &size);
    if (size == 0 || (type != REG_SZ && type != REG_MULTI_SZ))
    {
        return {};
    }
    // Two spare zeroed wide characters beyond the reported size keep the text terminated even if
    // the stored value is not. The read below is passed the original size, so they stay zero.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
    if (!SetupDiGetDeviceRegistryPropertyW(set, &node, property, nullptr,
                                           reinterpret_cast<BYTE*>(buffer.data()), size, nullptr))
    {
        return {};
    }
    return Frelk::Win32::SplitMultiString(std::wstring_view(buffer.data(), buffer.size()));
}

// The interface classes that WinUSB registers for the node, from its device key.
std::vector<std::wstring> RegisteredInterfaceGuids(HDEVINFO set, SP_DEVINFO_DATA& node)
{
    HKEY key = SetupDiOpenDevRegKey(set, &node, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE)
    {
        return {};
    }
    std::vector<std::wstring> guids;
    // Reads both the multi-string and the single-string value name and appends whatever each
    // holds; a missing or non-string value is skipped.
    for (const wchar_t* name : {L"DeviceInterfaceGUIDs", L"DeviceInterfaceGUID"})
    {
        DWORD type = 0;
        DWORD size = 0;
        if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0 ||
            (type != REG_SZ && type != REG_MULTI_SZ))
        {
            continue;
        }
        std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
        // The same spare zeros as in DeviceStrings keep the value terminated.
        if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
            ERROR_SUCCESS)
        {
            std::vector<std::wstring> values =
                Frelk::Win32::SplitMultiString(std::wstring_view(buffer.data(), buffer.size()));
            guids.insert(guids.end(), values.begin(), values.end());
        }
    }
    RegCloseKey(key);
    return guids;
}

std::string InstanceIdOf(HDEVINFO set, SP_DEVINFO_DATA& node)
{
    wchar_t buffer[MAX_DEVICE_ID_LEN + 1] = {};
    if (!SetupDiGetDeviceInstanceIdW(set, &node, buffer, MAX_DEVICE_ID_LEN + 1, nullptr))
    {
        return {};
    }
    return Frelk::Win32::ToUtf8(buffer);
}

class CSetupApiDevices final : public ISystemDevices
{
public:
    CInterfaceList ListInterfaces(const GUID& interfaceClass) override
    {
        CInterfaceList list;
        HDEVINFO set =
            SetupDiGetClassDevsW(&interfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (set == INVALID_HANDLE_VALUE)
        {
            list.Result = LastWin32Result();
            return list;
        }
        SP_DEVICE_INTERFACE_DATA member{};
        member.cbSize = sizeof(member);
        // Enumeration stops at the first index that SetupDiEnumDeviceInterfaces rejects. A member
        // whose path cannot be read is recorded in MemberFailures without ending the list.
        for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &interfaceClass, index, &member);
             ++index)
        {
            std::string path;
            CResult failure;
            if (ReadInterfacePath(set, member, path, failure))
            {
                list.Paths.push_back(std::move(path));
            }
            else
            {
                list.MemberFailures.push_back(failure);
            }
        }
        // ERROR_NO_MORE_ITEMS is the normal end. Any other last error from the enumeration becomes
        // the list's result, while the paths read so far stay.
        if (GetLastError() != ERROR_NO_MORE_ITEMS)
        {
            list.Result = LastWin32Result();
        }
        SetupDiDestroyDeviceInfoList(set);
        return list;
    }

    // Every present node of the USB enumerator, whatever its class: one without a driver has none.
    std::vector<CInstrumentNode> FindInstruments() override
    {
        std::vector<CInstrumentNode> nodes;
        // Uses enumerator "USB" with DIGCF_ALLCLASSES, so nodes that have no driver or class yet
        // are included.
        HDEVINFO set = SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
        if (set == INVALID_HANDLE_VALUE)
        {
            // A failed set gives no nodes and no error.
            return nodes;
        }
        SP_DEVINFO_DATA node{};
        node.cbSize = sizeof(node);
        for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &node); ++index)
        {
            const std::vector<std::wstring> hardwareIds = DeviceStrings(set, node, SPDRP_HARDWAREID);
            // A node is kept when any of its hardware IDs matches.
            if (std::none_of(hardwareIds.begin(), hardwareIds.end(), IsInstrumentHardwareId))
            {
                continue;
            }
            const std::vector<std::wstring> service = DeviceStrings(set, node, SPDRP_SERVICE);
            // Only the first service string is used. No service gives an empty name, which
            // LacksUsableDriver reads as no driver.
            CInstrumentNode instrument{InstanceIdOf(set, node),
                                       service.empty() ? std::string()
                                                       : Frelk::Win32::ToUtf8(service.front()),
                                       {}};
            for (const std::wstring& guid : RegisteredInterfaceGuids(set, node))
            {
                instrument.InterfaceGuids.push_back(Frelk::Win32::ToUtf8(guid));
            }
            nodes.push_back(std::move(instrument));
        }
        SetupDiDestroyDeviceInfoList(set);
        return nodes;
    }

    HANDLE Open(const std::string& path) override
    {
        // FILE_FLAG_OVERLAPPED is set because every request on the handle is overlapped; on
        // failure CreateFileW returns INVALID_HANDLE_VALUE.
        return CreateFileW(Frelk::Win32::ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    }
};

} // namespace

std::unique_ptr<ISystemDevices> MakeSetupApiDevices()
{
    return std::make_unique<CSetupApiDevices>();
}

} // namespace Orvel::USB::Platform::Windows
