// Suspend and resume reach the libusb platform's listener from systemd-logind's PrepareForSleep
// signal, here from a stand-in for logind on a private bus.
#include "external/orvel/usb/platform/libusb/LibUsbPlatform.h"
#include "tests/app/PrivateBus.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <thread>

namespace Orvel::USB::Platform::LibUsb
{
namespace
{

using namespace std::chrono_literals;

// Takes logind's name on the bus and announces sleep as logind does.
class CLogindStandIn
{
public:
    // Connects to the given address as a bus client. With MESSAGE_BUS_CONNECTION, GDBus sends
    // Hello and gets a unique name, which RequestName and signal routing through the daemon need.
    // If the connection fails, the call returns null and OwnName later reports false.
    explicit CLogindStandIn(const std::string& address)
    {
        const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        m_connection =
            g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
    }
    CLogindStandIn(const CLogindStandIn&) = delete;
    CLogindStandIn& operator=(const CLogindStandIn&) = delete;
    ~CLogindStandIn() { g_clear_object(&m_connection); }

    // Takes org.freedesktop.login1 for this connection. It returns true only when the reply is
    // PrimaryOwner. It returns false when there is no connection, when the call fails, or when the
    // name is already held.
    bool OwnName()
    {
        if (m_connection == nullptr)
        {
            return false;
        }
        // DoNotQueue is the RequestName flag that refuses to wait in line, so a name held
        // elsewhere fails here at once and the test stops.
        constexpr guint32 DoNotQueue = 4;
        constexpr guint32 PrimaryOwner = 1;
        // No GError is passed, so on failure this only yields null, and the reason is not
        // reported.
        GVariant* reply = g_dbus_connection_call_sync(
            m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.login1", DoNotQueue), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply == nullptr)
        {
            return false;
        }
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        return result == PrimaryOwner;
    }

    // Broadcasts the signal with a null destination, so every subscriber on the bus can receive
    // it. The boolean argument is true for going to sleep and false for waking.
    void PrepareForSleep(bool goingToSleep)
    {
        g_dbus_connection_emit_signal(m_connection, nullptr, "/org/freedesktop/login1",
                                      "org.freedesktop.login1.Manager", "PrepareForSleep",
                                      g_variant_new("(b)", goingToSleep ? TRUE : FALSE), nullptr);
        // Flushing means the signal has been written to the bus before the caller starts its timed
        // wait for it.
        g_dbus_connection_flush_sync(m_connection, nullptr, nullptr);
    }

private:
    GDBusConnection* m_connection = nullptr;
};

// Counts suspends and resumes. The counters are atomic because the platform calls the listener
// from its own thread while the test reads them.
class CSleepListener final : public IUsbPlatformListener
{
public:
    void OnDevicesChanged() override {}
    void OnSuspend() override { ++Suspends; }
    void OnResume() override { ++Resumes; }

    std::atomic<int> Suspends{0};
    std::atomic<int> Resumes{0};
};

// The watcher subscribes on its own thread, so the signal is repeated until it is heard.
bool AnnounceUntil(CLogindStandIn& logind, bool goingToSleep, const std::function<bool()>& heard)
{
    // Each round sends the signal once and then polls 20 times, 5 ms apart, so a round takes about
    // 100 ms and there are at most about 100 rounds. A signal sent before the watcher subscribes
    // is lost, which is why it is sent again.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline)
    {
        logind.PrepareForSleep(goingToSleep);
        for (int i = 0; i < 20; ++i)
        {
            if (heard())
            {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
    }
    return false;
}

TEST(LibUsbSleepTest, LogindAnnouncementsBecomeSuspendAndResume)
{
    CPrivateBus bus;
    ASSERT_FALSE(bus.Address().empty()) << "no dbus-daemon";
    CLogindStandIn logind(bus.Address());
    ASSERT_TRUE(logind.OwnName());

    CLibUsbOptions options;
    options.SleepBusAddress = bus.Address();
    CLibUsbPlatform platform(options);
    CSleepListener listener;
    platform.SetListener(&listener);

    ASSERT_TRUE(AnnounceUntil(logind, true, [&] { return listener.Suspends.load() > 0; }));
    // A true announcement must produce a suspend only, never a resume.
    EXPECT_EQ(listener.Resumes.load(), 0);
    ASSERT_TRUE(AnnounceUntil(logind, false, [&] { return listener.Resumes.load() > 0; }));

    // Clearing the listener also matters because the listener is declared after the platform and
    // is destroyed first. After this step, one more announcement must not be counted. Nothing
    // positive can be waited for, so the test uses a fixed 100 ms pause.
    platform.SetListener(nullptr);
    const int suspends = listener.Suspends.load();
    logind.PrepareForSleep(true);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(listener.Suspends.load(), suspends) << "nothing reaches a listener that was cleared";
}

TEST(LibUsbSleepTest, WithoutWatchingNothingIsAnnounced)
{
    CPrivateBus bus;
    ASSERT_FALSE(bus.Address().empty()) << "no dbus-daemon";
    CLogindStandIn logind(bus.Address());
    ASSERT_TRUE(logind.OwnName());

    CLibUsbOptions options;
    options.SleepBusAddress = bus.Address();
    // With WatchSleep off, ten announcements spread over about 200 ms must count no suspend.
    options.WatchSleep = false;
    CLibUsbPlatform platform(options);
    CSleepListener listener;
    platform.SetListener(&listener);
    for (int i = 0; i < 10; ++i)
    {
        logind.PrepareForSleep(true);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(listener.Suspends.load(), 0);
    platform.SetListener(nullptr);
}

} // namespace
} // namespace Orvel::USB::Platform::LibUsb
