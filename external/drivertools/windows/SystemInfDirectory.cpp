/*
 * Finds the Windows directory, from the API or else the environment, and the INF folder inside it.
 */
#include "external/drivertools/windows/SystemInfDirectory.h"

#include <windows.h>

namespace DriverTools::Windows
{

namespace
{

std::filesystem::path EnvironmentPath(const wchar_t* name)
{
    // With no buffer, the size needed, counting the terminating null, comes back; 0 means the
    // variable is not set.
    const DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
    if (length == 0)
    {
        return {};
    }
    std::wstring value(length, L'\0');
    const DWORD written = GetEnvironmentVariableW(name, value.data(), length);
    // written excludes the null: "C:\Windows" gives length 11 and written 10. A value that grew
    // between the calls makes written too large, and the result empty.
    value.resize(written < length ? written : 0);
    return value;
}

} // namespace

std::filesystem::path WindowsDirectory()
{
    wchar_t buffer[MAX_PATH + 1];
    const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
    if (length > 0 && length <= MAX_PATH)
    {
        return std::filesystem::path(std::wstring(buffer, length));
    }
    std::filesystem::path fromEnvironment = EnvironmentPath(L"WINDIR");
    return fromEnvironment.empty() ? EnvironmentPath(L"SystemRoot") : fromEnvironment;
}

std::filesystem::path InfDirectoryOf(const std::filesystem::path& windowsDirectory)
{
    return windowsDirectory.empty() ? std::filesystem::path() : windowsDirectory / "INF";
}

} // namespace DriverTools::Windows
