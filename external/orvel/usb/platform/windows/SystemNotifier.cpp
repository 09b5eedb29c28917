/*
 * The constructor starts a thread that makes the hidden window, registers it for each class in
 * AllInterfaceClasses, signals readiness and then pumps messages; the constructor returns only
 * after that signal, so m_window holds its final value (or stays null) before anyone reads it.
 * WindowProcedure finds the notifier through the window's GWLP_USERDATA and passes device and
 * power messages to OnMessage, which calls the listener on the window thread. The destructor posts
 * WM_CLOSE to end the loop, then joins the thread, which unregisters on its way out.
 */
#include "external/orvel/usb/platform/windows/SystemNotifier.h"

#include "external/orvel/usb/platform/windows/InterfaceGuids.h"

#include <dbt.h>
#include <vector>

namespace Orvel::USB::Platform::Windows
{

CSystemNotifier::CSystemNotifier(CListenerSlot& listener) : m_listener(listener)
{
    m_thread = std::thread([this] { Run(); });
    std::unique_lock lock(m_lock);
    // Run sets m_ready even when the window could not be made, so this wait cannot hang on that
    // failure.
    m_started.wait(lock, [this] { return m_ready; });
}

CSystemNotifier::~CSystemNotifier()
{
    // Without a window, Run skipped its loop and the thread ends by itself, so only the join is
    // needed.
    if (m_window != nullptr)
    {
        // Posted, not sent, because the window belongs to the other thread: WM_CLOSE leads to
        // DestroyWindow, WM_DESTROY to PostQuitMessage, and GetMessageW then returns 0.
        PostMessageW(m_window, WM_CLOSE, 0, 0);
    }
    m_thread.join();
}

// Window thread: makes the window, registers for the interface classes and runs its messages
// until the window is closed.
void CSystemNotifier::Run()
{
    const bool created = CreateNotificationWindow();
    std::vector<HDEVNOTIFY> registrations;
    if (created)
    {
        for (EInterfaceClass interfaceClass : AllInterfaceClasses)
        {
            DEV_BROADCAST_DEVICEINTERFACE_W filter{};
            filter.dbcc_size = sizeof(filter);
            filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
            filter.dbcc_classguid = InterfaceGuidOf(interfaceClass);
            HDEVNOTIFY registration =
                RegisterDeviceNotificationW(m_window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
            // A class that fails to register is skipped; the other classes still notify.
            if (registration != nullptr)
            {
                registrations.push_back(registration);
            }
        }
    }
    {
        std::lock_guard lock(m_lock);
        m_ready = true;
    }
    m_started.notify_all();
    MSG message;
    // GetMessageW returns -1 on error, which the > 0 test also treats as the end of the loop.
    while (created && GetMessageW(&message, nullptr, 0, 0) > 0)
    {
        DispatchMessageW(&message);
    }
    for (HDEVNOTIFY registration : registrations)
    {
        UnregisterDeviceNotification(registration);
    }
}

bool CSystemNotifier::CreateNotificationWindow()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &CSystemNotifier::WindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = NotifierWindowClass;
    RegisterClassW(&windowClass); // fails harmlessly when a previous notifier registered it
    m_window = CreateWindowExW(0, NotifierWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               windowClass.hInstance, nullptr);
    if (m_window == nullptr)
    {
        return false;
    }
    // Until this call GWLP_USERDATA is 0, so messages sent during CreateWindowExW reach
    // WindowProcedure with a null notifier and are not passed on.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return true;
}

// Window thread.
LRESULT CALLBACK CSystemNotifier::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* notifier = reinterpret_cast<CSystemNotifier*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message)
    {
    case WM_DEVICECHANGE:
    case WM_POWERBROADCAST:
        if (notifier != nullptr)
        {
            notifier->OnMessage(message, wParam);
        }
        // Both messages are answered with TRUE, which grants any query broadcast such as a suspend
        // request.
        return TRUE;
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

void CSystemNotifier::OnMessage(UINT message, WPARAM wParam)
{
    // Arrival and removal name an interface of the five classes; a change of the device tree has no
    // detail and is also how an instrument that no driver serves (yet) comes and goes.
    if (message == WM_DEVICECHANGE &&
        (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE || wParam == DBT_DEVNODES_CHANGED))
    {
        m_listener.Notify(&IUsbPlatformListener::OnDevicesChanged);
    }
    else if (message == WM_POWERBROADCAST && wParam == PBT_APMSUSPEND)
    {
        m_listener.Notify(&IUsbPlatformListener::OnSuspend);
    }
    else if (message == WM_POWERBROADCAST && wParam == PBT_APMRESUMEAUTOMATIC)
    {
        m_listener.Notify(&IUsbPlatformListener::OnResume);
    }
}

} // namespace Orvel::USB::Platform::Windows
