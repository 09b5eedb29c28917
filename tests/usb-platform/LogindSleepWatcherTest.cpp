/*
 * Tests the logind sleep watcher against real message buses. A private dbus-daemon stands in for
 * the system bus. CBusClient connects to it either as an impostor or, after claiming logind's
 * well-known name, as logind emitting PrepareForSleep, and CSleepLog gathers the watcher's
 * callbacks so a test can wait for a given count. Other tests use a fake logind that records
 * Inhibit calls and a bus that never answers, to check the sleep-delay inhibitor, its one-time
 * warning, and that ending the watcher never blocks. Tests skip when no dbus-daemon can be
 * started.
 */
#include "external/orvel/usb/platform/LogindSleepWatcher.h"

#include "tests/app/FakeLogind.h"
#include "tests/app/SilentBus.h"

#include <functional>
#include <future>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using Orvel::USB::Platform::CLogindSleepWatcher;

// Polls every 5 ms for up to 5 seconds and returns false if the condition still fails after the
// deadline, so a stuck watcher fails the test instead of hanging it.
bool WaitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A private message bus standing in for the system bus.
class CPrivateBus
{
public:
    // On any failure (no binary, no process, no line) the address stays empty, and SetUp treats
    // that as a reason to skip.
    CPrivateBus()
    {
        gchar* daemon = g_find_program_in_path("dbus-daemon");
        if (daemon == nullptr)
        {
            return;
        }
        // --nofork keeps the daemon as this child process, so the destructor can kill it;
        // --print-address=1 writes the bus address to stdout.
        const gchar* argv[] = {daemon, "--session", "--nofork", "--print-address=1", nullptr};
        m_process = g_subprocess_newv(
            argv,
            static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
            nullptr);
        g_free(daemon);
        if (m_process == nullptr)
        {
            return;
        }
        GDataInputStream* output = g_data_input_stream_new(g_subprocess_get_stdout_pipe(m_process));
        // Blocks until the daemon prints its address line, or returns null if the stream ends
        // first.
        gchar* line = g_data_input_stream_read_line(output, nullptr, nullptr, nullptr);
        if (line != nullptr)
        {
            m_address = line;
        }
        g_free(line);
        g_object_unref(output);
    }

    // Kills the daemon and waits for it, so no process outlives the test.
    ~CPrivateBus()
    {
        if (m_process != nullptr)
        {
            g_subprocess_force_exit(m_process);
            g_subprocess_wait(m_process, nullptr, nullptr);
            g_object_unref(m_process);
        }
    }

    const std::string& Address() const { return m_address; }

private:
    GSubprocess* m_process = nullptr;
    std::string m_address;
};

// A client of the private bus that can take logind's name and emit its signal.
class CBusClient
{
public:
    // On failure m_connection stays null, which IsConnected reports.
    explicit CBusClient(const std::string& address)
    {
        const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        m_connection =
            g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
    }
    ~CBusClient() { g_clear_object(&m_connection); }

    bool IsConnected() const { return m_connection != nullptr; }

    bool OwnLogindName()
    {
        // Flag 4 is the D-Bus do-not-queue flag, so a name that is already taken fails at once
        // instead of waiting in line.
        GVariant* reply = g_dbus_connection_call_sync(
            m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 4u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply == nullptr)
        {
            return false;
        }
        guint32 outcome = 0;
        g_variant_get(reply, "(u)", &outcome);
        g_variant_unref(reply);
        return outcome == 1; // primary owner
    }

    // A floating GVariant passed here is consumed by the emit call; the flush makes sure the
    // signal has left before the test starts waiting for its effect.
    void EmitPrepareForSleep(GVariant* parameters)
    {
        g_dbus_connection_emit_signal(m_connection, nullptr, "/org/freedesktop/login1",
                                      "org.freedesktop.login1.Manager", "PrepareForSleep", parameters,
                                      nullptr);
        g_dbus_connection_flush_sync(m_connection, nullptr, nullptr);
    }

private:
    GDBusConnection* m_connection = nullptr;
};

class CSleepLog
{
public:
    // May be called from a thread other than the test's; the lock and notify_all wake a WaitFor
    // blocked on the test thread.
    void Add(bool goingToSleep)
    {
        std::lock_guard lock(m_lock);
        m_calls.push_back(goingToSleep);
        m_changed.notify_all();
    }

