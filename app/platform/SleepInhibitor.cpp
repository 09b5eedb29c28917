/*
 * Takes a logind inhibitor lock on sleep and idle over D-Bus through GIO, synchronously on the
 * calling thread. Acquire opens a new private connection on each call, asks logind's Manager for a
 * "block" lock and keeps the returned descriptor in m_lock. The connection is dropped when Acquire
 * returns, but the descriptor stays open until Release or the destructor closes it. When no
 * connection can be made, m_lock is left as it was.
 */
#include "app/platform/SleepInhibitor.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <memory>
#include <unistd.h>
#include <utility>

namespace
{

// Milliseconds the Inhibit call may take before GIO gives up on it.
constexpr int CallTimeoutMs = 1000;

// Lets unique_ptr drop a GObject reference, so every return path releases the connection and the
// descriptor list.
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

// A private connection: a shared bus singleton would end the process when the bus goes away.
GObjectPtr<GDBusConnection> Connect(const std::string& busAddress)
{
    // Stays null when an address is given; otherwise it owns the looked-up system bus address
    // until the g_free below.
    gchar* systemAddress = nullptr;
    if (busAddress.empty())
    {
        systemAddress = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
        if (systemAddress == nullptr)
        {
            return nullptr;
        }
    }
    // These flags make the new connection authenticate and register with the message bus, which a
    // private connection must do before it can call logind.
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        systemAddress != nullptr ? systemAddress : busAddress.c_str(), flags, nullptr, nullptr, nullptr);
    // g_free accepts null, so this also covers the case where an address was given.
    g_free(systemAddress);
    return GObjectPtr<GDBusConnection>(connection);
}

// Returns the lock descriptor, or -1 when logind is not there or refuses.
int Inhibit(GDBusConnection* bus, const std::string& who, const std::string& why)
{
    GUnixFDList* descriptors = nullptr;
    // NO_AUTO_START keeps the bus from launching logind for this call. The reply must have type
    // "(h)", which is an index into the returned descriptor list, not the descriptor itself.
    GVariantPtr reply(g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep:idle", who.c_str(), why.c_str(), "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, CallTimeoutMs, nullptr, &descriptors, nullptr, nullptr));
    // Owned before the checks, so the list is also unreferenced on the failure return.
    GObjectPtr<GUnixFDList> descriptorList(descriptors);
    if (!reply || !descriptorList)
    {
        return -1;
    }
    gint32 index = -1;
    g_variant_get(reply.get(), "(h)", &index);
    // g_unix_fd_list_get returns a duplicate that outlives the list freed on return, or -1 on
    // failure.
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
    // Without this check, a second Acquire would overwrite the descriptor already held.
    if (IsHeld())
    {
        return;
    }
    GObjectPtr<GDBusConnection> bus = Connect(m_busAddress);
    if (bus)
    {
        m_lock = Inhibit(bus.get(), m_who, m_why);
    }
}

void CSleepInhibitor::Release()
{
    if (IsHeld())
    {
        // Closing the descriptor is what ends the inhibition for logind.
        close(m_lock);
        m_lock = -1;
    }
}
