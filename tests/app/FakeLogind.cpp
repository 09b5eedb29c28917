/*
 * Runs a fake logind on its own thread and main context. The constructor blocks until the service
 * thread has connected to the private bus, registered the Manager object and taken the login1
 * name, and throws if any of these failed. Inhibit calls arrive on that thread and are recorded
 * under m_mutex. Each is then either answered with a pipe's write end while the read end is kept,
 * or parked unanswered. Test threads read Calls and HeldLocks concurrently. The destructor quits
 * the loop through an idle source, fails parked calls, closes the connection and then closes every
 * kept read end.
 */
#include "tests/app/FakeLogind.h"

#include <algorithm>
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace
{

// Declares only Inhibit, with four string inputs and one descriptor output, so no other method of
// the interface can reach HandleMethodCall.
const char* const Introspection = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg name="what" type="s" direction="in"/>
      <arg name="who" type="s" direction="in"/>
      <arg name="why" type="s" direction="in"/>
      <arg name="mode" type="s" direction="in"/>
      <arg name="pipe_fd" type="h" direction="out"/>
    </method>
  </interface>
</node>)";

// The write end is closed everywhere once its read end reports a hang-up.
bool IsWriteEndOpen(int readEnd)
{
    // Nothing is ever written into the pipe, so the only event expected here is a hang-up; a zero
    // timeout makes this a check that does not wait.
    pollfd descriptor{readEnd, POLLIN, 0};
    return poll(&descriptor, 1, 0) == 0;
}

} // namespace

CFakeLogind::CFakeLogind(EAnswers answers) : m_answers(answers)
{
    // The context and loop are created before the thread starts, so Serve and Quit always find
    // them.
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
    std::promise<bool> ready;
    std::future<bool> published = ready.get_future();
    // ready is a local captured by reference, which is sound only because the constructor waits on
    // the future before ready goes out of scope.
    m_thread = std::thread([this, &ready] { Serve(ready); });
    if (!published.get())
    {
        // Serve returns without running the loop when publishing failed, so this join does not
        // block.
        m_thread.join();
        throw std::runtime_error("the fake logind could not publish itself on the bus");
    }
}

CFakeLogind::~CFakeLogind()
{
    // Quit only queues the quit on m_context; the join waits for Serve to answer parked calls and
    // close the connection.
    Quit();
    m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
    // The read ends outlive the thread so that HeldLocks keeps seeing hang-ups until the very end;
    // they are closed only once no other thread can read m_readEnds.
    for (int readEnd : m_readEnds)
    {
        close(readEnd);
    }
}

// Quits from the service thread's own loop, so that a quit cannot come before the loop runs.
void CFakeLogind::Quit()
{
    // The idle source's callback quits the loop on the service thread on the loop's next
    // iteration.
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer loop) -> gboolean
        {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_loop, nullptr);
    g_source_attach(source, m_context);
    // Attaching gives the context its own reference, so dropping this one does not remove the
    // source.
    g_source_unref(source);
}

// Runs on the service thread until the loop is quit.
void CFakeLogind::Serve(std::promise<bool>& ready)
{
    // Making m_context the thread default before Publish means object registration ties method
    // dispatch to this context, which m_loop runs.
    g_main_context_push_thread_default(m_context);
    GDBusConnection* connection = Publish();
    // Unblocks the constructor with the result either way; ready must not be touched after this.
    ready.set_value(connection != nullptr);
    if (connection != nullptr)
    {
        g_main_loop_run(m_loop);
        // Parked invocations get an error reply so that callers waiting on a silent logind are
        // released when it ends.
        for (GDBusMethodInvocation* invocation : m_unanswered)
        {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                       "ended");
        }
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
    g_main_context_pop_thread_default(m_context);
}

GDBusConnection* CFakeLogind::Publish()
{
    // Connects as a client to a message bus at the private address, rather than as a peer
    // connection.
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(BusAddress().c_str(), flags, nullptr, nullptr, nullptr);
    if (connection == nullptr)
    {
        return nullptr;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(Introspection, nullptr);
    // Static because the registration keeps a pointer to the vtable for as long as the object
    // stays registered; only the method-call handler is set.
    static const GDBusInterfaceVTable vtable{&CFakeLogind::HandleMethodCall, nullptr, nullptr, {}};
    const guint registration = g_dbus_connection_register_object(
        connection, "/org/freedesktop/login1", node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // Asks the bus to make this connection the owner of the login1 name, so callers that address
    // logind by name reach it.
    GVariant* owner = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.login1", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    // Either failure alone makes the fake unusable, so the connection is dropped and the
    // constructor will throw.
    if (registration == 0 || owner == nullptr)
    {
        g_object_unref(connection);
        return nullptr;
    }
    g_variant_unref(owner);
    return connection;
}

void CFakeLogind::HandleMethodCall(GDBusConnection*, const char*, const char*, const char*,
                                   const char* method, GVariant* parameters,
                                   GDBusMethodInvocation* invocation, void* self)
{
    if (g_strcmp0(method, "Inhibit") == 0)
    {
        static_cast<CFakeLogind*>(self)->OnInhibit(parameters, invocation);
    }
}

void CFakeLogind::OnInhibit(GVariant* parameters, GDBusMethodInvocation* invocation)
{
    const char* fields[4] = {};
    // The &s format borrows the strings from parameters; they are copied into CInhibitCall before
    // the call returns.
    g_variant_get(parameters, "(&s&s&s&s)", &fields[0], &fields[1], &fields[2], &fields[3]);
    if (m_answers == EAnswers::Never)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back({fields[0], fields[1], fields[2], fields[3]});
        // The invocation is kept without a reply; Serve fails it on shutdown.
        m_unanswered.push_back(invocation);
        return;
    }
    int ends[2];
    // O_CLOEXEC keeps child processes from inheriting either end, which would keep a lock looking
    // held.
    if (pipe2(ends, O_CLOEXEC) != 0)
    {
        // A pipe failure is answered as a D-Bus error and records no call.
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "pipe");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back({fields[0], fields[1], fields[2], fields[3]});
        // Only the read end is kept; its index has no tie to m_calls once parked calls are
        // interleaved.
        m_readEnds.push_back(ends[0]);
    }
    // The fd list takes ownership of the write end and closes it when finalised. After the reply
    // is sent, the only open copies are the caller's and any the bus still holds.
    GUnixFDList* descriptors = g_unix_fd_list_new_from_array(&ends[1], 1);
    // Handle 0 is the index of the write end within the attached fd list.
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), descriptors);
    g_object_unref(descriptors);
}

std::vector<CFakeLogind::CInhibitCall> CFakeLogind::Calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy under the lock because OnInhibit appends on the service thread.
    return m_calls;
}

int CFakeLogind::HeldLocks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counts over every lock ever handed out, not only those of the current test.
    return static_cast<int>(std::count_if(m_readEnds.begin(), m_readEnds.end(), IsWriteEndOpen));
}

bool CFakeLogind::WaitUntilAllReleased(std::chrono::milliseconds limit) const
{
    // Polls every 5 ms; for example a 5 s limit allows about a thousand checks before giving up
    // with false.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (HeldLocks() != 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
