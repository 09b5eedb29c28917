#include "external/orvel/usb/platform/LogindSleepWatcher.h"

#include <gio/gio.h>

namespace Orvel::USB::Platform
{

namespace
{
constexpr const char* LogindName = "org.freedesktop.login1";
constexpr const char* LogindPath = "/org/freedesktop/login1";
constexpr const char* LogindManager = "org.freedesktop.login1.Manager";

GDBusConnection* ConnectTo(const std::string& busAddress)
{
    if (busAddress.empty())
    {
        return g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    }
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    return g_dbus_connection_new_for_address_sync(busAddress.c_str(), flags, nullptr, nullptr, nullptr);
}

gboolean QuitLoop(gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}
} // namespace

CLogindSleepWatcher::CLogindSleepWatcher(SleepCallback callback, std::string busAddress)
    : m_callback(std::move(callback)), m_busAddress(std::move(busAddress)), m_context(g_main_context_new()),
      m_loop(g_main_loop_new(m_context, FALSE)), m_thread([this] { Run(); })
{
}

CLogindSleepWatcher::~CLogindSleepWatcher()
{
    // An idle source rather than g_main_loop_quit: it also ends a loop that has not started yet.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(quit, QuitLoop, m_loop, nullptr);
    g_source_attach(quit, m_context);
    g_source_unref(quit);
    m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

bool CLogindSleepWatcher::WaitUntilWatching(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_lock);
    m_stateChanged.wait_for(lock, timeout, [this] { return m_state != EState::Starting; });
    return m_state == EState::Watching;
}

void CLogindSleepWatcher::SetState(EState state)
{
    std::lock_guard lock(m_lock);
    m_state = state;
    m_stateChanged.notify_all();
}

// Watcher thread: the connection's signals are dispatched in this thread's own main context.
void CLogindSleepWatcher::Run()
{
    g_main_context_push_thread_default(m_context);
    GDBusConnection* connection = ConnectTo(m_busAddress);
    if (connection == nullptr)
    {
        SetState(EState::NoBus);
        g_main_context_pop_thread_default(m_context);
        return;
    }
    // The shared system bus connection would otherwise end the whole process when the bus goes.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    const guint subscription = g_dbus_connection_signal_subscribe(
        connection, LogindName, LogindManager, "PrepareForSleep", LogindPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &CLogindSleepWatcher::OnSignal, this, nullptr);
    SetState(EState::Watching);
    g_main_loop_run(m_loop);
    g_dbus_connection_signal_unsubscribe(connection, subscription);
    g_object_unref(connection);
    g_main_context_pop_thread_default(m_context);
}

void CLogindSleepWatcher::OnSignal(GDBusConnection*, const char*, const char*, const char*, const char*,
                                   GVariant* parameters, void* self)
{
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
    {
        return;
    }
    gboolean goingToSleep = FALSE;
    g_variant_get(parameters, "(b)", &goingToSleep);
    static_cast<CLogindSleepWatcher*>(self)->m_callback(goingToSleep != FALSE);
}

} // namespace Orvel::USB::Platform
