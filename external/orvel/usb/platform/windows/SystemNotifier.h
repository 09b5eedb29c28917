// Device arrival and removal and the system's sleep, from a hidden window on a thread of its own:
// RegisterDeviceNotification for the five interface classes gives WM_DEVICECHANGE, and the window,
// being a top-level one (never shown), also receives the broadcasts that a message-only window
// would not: WM_POWERBROADCAST, and DBT_DEVNODES_CHANGED when a device without a driver comes or
// goes.
#pragma once

#include "external/orvel/usb/platform/ListenerSlot.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <windows.h>

namespace Orvel::USB::Platform::Windows
{

// The window class of the hidden windows.
inline constexpr const wchar_t* NotifierWindowClass = L"OrvelUsbSystemNotifier";

class CSystemNotifier
{
public:
    // Starts the window thread; notifications go to the slot's listener, on that thread.
    explicit CSystemNotifier(CListenerSlot& listener);
    CSystemNotifier(const CSystemNotifier&) = delete;
    CSystemNotifier& operator=(const CSystemNotifier&) = delete;
    ~CSystemNotifier();

    // The hidden window (none when it could not be made); tests send it the system's messages.
    HWND Window() const { return m_window; }

private:
    void Run();
    bool CreateNotificationWindow();
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnMessage(UINT message, WPARAM wParam);

    CListenerSlot& m_listener;
    std::mutex m_lock;
    std::condition_variable m_started;
    bool m_ready = false; // guarded by m_lock
    HWND m_window = nullptr;
    std::thread m_thread;
};

} // namespace Orvel::USB::Platform::Windows
