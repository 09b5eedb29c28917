#include "app/platform/SleepInhibitor.h"

#include "app/Product.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <iostream>
#include <memory>
#include <unistd.h>
#include <utility>

namespace
{

constexpr int CallTimeoutMs = 1000;
constexpr guint ConnectTimeoutMs = 1000;

struct CObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, CObjectUnref>;

struct CVariantUnref
{
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using GVariantPtr = std::unique_ptr<GVariant, CVariantUnref>;

// What the asynchronous connection hands back. Shared with the callback, which may come after
// the caller stopped waiting for it.
struct CConnectResult
{
    GDBusConnection* Connection = nullptr;
    bool Done = false;
    bool TimedOut = false;
};

void OnConnected(GObject*, GAsyncResult* result, gpointer data)
{
    auto* shared = static_cast<std::shared_ptr<CConnectResult>*>(data);
    (*shared)->Connection = g_dbus_connection_new_for_address_finish(result, nullptr);
    (*shared)->Done = true;
    delete shared;
}

gboolean OnConnectTimeout(gpointer data)
{
    auto* cancellable = static_cast<GCancellable*>(data);
    g_cancellable_cancel(cancellable);
    return G_SOURCE_REMOVE;
}

gboolean OnGiveUp(gpointer data)
{
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
}

GSource* AttachTimeout(GMainContext* context, guint milliseconds, GSourceFunc function, gpointer data)
{
    GSource* source = g_timeout_source_new(milliseconds);
    g_source_set_callback(source, function, data, nullptr);
    g_source_attach(source, context);
    return source;
}

void DestroySource(GSource* source)
{
    g_source_destroy(source);
    g_source_unref(source);
}

// Connects on a main context of our own, so that the wait is bounded: a bus that accepts and
// never answers is given up after ConnectTimeoutMs. timedOut says so.
GObjectPtr<GDBusConnection> ConnectWithin(const gchar* address, GDBusConnectionFlags flags, bool& timedOut)
{
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GObjectPtr<GCancellable> cancellable(g_cancellable_new());
    auto result = std::make_shared<CConnectResult>();
    g_dbus_connection_new_for_address(address, flags, nullptr, cancellable.get(), &OnConnected,
                                      new std::shared_ptr<CConnectResult>(result));
    GSource* timeout = AttachTimeout(context, ConnectTimeoutMs, &OnConnectTimeout, cancellable.get());
    // After the cancellation the attempt ends promptly; the second limit guards against one that
    // does not (its late result is then dropped).
    bool gaveUp = false;
    GSource* giveUp = AttachTimeout(context, ConnectTimeoutMs * 3 / 2, &OnGiveUp, &gaveUp);
    while (!result->Done && !gaveUp)
    {
        g_main_context_iteration(context, TRUE);
    }
    timedOut = g_cancellable_is_cancelled(cancellable.get()) || gaveUp;
    DestroySource(timeout);
    DestroySource(giveUp);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return GObjectPtr<GDBusConnection>(result->Done ? std::exchange(result->Connection, nullptr) : nullptr);
}

// A private connection: a shared bus singleton would end the process when the bus goes away.
GObjectPtr<GDBusConnection> Connect(const std::string& busAddress, bool& timedOut)
{
    gchar* systemAddress = nullptr;
    if (busAddress.empty())
    {
        systemAddress = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
        if (systemAddress == nullptr)
        {
            return nullptr;
        }
    }
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GObjectPtr<GDBusConnection> connection =
        ConnectWithin(systemAddress != nullptr ? systemAddress : busAddress.c_str(), flags, timedOut);
    g_free(systemAddress);
    return connection;
}

// Returns the lock descriptor, or -1 when logind is not there or refuses.
int Inhibit(GDBusConnection* bus, const std::string& who, const std::string& why)
{
    GUnixFDList* descriptors = nullptr;
    GVariantPtr reply(g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep:shutdown:idle", who.c_str(), why.c_str(), "block"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, CallTimeoutMs, nullptr, &descriptors, nullptr,
        nullptr));
    GObjectPtr<GUnixFDList> descriptorList(descriptors);
    if (!reply || !descriptorList)
    {
        return -1;
    }
    gint32 index = -1;
    g_variant_get(reply.get(), "(h)", &index);
    return g_unix_fd_list_get(descriptorList.get(), index, nullptr);
}

} // namespace

CSleepInhibitor::CSleepInhibitor(std::string who, std::string why, std::string busAddress)
    : m_who(std::move(who)), m_why(std::move(why)), m_busAddress(std::move(busAddress))
{
}

CSleepInhibitor::~CSleepInhibitor()
{
    Release();
}

void CSleepInhibitor::Acquire()
{
    if (IsHeld())
    {
        return;
    }
    if (m_busSilent)
    {
        return;
    }
    bool timedOut = false;
    GObjectPtr<GDBusConnection> bus = Connect(m_busAddress, timedOut);
    if (bus)
    {
        m_lock = Inhibit(bus.get(), m_who, m_why);
    }
    else if (timedOut)
    {
        m_busSilent = true;
        std::cerr << ProgramName
                  << ": the system bus does not answer: the computer is not kept from sleeping or "
                  << "shutting down during the update. Keep it awake and powered until the update ends."
                  << std::endl;
    }
}

bool CSleepInhibitor::IsHeld() const
{
    return m_lock >= 0;
}

void CSleepInhibitor::Release()
{
    if (IsHeld())
    {
        close(m_lock);
        m_lock = -1;
    }
}