    // Returns whatever has arrived once count is reached or the timeout passes; callers compare
    // the whole vector, so both extra and missing calls show up.
    std::vector<bool> WaitFor(std::size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_lock);
        m_changed.wait_for(lock, timeout, [&] { return m_calls.size() >= count; });
        return m_calls;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<bool> m_calls;
};

class LogindSleepWatcherTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // An empty address means the private bus could not start, so the test is skipped instead
        // of failing.
        if (m_bus.Address().empty())
        {
            GTEST_SKIP() << "dbus-daemon is not available";
        }
    }

    CPrivateBus m_bus;
    CSleepLog m_log;
};

TEST_F(LogindSleepWatcherTest, ReportsSleepAndWakeFromLogind)
{
    CLogindSleepWatcher watcher([this](bool sleeping) { m_log.Add(sleeping); }, m_bus.Address());
    ASSERT_TRUE(watcher.WaitUntilWatching(5s));
    CBusClient logind(m_bus.Address());
    // The name is claimed only after the watcher is watching, and the watcher must still accept
    // the new owner's signals.
    ASSERT_TRUE(logind.OwnLogindName());

    logind.EmitPrepareForSleep(g_variant_new("(b)", TRUE));
    logind.EmitPrepareForSleep(g_variant_new("(b)", FALSE));
    EXPECT_EQ(m_log.WaitFor(2, 5s), (std::vector<bool>{true, false}));
}

TEST_F(LogindSleepWatcherTest, IgnoresTheSignalFromAnyoneButLogindAndMalformedOnes)
{
    CLogindSleepWatcher watcher([this](bool sleeping) { m_log.Add(sleeping); }, m_bus.Address());
    ASSERT_TRUE(watcher.WaitUntilWatching(5s));
    CBusClient impostor(m_bus.Address());
    ASSERT_TRUE(impostor.IsConnected());
    // Sent before any client owns logind's name, so this signal must be dropped.
    impostor.EmitPrepareForSleep(g_variant_new("(b)", TRUE));
    CBusClient logind(m_bus.Address());
    ASSERT_TRUE(logind.OwnLogindName());
    // The right sender, but the payload is a string rather than a boolean, so it must be dropped
    // too.
    logind.EmitPrepareForSleep(g_variant_new("(s)", "sleep"));
    // Signals from one sender arrive in order: once this one is seen, the two above were dropped.
    logind.EmitPrepareForSleep(g_variant_new("(b)", FALSE));
    EXPECT_EQ(m_log.WaitFor(1, 5s), (std::vector<bool>{false}));
}

TEST(LogindSleepWatcherNoBus, QuietlyWatchesNothingWithoutABus)
{
    bool called = false;
    {
        // No bus exists at this address: WaitUntilWatching reports false and the callback is never
        // called.
        CLogindSleepWatcher watcher([&](bool) { called = true; }, "unix:path=/nonexistent/frelk-test-bus");
        EXPECT_FALSE(watcher.WaitUntilWatching(5s));
    }
    EXPECT_FALSE(called);
}

TEST(LogindSleepWatcherNoBus, EndsCleanlyRightAfterStarting)
{
    // Destroyed before its thread may even have run: must neither hang nor crash.
    for (int i = 0; i < 20; ++i)
    {
        CLogindSleepWatcher watcher([](bool) {}, "unix:path=/nonexistent/frelk-test-bus");
    }
}

// While devices are open the watcher holds logind's delay inhibitor for sleep; it lets go when
// they are closed.
TEST(LogindSleepDelay, IsTakenWhileWantedAndReleasedAfterwards)
{
    CFakeLogind logind;
    if (logind.BusAddress().empty())
    {
        GTEST_SKIP() << "dbus-daemon is not available";
    }
    CLogindSleepWatcher watcher([](bool) {}, logind.BusAddress());
    ASSERT_TRUE(watcher.WaitUntilWatching(5s));

    watcher.SetSleepDelay(true);
    // SetSleepDelay takes effect asynchronously, so the test polls HoldsSleepDelay before looking
    // at the fake's record.
    ASSERT_TRUE(WaitUntil([&] { return watcher.HoldsSleepDelay(); }));
    ASSERT_EQ(logind.Calls().size(), 1u);
    const CFakeLogind::CInhibitCall call = logind.Calls()[0];
    EXPECT_EQ(call.What, "sleep");
    EXPECT_EQ(call.Mode, "delay");
    EXPECT_EQ(call.Who, "frelk-os-update");
    // The fake holds exactly one lock until the delay is dropped.
    EXPECT_EQ(logind.HeldLocks(), 1);

    watcher.SetSleepDelay(false);
    EXPECT_TRUE(logind.WaitUntilAllReleased(5s));
    EXPECT_FALSE(watcher.HoldsSleepDelay());
}

