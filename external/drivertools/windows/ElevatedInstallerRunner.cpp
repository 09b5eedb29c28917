/*
 * Installs the carried Windows driver package by running pnputil with administrator rights.
 * Install writes the INF, and the catalog when signed, into a private temporary directory.
 * StartAndWait then requests elevation through ShellExecuteExW and waits on the calling thread,
 * keeping that thread's messages handled and its windows disabled. Afterwards the directory is
 * removed, with retries. The result is nothing on success, or a failure text for the user, and
 * each step also writes a diagnostic.
 */
#include "external/drivertools/windows/ElevatedInstallerRunner.h"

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
#include <vector>

namespace DriverTools::Windows
{

namespace
{

std::string Failure(const std::string& reason)
{
    // Every failure text names the cause, tells the user how to be offered the installation again,
    // and passes through WithLogHint.
    return Frelk::Log::WithLogHint("ERROR: The Ostrel USB Driver was not installed: " + reason +
                                   "\nStart the program again to be offered the installation again.");
}

// COM as ShellExecuteExW needs it on this thread, for as long as the object lives.
class CComApartment
{
public:
    // S_FALSE, returned when COM is already initialised on this thread, also counts as success, so
    // the destructor's CoUninitialize balances it. A refused mode change counts as failure, so
    // nothing is undone.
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

// The thread's enabled top-level windows, disabled while it lives, as a modal dialog's owner is:
// Windows sends them no mouse or keyboard input, and they still paint and answer.
class CDisabledWindows
{
public:
    CDisabledWindows()
    {
        EnumThreadWindows(GetCurrentThreadId(), &CDisabledWindows::Disable, reinterpret_cast<LPARAM>(this));
    }
    ~CDisabledWindows()
    {
        for (HWND window : m_windows)
        {
            // Only the windows this object disabled are enabled again; windows that were already
            // disabled stay that way.
            EnableWindow(window, TRUE);
        }
    }
    CDisabledWindows(const CDisabledWindows&) = delete;
    CDisabledWindows& operator=(const CDisabledWindows&) = delete;

private:
    static BOOL CALLBACK Disable(HWND window, LPARAM self)
    {
        // Hidden windows and windows that are already disabled are left out, so the destructor
        // never enables them.
        if (IsWindowVisible(window) && IsWindowEnabled(window))
        {
            EnableWindow(window, FALSE);
            reinterpret_cast<CDisabledWindows*>(self)->m_windows.push_back(window);
        }
        return TRUE;
    }

