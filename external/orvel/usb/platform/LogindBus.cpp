#include "external/orvel/usb/platform/LogindBus.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <memory>
#include <utility>

namespace Orvel::USB::Platform
{

namespace
{
constexpr const char* LogindName = "org.freedesktop.login1";
constexpr const char* LogindPath = "/org/freedesktop/login1";
constexpr const char* LogindManager = "org.freedesktop.login1.Manager";

// How long the ending thread waits for the cancelled operations to hand back what they hold.
constexpr guint DrainLimitMs = 500;

gboolean SetFlag(gpointer flag)
{
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
}

gboolean QuitLoop(gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

void AttachIdle(GMainContext* context, GSourceFunc function, gpointer data)
{
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, function, data, nullptr);
    g_source_attach(source, context);
    g_source_unref(source);
}

GSource* AttachTimeout(GMainContext* context, guint milliseconds, GSourceFunc function, gpointer data)
{
    GSource* source = g_timeout_source_new(milliseconds);
    g_source_set_callback(source, function, data, nullptr);
    g_source_attach(source, context);
    return source;
}

void DestroySource(GSource*& source)
{
    if (source != nullptr)
    {
        g_source_destroy(source);
        g_source_unref(source);
        source = nullptr;
    }
}

// An address to connect to, or none when there is no system bus.
std::string AddressOf(const std::string& busAddress)
{
    if (!busAddress.empty())
    {
        return busAddress;
    }
    gchar* system = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    std::string address = system != nullptr ? system : "";
    g_free(system);
    return address;
}
} // namespace

struct CLogindBus::CPendingCall
{
    CLogindBus* Bus;
    InhibitDone Done;
};

CLogindBus::CLogindBus(std::string busAddress, std::chrono::milliseconds limit, CCallbacks callbacks)
    : m_busAddress(std::move(busAddress)), m_limit(limit), m_callbacks(std::move(callbacks)),
      m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE)),
      m_cancellable(g_cancellable_new())
{
}

CLogindBus::~CLogindBus()
{
    Stop();
    g_object_unref(m_cancellable);
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

void CLogindBus::Start()
{
    m_thread = std::thread([this] { Run(); });
}

void CLogindBus::Stop()
{
    if (m_thread.joinable())
    {
        // An idle source rather than g_main_loop_quit: it also ends a loop that has not started yet.
        AttachIdle(m_context, QuitLoop, m_loop);
        m_thread.join();
    }
}

void CLogindBus::Invoke(std::function<void()> task)
{
    g_main_context_invoke_full(
        m_context, G_PRIORITY_DEFAULT,
        [](gpointer function) -> gboolean
        {
            (*static_cast<std::function<void()>*>(function))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer function) { delete static_cast<std::function<void()>*>(function); });
}

CLogindBus::EState CLogindBus::State() const
{
    std::lock_guard lock(m_lock);
    return m_state;
}

CLogindBus::EState CLogindBus::WaitUntilSettled(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_lock);
    m_stateChanged.wait_for(lock, timeout, [this] { return m_state != EState::Connecting; });
    return m_state;
}

// Bus thread: every callback of the connection and its calls is dispatched in this thread's own
// main context.
void CLogindBus::Run()
{
    g_main_context_push_thread_default(m_context);
    StartConnecting();
    g_main_loop_run(m_loop);
    DrainPending();
    g_clear_object(&m_connection);
    g_main_context_pop_thread_default(m_context);
}

// A private connection: the shared system bus connection would end the whole process when the bus
// goes away, and its synchronous set-up has no time limit.
void CLogindBus::StartConnecting()
{
    const std::string address = AddressOf(m_busAddress);
    if (address.empty())
    {
        Settle(EState::NoBus, nullptr);
        return;
    }
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    ++m_pending;
    g_dbus_connection_new_for_address(address.c_str(), flags, nullptr, m_cancellable,
                                      &CLogindBus::OnConnected, this);
    GSource* limit =
        AttachTimeout(m_context, static_cast<guint>(m_limit.count()), &CLogindBus::OnConnectLimit, this);
    m_connectLimit = g_source_get_id(limit);
    g_source_unref(limit);
}

int CLogindBus::OnConnectLimit(void* self)
{
    auto* bus = static_cast<CLogindBus*>(self);
    bus->m_connectLimit = 0;
    if (bus->State() == EState::Connecting)
    {
        // Nothing else is in flight yet: the connection attempt is all this cancels.
        g_cancellable_cancel(bus->m_cancellable);
        bus->Settle(EState::Silent, nullptr);
    }
    return G_SOURCE_REMOVE;
}

