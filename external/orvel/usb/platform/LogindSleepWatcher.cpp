#include "external/orvel/usb/platform/LogindSleepWatcher.h"

#include <cstdio>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <utility>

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

CLogindSleepWatcher::CLogindSleepWatcher(SleepCallback callback, std::string busAddress,
                                         std::chrono::milliseconds callLimit)
    : m_callback(std::move(callback)), m_busAddress(std::move(busAddress)), m_callLimit(callLimit),
      m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE)), m_thread([this] { Run(); })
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
    m_connection = connection;
    SetState(EState::Watching);
    UpdateSleepDelay();
    g_main_loop_run(m_loop);
    ReleaseSleepDelay();
    m_connection = nullptr;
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
    auto* watcher = static_cast<CLogindSleepWatcher*>(self);
    watcher->m_callback(goingToSleep != FALSE);
    if (goingToSleep == FALSE)
    {
        watcher->UpdateSleepDelay();
    }
}

void CLogindSleepWatcher::SetSleepDelay(bool wanted)
{
    {
        std::lock_guard lock(m_lock);
        m_delayWanted = wanted;
    }
    g_main_context_invoke(m_context, &CLogindSleepWatcher::OnSleepDelayChange, this);
}

bool CLogindSleepWatcher::HoldsSleepDelay() const
{
    std::lock_guard lock(m_lock);
    return m_delayFd >= 0;
}

int CLogindSleepWatcher::OnSleepDelayChange(void* self)
{
    static_cast<CLogindSleepWatcher*>(self)->UpdateSleepDelay();
    return G_SOURCE_REMOVE;
}

// Watcher thread. Logind keeps the inhibitor while the returned descriptor stays open.
void CLogindSleepWatcher::UpdateSleepDelay()
{
    bool wanted = false;
    bool held = false;
    {
        std::lock_guard lock(m_lock);
        wanted = m_delayWanted;
        held = m_delayFd >= 0;
    }
    if (m_connection == nullptr || wanted == held)
    {
        return;
    }
    if (wanted)
    {
        TakeSleepDelay();
    }
    else
    {
        ReleaseSleepDelay();
    }
}

void CLogindSleepWatcher::TakeSleepDelay()
{
    GUnixFDList* descriptors = nullptr;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        m_connection, LogindName, LogindPath, LogindManager, "Inhibit",
        g_variant_new("(ssss)", "sleep", "frelk-os-update", "Closing the instrument's USB connection",
                      "delay"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(m_callLimit.count()), nullptr,
        &descriptors, nullptr, &error);
    int fd = -1;
    if (reply != nullptr)
    {
        gint32 index = -1;
        g_variant_get(reply, "(h)", &index);
        fd = descriptors != nullptr ? g_unix_fd_list_get(descriptors, index, &error) : -1;
        g_variant_unref(reply);
    }
    g_clear_object(&descriptors);
    if (fd < 0 && !m_toldNoDelay)
    {
        m_toldNoDelay = true;
        std::fprintf(stderr,
                     "frelk-os-update: logind gave no sleep delay (%s); close the program or unplug the "
                     "instrument before the computer sleeps.\n",
                     error != nullptr ? error->message : "no descriptor");
    }
    g_clear_error(&error);
    std::lock_guard lock(m_lock);
    m_delayFd = fd;
}

void CLogindSleepWatcher::ReleaseSleepDelay()
{
    int fd = -1;
    {
        std::lock_guard lock(m_lock);
        fd = std::exchange(m_delayFd, -1);
    }
    if (fd >= 0)
    {
        close(fd);
    }
}

} // namespace Orvel::USB::Platform