    std::vector<HWND> m_windows;
};

// Waits until the process ends or the limit passes, handling every message of the thread
// meanwhile, with its windows disabled. A quit request is put back for the event loop, and the
// wait goes on without messages. WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitKeepingWindowsAnswering(HANDLE process, std::chrono::milliseconds limit)
{
    const CDisabledWindows disabled;
    // The deadline is fixed once, so time spent dispatching messages counts against the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool pumping = true;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A deadline already passed gives a zero wait, which checks the process once and returns
        // WAIT_TIMEOUT if it is still running. For example, with a 600000 ms limit and 599950 ms
        // gone, the wait is 50 ms.
        const DWORD wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
        // WAIT_OBJECT_0 means the process ended and WAIT_OBJECT_0 + 1 means input is queued.
        // MWMO_INPUTAVAILABLE also wakes for input that was already in the queue before the call.
        const DWORD result =
            pumping ? MsgWaitForMultipleObjectsEx(1, &process, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE)
                    : WaitForSingleObject(process, wait);
        // Only queued input continues the loop. A process end, timeout or failure is returned as
        // is, and once pumping stops the plain wait result is returned.
        if (!pumping || result != WAIT_OBJECT_0 + 1)
        {
            return result;
        }
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            if (message.message == WM_QUIT)
            {
                // The quit request is posted again with the same exit code. Pumping then stops,
                // because the next PeekMessage would pick up that reposted quit straight away.
                PostQuitMessage(static_cast<int>(message.wParam));
                pumping = false;
                break;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

// The consent prompt belongs in front of the program: its active window, or its console.
HWND OwnerWindow()
{
    // GetActiveWindow returns the active window of this thread's queue. When there is none, the
    // console window is used, which may also be null.
    const HWND active = GetActiveWindow();
    return active != nullptr ? active : GetConsoleWindow();
}

std::filesystem::path SystemInstaller()
{
    wchar_t folder[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH + 1);
    // A length above MAX_PATH is the buffer size required, and 0 means failure. In either case the
    // result is the bare name pnputil.exe.
    const std::filesystem::path system = length > 0 && length <= MAX_PATH
                                             ? std::filesystem::path(std::wstring(folder, length))
                                             : std::filesystem::path();
    return system / L"pnputil.exe";
}

// An installer that has just ended may still hold its file for a moment (the system unmaps it, a
// virus scanner looks at it): the removal is tried again for a short while.
bool RemoveSoon(CPrivateDirectory& directory)
{
    // This makes 19 attempts with 100 ms sleeps between them, then one final attempt: 20 removals
    // within about 1.9 seconds of sleeping.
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
    // 600000 ms gives "10 minutes", 90000 ms gives "1 minutes" because the value is truncated, and
    // 30000 ms gives "30000 ms".
    return minutes >= 1 ? std::to_string(minutes) + " minutes" : std::to_string(limit.count()) + " ms";
}

} // namespace

bool IsInstalledExitCode(unsigned long exitCode)
{
    // Besides plain success, a reboot-required code and ERROR_NO_MORE_ITEMS also count as
    // installed.
    return exitCode == ERROR_SUCCESS || exitCode == ERROR_SUCCESS_REBOOT_REQUIRED ||
           exitCode == ERROR_NO_MORE_ITEMS;
}

CElevatedInstallerRunner::CElevatedInstallerRunner(IDiagnostics& diagnostics, CCarriedDriverPackage package,
                                                   CElevatedInstallerSettings settings)
    : m_diagnostics(diagnostics), m_package(std::move(package)), m_settings(std::move(settings))
{
    // An empty Installer setting selects the system's pnputil, while tests can name another
    // program.
    if (m_settings.Installer.empty())
    {
        m_settings.Installer = SystemInstaller();
    }
}

std::optional<std::string> CElevatedInstallerRunner::Install(std::string_view version)
{
    const std::filesystem::path parent = m_settings.TemporaryFolder.empty()
                                             ? CPrivateDirectory::UserTemporaryFolder()
                                             : m_settings.TemporaryFolder;
    // systemError is shared by every step below, and each failing call sets it before its
    // diagnostic reads it.
    unsigned long systemError = 0;
    auto directory = CPrivateDirectory::Create(parent, "frelk-driver-", systemError);
    if (!directory)
    {
        Diagnose(m_diagnostics, "Unable to create a private temporary directory. Error %lu\n", systemError);
        return Failure("no private temporary directory could be made (" + SystemErrorText(systemError) +
                       ").");
    }
    const auto inf = directory->WriteFile(m_package.InfName, m_package.Inf, systemError);
    // The catalog is written only when the INF succeeded and the package is signed, so an unsigned
    // package produces the INF alone.
    const bool written = inf && (!m_package.IsSigned() ||
                                 directory->WriteFile(m_package.CatalogName, m_package.Catalog, systemError));
    if (!written)
    {
        Diagnose(m_diagnostics, "Unable to write the driver package. Error %lu\n", systemError);
        return Failure("the driver package could not be written to a temporary directory (" +
                       SystemErrorText(systemError) + ").");
    }
    // %.*s is used because a string_view need not end with a terminator.
    Diagnose(m_diagnostics, "Installing the driver package %s (version %.*s) with %s\n",
             m_package.InfName.c_str(), static_cast<int>(version.size()), version.data(),
             Frelk::Win32::ToUtf8(m_settings.Installer.wstring()).c_str());
    std::optional<std::string> outcome = StartAndWait(*inf, directory->Path());
    // Removal happens after any outcome, including a timeout while the installer may still hold
    // its files. A removal failure is only logged and never changes the result.
    if (!RemoveSoon(*directory))
    {
        Diagnose(m_diagnostics, "The installer's directory %s could not be removed now\n",
                 Frelk::Win32::ToUtf8(directory->Path().wstring()).c_str());
    }
    return outcome;
}

// pnputil is a console program: its window stays hidden, the outcome comes from its exit code.
std::optional<std::string> CElevatedInstallerRunner::StartAndWait(const std::filesystem::path& inf,
                                                                  const std::filesystem::path& directory)
{
    const CComApartment com;
    // Quoting keeps a temporary path containing spaces together as one argument.
    const std::wstring parameters = L"/add-driver \"" + inf.wstring() + L"\" /install";
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // NOCLOSEPROCESS returns the process handle to wait on, NOASYNC completes the launch before
    // the call returns, and FLAG_NO_UI suppresses error dialogs so that errors come only from
    // GetLastError.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.hwnd = OwnerWindow();
    info.lpVerb = L"runas";
    info.lpFile = m_settings.Installer.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = directory.c_str();
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info))
    {
        const DWORD error = GetLastError();
        Diagnose(m_diagnostics, "Unable to start the driver installer elevated. Error %lu\n", error);
        // ERROR_CANCELLED is what a refused or dismissed consent prompt produces.
        if (error == ERROR_CANCELLED)
        {
            return Failure("the request for administrator rights was cancelled or refused.");
        }
        return Failure("the installer could not be started (" + SystemErrorText(error) + ").");
    }
    // ShellExecuteExW can succeed without giving a process handle, and then nothing can be waited
    // on.
    if (info.hProcess == nullptr)
    {
        Diagnose(m_diagnostics, "The driver installer started without a process to wait for\n");
        return Failure("the installer started without a process to wait for; its outcome is unknown.");
    }
    const DWORD waited = WaitKeepingWindowsAnswering(info.hProcess, m_settings.Limit);
    DWORD exitCode = 0;
    // The exit code is read only when the wait saw the process end.
    const bool ended = waited == WAIT_OBJECT_0 && GetExitCodeProcess(info.hProcess, &exitCode);
    // The last error is read before CloseHandle can change it, and it is used only for a failed
    // wait.
    const DWORD error = GetLastError();
    CloseHandle(info.hProcess);
    // The timeout is tested before ended, because ended is also false after a timeout.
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
    // An exit code outside the accepted set is reported with its number.
    if (!IsInstalledExitCode(exitCode))
    {
        return Failure("the installer failed (exit code " + std::to_string(exitCode) + ").");
    }
    return std::nullopt;
}

} // namespace DriverTools::Windows