void CLogindBus::OnConnected(GObject*, GAsyncResult* result, void* self)
{
    auto* bus = static_cast<CLogindBus*>(self);
    --bus->m_pending;
    GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, nullptr);
    if (bus->m_connectLimit != 0)
    {
        if (GSource* limit = g_main_context_find_source_by_id(bus->m_context, bus->m_connectLimit))
        {
            g_source_destroy(limit);
        }
        bus->m_connectLimit = 0;
    }
    if (bus->State() != EState::Connecting)
    {
        // Too late: the bus was given up, or the thread is ending.
        g_clear_object(&connection);
        return;
    }
    bus->Settle(connection != nullptr ? EState::Connected : EState::NoBus, connection);
}

void CLogindBus::Settle(EState state, GDBusConnection* connection)
{
    m_connection = connection;
    if (connection != nullptr && m_callbacks.PrepareForSleep)
    {
        m_subscription = g_dbus_connection_signal_subscribe(
            connection, LogindName, LogindManager, "PrepareForSleep", LogindPath, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &CLogindBus::OnSignal, this, nullptr);
    }
    // The owner hears it first, so that what it starts then is under way before anyone waiting
    // for the state sees it.
    if (m_callbacks.Settled)
    {
        m_callbacks.Settled(state);
    }
    {
        std::lock_guard lock(m_lock);
        m_state = state;
    }
    m_stateChanged.notify_all();
}

// Bus thread, after the loop has ended: the cancelled operations and the connection's close complete
// promptly, each handing back what it holds (a reply in flight holds a lock's descriptor, the close
// holds the connection); one that does not is left behind after the limit.
void CLogindBus::DrainPending()
{
    g_cancellable_cancel(m_cancellable);
    {
        std::lock_guard lock(m_lock);
        if (m_state == EState::Connecting)
        {
            m_state = EState::NoBus;
        }
    }
    StartClosing();
    bool expired = false;
    GSource* limit = AttachTimeout(m_context, DrainLimitMs, SetFlag, &expired);
    while (m_pending > 0 && !expired)
    {
        g_main_context_iteration(m_context, TRUE);
    }
    DestroySource(limit);
}

// The close completes in this thread's context like any other operation: left undispatched, it
// would keep the connection, and with it whatever the connection has read, for the life of the
// process.
void CLogindBus::StartClosing()
{
    if (m_connection == nullptr)
    {
        return;
    }
    if (m_subscription != 0)
    {
        g_dbus_connection_signal_unsubscribe(m_connection, m_subscription);
        m_subscription = 0;
    }
    ++m_pending;
    g_dbus_connection_close(m_connection, nullptr, &CLogindBus::OnClosed, this);
}

void CLogindBus::OnClosed(GObject* source, GAsyncResult* result, void* self)
{
    --static_cast<CLogindBus*>(self)->m_pending;
    g_dbus_connection_close_finish(G_DBUS_CONNECTION(source), result, nullptr);
}

void CLogindBus::Inhibit(const CInhibitRequest& request, InhibitDone done)
{
    if (m_connection == nullptr)
    {
        done(-1, EAnswer::Refused, "not connected to the system bus");
        return;
    }
    ++m_pending;
    g_dbus_connection_call_with_unix_fd_list(
        m_connection, LogindName, LogindPath, LogindManager, "Inhibit",
        g_variant_new("(ssss)", request.What.c_str(), request.Who.c_str(), request.Why.c_str(),
                      request.Mode.c_str()),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(m_limit.count()), nullptr,
        m_cancellable, &CLogindBus::OnInhibitReply, new CPendingCall{this, std::move(done)});
}

void CLogindBus::OnInhibitReply(GObject* source, GAsyncResult* result, void* pending)
{
    const std::unique_ptr<CPendingCall> call(static_cast<CPendingCall*>(pending));
    --call->Bus->m_pending;
    GUnixFDList* descriptors = nullptr;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &descriptors,
                                                                      result, &error);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    {
        g_error_free(error);
        return;
    }
    int fd = -1;
    if (reply != nullptr)
    {
        gint32 index = -1;
        g_variant_get(reply, "(h)", &index);
        fd = descriptors != nullptr ? g_unix_fd_list_get(descriptors, index, &error) : -1;
        g_variant_unref(reply);
    }
    g_clear_object(&descriptors);
    const EAnswer answer = fd >= 0                                                    ? EAnswer::Granted
                           : g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ? EAnswer::NoAnswer
                                                                                      : EAnswer::Refused;
    const std::string reason = error != nullptr ? error->message : fd >= 0 ? "" : "no descriptor";
    g_clear_error(&error);
    call->Done(fd, answer, reason);
}

void CLogindBus::OnSignal(GDBusConnection*, const char*, const char*, const char*, const char*,
                          GVariant* parameters, void* self)
{
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
    {
        return;
    }
    gboolean goingToSleep = FALSE;
    g_variant_get(parameters, "(b)", &goingToSleep);
    static_cast<CLogindBus*>(self)->m_callbacks.PrepareForSleep(goingToSleep != FALSE);
}

} // namespace Orvel::USB::Platform