// A logind that refuses the inhibitor (here: nothing serves the call) is told once, and leaves
// no inhibitor; nothing hangs. A refusal is asked again when the delay is wanted anew.
TEST_F(LogindSleepWatcherTest, ALogindThatGivesNoInhibitorMeansNoDelayToldOnce)
{
    // Owning logind's name sends the watcher's calls to this client.
    CBusClient silentLogind(m_bus.Address());
    ASSERT_TRUE(silentLogind.OwnLogindName());
    testing::internal::CaptureStderr();
    {
        // The third argument is the watcher's limit for waiting, kept short so the refusal shows
        // up quickly.
        CLogindSleepWatcher watcher([](bool) {}, m_bus.Address(), 100ms);
        ASSERT_TRUE(watcher.WaitUntilWatching(5s));
        for (bool wanted : {true, false, true})
        {
            watcher.SetSleepDelay(wanted);
            // Each change is allowed to settle before the next, so the sequence true, false, true
            // asks for the delay twice.
            EXPECT_TRUE(WaitUntil([&] { return !watcher.IsSettling(); }));
        }
        EXPECT_FALSE(watcher.HoldsSleepDelay());
    }
    const std::string said = testing::internal::GetCapturedStderr();
    // The warning must appear exactly once in the captured output, even though the delay was
    // wanted twice.
    std::size_t first = said.find("logind gave no sleep delay");
    ASSERT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find("logind gave no sleep delay", first + 1), std::string::npos) << "said once: " << said;
}

// A logind that takes the call and never answers is told once and not asked again; the watcher
// still ends at once.
TEST(LogindSleepDelaySilence, ALogindThatDoesNotAnswerIsNotAskedAgain)
{
    CFakeLogind logind(CFakeLogind::EAnswers::Never);
    testing::internal::CaptureStderr();
    {
        CLogindSleepWatcher watcher([](bool) {}, logind.BusAddress(), 100ms);
        ASSERT_TRUE(watcher.WaitUntilWatching(5s));
        for (bool wanted : {true, false, true, false, true})
        {
            watcher.SetSleepDelay(wanted);
            EXPECT_TRUE(WaitUntil([&] { return !watcher.IsSettling(); }));
        }
        EXPECT_FALSE(watcher.HoldsSleepDelay());
    }
    const std::string said = testing::internal::GetCapturedStderr();
    // Only one Inhibit call reached the fake: after the first unanswered call the watcher never
    // asks again, unlike the refusal case above.
    EXPECT_EQ(logind.Calls().size(), 1u);
    // The whole stderr output is compared, so this warning must be the only thing printed.
    EXPECT_EQ(said, "frelk-os-update: logind gave no sleep delay (Timeout was reached); close the program or "
                    "unplug the instrument before the computer sleeps.\n");
}

// A bus that takes the connection and never answers: the watcher gives up after its limit, and
// its end (on the GUI thread when the USB platform goes) waits for nothing, also while it still
// connects or asks.
TEST(LogindSleepWatcherSilentBus, WatchesNothingAndEndsAtOnce)
{
    CSilentBus bus;
    for (std::chrono::milliseconds destroyAfter : {0ms, 20ms, 300ms})
    {
        // Runs on its own thread, so a hang in the watcher or its destructor shows up as the
        // future timing out rather than a stuck test.
        auto run = std::async(std::launch::async,
                              [&]
                              {
                                  CLogindSleepWatcher watcher([](bool) {}, bus.Address(), 100ms);
                                  watcher.SetSleepDelay(true);
                                  std::this_thread::sleep_for(destroyAfter);
                                  // With 0 ms the watcher is queried while it may still be
                                  // connecting; in every round it must be neither watching nor
                                  // holding the delay.
                                  return watcher.WaitUntilWatching(5s) || watcher.HoldsSleepDelay();
                              });
        // 30 s is far above the 5 s wait inside, so only a blocking destructor or a wait that
        // ignores its limit would reach it.
        ASSERT_EQ(run.wait_for(30s), std::future_status::ready) << "after " << destroyAfter.count() << " ms";
        EXPECT_FALSE(run.get());
    }
    // One connection per round: each of the three watchers reached the silent bus.
    EXPECT_EQ(bus.Connections(), 3);
}

} // namespace
