#include "external/drivertools/windows/ElevatedInstallerRunner.h"

#include "external/drivertools/include/CarriedPackage.h"
#include "external/drivertools/windows/PrivateDirectory.h"
#include "external/drivertools/windows/SystemErrorText.h"
#include "external/log/DiagnosticLog.h"
#include "external/win32/Win32Text.h"

// clang-format off: windows.h comes first, the other system headers build on its types.
#include <windows.h>
// clang-format on
#include <objbase.h>
#include <shellapi.h>
#include <utility>

namespace DriverTools::Windows
{

namespace
{

std::string Failure(const std::string& reason)
{
    return Frelk::Log::WithLogHint("ERROR: The Ostrel USB Driver was not installed: " + reason +
                                   "\nStart the program again to be offered the installation again.");
}

// COM as ShellExecuteExW needs it on this thread, for as long as the object lives.
class CComApartment
{
public:
    CComApartment()
        : m_initialised(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
    {
    }
    ~CComApartment()
    {
        if (m_initialised)
        {
            CoUninitialize();
        }
    }
    CComApartment(const CComApartment&) = delete;
    CComApartment& operator=(const CComApartment&) = delete;

private:
    bool m_initialised;
};

// Waits until the process ends or the limit passes, dispatching only paint messages meanwhile:
// the windows stay drawn, and no input or timer reaches them. WAIT_OBJECT_0, WAIT_TIMEOUT or
// WAIT_FAILED.
DWORD WaitKeepingWindowsPainted(HANDLE process, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const DWORD wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
        const DWORD result = MsgWaitForMultipleObjects(1, &process, FALSE, wait, QS_PAINT);
        if (result != WAIT_OBJECT_0 + 1)
        {
            return result;
        }
        MSG message;
        while (PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
        {
            DispatchMessageW(&message);
        }
    }
}

// An installer that has just ended may still hold its file for a moment (the system unmaps it, a
// virus scanner looks at it): the removal is tried again for a short while.
bool RemoveSoon(CPrivateDirectory& directory)
{
    constexpr int Attempts = 20;
    for (int attempt = 1; attempt < Attempts; ++attempt)
    {
        if (directory.Remove())
        {
            return true;
        }
        Sleep(100);
    }
    return directory.Remove();
}

std::string Minutes(std::chrono::milliseconds limit)
{
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(limit).count();
    return minutes >= 1 ? std::to_string(minutes) + " minutes" : std::to_string(limit.count()) + " ms";
}

} // namespace

CElevatedInstallerRunner::CElevatedInstallerRunner(IDiagnostics& diagnostics, std::string installer,
                                                   CElevatedInstallerSettings settings)
    : m_diagnostics(diagnostics), m_installer(std::move(installer)), m_settings(std::move(settings))
{
}

std::optional<std::string> CElevatedInstallerRunner::Install(std::string_view version)
{
    const std::filesystem::path parent = m_settings.TemporaryFolder.empty()
                                             ? CPrivateDirectory::UserTemporaryFolder()
                                             : m_settings.TemporaryFolder;
    unsigned long systemError = 0;
    auto directory = CPrivateDirectory::Create(parent, "frelk-driver-", systemError);
    if (!directory)
    {
        Diagnose(m_diagnostics, "Unable to create a private temporary directory. Error %lu\n", systemError);
        return Failure("no private temporary directory could be made (" + SystemErrorText(systemError) +
                       ").");
    }
    const auto program = directory->WriteFile(InstallerName(version) + ".exe", m_installer, systemError);
    if (!program)
    {
        Diagnose(m_diagnostics, "Unable to write the driver installer. Error %lu\n", systemError);
        return Failure("the installer could not be written to a temporary directory (" +
                       SystemErrorText(systemError) + ").");
    }
    std::optional<std::string> outcome = StartAndWait(*program, directory->Path());
    if (!RemoveSoon(*directory))
    {
        Diagnose(m_diagnostics, "The installer's directory %s could not be removed now\n",
                 Frelk::Win32::ToUtf8(directory->Path().wstring()).c_str());
    }
    return outcome;
}

std::optional<std::string> CElevatedInstallerRunner::StartAndWait(const std::filesystem::path& program,
                                                                  const std::filesystem::path& directory)
{
    const CComApartment com;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = L"";
    info.lpDirectory = directory.c_str();
    info.nShow = SW_SHOW;
    if (!ShellExecuteExW(&info))
    {
        const DWORD error = GetLastError();
        Diagnose(m_diagnostics, "Unable to start the driver installer elevated. Error %lu\n", error);
        if (error == ERROR_CANCELLED)
        {
            return Failure("the request for administrator rights was cancelled or refused.");
        }
        return Failure("the installer could not be started (" + SystemErrorText(error) + ").");
    }
    if (info.hProcess == nullptr)
    {
        Diagnose(m_diagnostics, "The driver installer started without a process to wait for\n");
        return Failure("the installer started without a process to wait for; its outcome is unknown.");
    }
    const DWORD waited = WaitKeepingWindowsPainted(info.hProcess, m_settings.Limit);
    DWORD exitCode = 0;
    const bool ended = waited == WAIT_OBJECT_0 && GetExitCodeProcess(info.hProcess, &exitCode);
    const DWORD error = GetLastError();
    CloseHandle(info.hProcess);
    if (waited == WAIT_TIMEOUT)
    {
        Diagnose(m_diagnostics, "The driver installer did not end within %s\n",
                 Minutes(m_settings.Limit).c_str());
        return Failure("the installer did not end within " + Minutes(m_settings.Limit) +
                       "; it may still be running.");
    }
    if (!ended)
    {
        Diagnose(m_diagnostics, "Unable to wait for the driver installer. Error %lu\n", error);
        return Failure("the program could not wait for the installer (" + SystemErrorText(error) + ").");
    }
    Diagnose(m_diagnostics, "Driver installer ended with exit code %lu\n", exitCode);
    if (exitCode != 0)
    {
        return Failure("the installer failed (exit code " + std::to_string(exitCode) + ").");
    }
    return std::nullopt;
}

} // namespace DriverTools::Windows
