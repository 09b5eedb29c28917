#include "external/orvel/usb/platform/windows/SystemDevices.h"
#include "external/orvel/usb/platform/windows/Win32Result.h"
#include "external/win32/Win32Text.h"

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
    if (!SetupDiGetDeviceInterfaceDetailW(set, &member, nullptr, 0, &size, nullptr) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    {
        failure = LastWin32Result();
        return false;
    }
    std::vector<std::uint8_t> buffer(std::max<DWORD>(size, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)), 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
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
        if (GetLastError() != ERROR_NO_MORE_ITEMS)
        {
            list.Result = LastWin32Result();
        }
        SetupDiDestroyDeviceInfoList(set);
        return list;
    }

    HANDLE Open(const std::string& path) override
    {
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
