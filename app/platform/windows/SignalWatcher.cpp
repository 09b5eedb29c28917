#include "app/SignalWatcher.h"

#include "app/Product.h"
#include "app/platform/TerminationSignals.h"
#include "app/platform/windows/EndingHold.h"
#include "external/win32/Win32Text.h"

#include <condition_variable>
#include <mutex>
#include <windows.h>

namespace
{

using SessionEnd::CEndingHold;

constexpr UINT SignalMessage = WM_APP + 1;

// What the console handler, which the system calls on threads of its own, shares with the
// watcher: process-wide like the handler. The window is null while no watcher runs; the stop
// event, once made, lives as long as the process, since a handler may still wait on it when the
// watcher has gone.
std::atomic<HWND> g_window{nullptr};

HANDLE StopEvent()
{
    static const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return stop;
}

int SignalOf(DWORD controlEvent)
{
    switch (controlEvent)
    {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return SIGINT;
    case CTRL_CLOSE_EVENT:
        return SIGHUP;
    default:
        return SIGTERM;
    }
}

// Any thread: the watcher's thread delivers it.
void PostSignal(int signal)
{
    if (HWND window = g_window.load())
    {
        PostMessageW(window, SignalMessage, static_cast<WPARAM>(signal), 0);
    }
}

// A system thread. Ctrl-C is passed on; after a close (or a log-off or shut-down, which reach a
// program with windows only through them) Windows ends the process as soon as this returns, so it
// holds as long as the program may still run (EndingHold.h).
BOOL WINAPI OnControlEvent(DWORD controlEvent)
{
    const int signal = SignalOf(controlEvent);
    if (signal == SIGINT)
    {
        PostSignal(signal);
        return TRUE;
    }
    CEndingHold hold(PostSignal, SessionEnd::IsUpdateRunning, StopEvent(), SessionEnd::HoldLimits());
    if (hold.Run(signal) == SessionEnd::EHeld::Stopped)
    {
        // The program is ending by itself: its own status must come first.
        Sleep(static_cast<DWORD>(SessionEnd::HoldLimits().Final.count()));
    }
    return TRUE;
}

// The watcher's thread: signals to deliver, and the session's end. While an update runs, shutting
// down or logging off asks to wait, with the reason in Windows' list; once the session ends
// anyway, the update is held like after a console close.
LRESULT CALLBACK SessionWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto* deliver =
        reinterpret_cast<const std::function<void(int)>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message)
    {
    case SignalMessage:
        if (deliver != nullptr)
        {
            (*deliver)(static_cast<int>(wParam));
        }
        return 0;
    case WM_QUERYENDSESSION:
        if (SessionEnd::IsUpdateRunning())
        {
            const std::wstring reason =
                Frelk::Win32::ToWide(std::string("Updating the ") + ProductName +
                                     ": stopping now would leave it without a working OS.");
            ShutdownBlockReasonCreate(window, reason.c_str());
            return FALSE;
        }
        ShutdownBlockReasonDestroy(window);
        return TRUE;
    case WM_ENDSESSION:
        if (wParam != FALSE && deliver != nullptr)
        {
            CEndingHold(*deliver, SessionEnd::IsUpdateRunning, StopEvent(), SessionEnd::HoldLimits())
                .Run(SIGTERM);
        }
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// A top-level window (never shown): only those are asked about the session's end.
HWND CreateSessionWindow(const std::function<void(int)>& deliver)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &SessionWindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = SessionEnd::SessionWindowClass;
    RegisterClassW(&windowClass); // fails harmlessly when an earlier watcher registered it
    HWND window = CreateWindowExW(0, SessionEnd::SessionWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, windowClass.hInstance, nullptr);
    if (window != nullptr)
    {
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&deliver));
    }
    return window;
}

} // namespace

void BlockTerminationSignals() {}

std::string_view TerminationHelpText()
{
    return "Closing the console window ends the program with 129, logging off or shutting\n"
           "down with 143. During an update Windows lets the program run only seconds\n"
           "longer: the update goes on for those, then the program stops with 143 and its\n"
           "last line says where the update stopped. While an update runs, shutting down\n"
           "and logging off ask to wait first.\n";
}

CSignalWatcher::CSignalWatcher(std::function<void(int signal)> deliver) : m_deliver(std::move(deliver))
{
    ResetEvent(StopEvent());
    std::mutex lock;
    std::condition_variable made;
    bool ready = false;
    m_thread = std::thread(
        [&]
        {
            HWND window = CreateSessionWindow(m_deliver);
            {
                std::lock_guard guard(lock);
                g_window = window;
                ready = true;
            }
            made.notify_all();
            if (window != nullptr)
            {
                Run();
            }
        });
    std::unique_lock guard(lock);
    made.wait(guard, [&] { return ready; });
    SetConsoleCtrlHandler(&OnControlEvent, TRUE);
}

CSignalWatcher::~CSignalWatcher()
{
    SetConsoleCtrlHandler(&OnControlEvent, FALSE);
    m_stopping = true;
    SetEvent(StopEvent());
    if (HWND window = g_window.exchange(nullptr))
    {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    m_thread.join();
}

// Runs on the watcher's thread: its window's messages until the window is closed.
void CSignalWatcher::Run()
{
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
    {
        DispatchMessageW(&message);
    }
}
