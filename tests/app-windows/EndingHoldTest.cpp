// When Windows ends the program: outside an update the request is passed on and the program ends
// at once; during one the update goes on until shortly before Windows' limit, when a SIGTERM makes
// the program stop with its last line. The session window asks shutdown to wait while an update
// runs. Durations are shortened; the order of what is delivered is what counts.
#include "app/platform/windows/EndingHold.h"

#include "app/SignalWatcher.h"
#include "app/platform/SleepInhibitor.h"
#include "app/platform/TerminationSignals.h"

#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>
#include <windows.h>

namespace
{

using namespace std::chrono_literals;
using SessionEnd::CEndingHold;
using SessionEnd::EHeld;

const SessionEnd::CEndingHoldLimits ShortLimits{50ms, 50ms};

class CDelivered
{
public:
    void operator()(int signal)
    {
        std::lock_guard lock(m_lock);
        m_signals.push_back(signal);
    }
    std::vector<int> Signals()
    {
        std::lock_guard lock(m_lock);
        return m_signals;
    }

private:
    std::mutex m_lock;
    std::vector<int> m_signals;
};

class EndingHoldTest : public testing::Test
{
protected:
    ~EndingHoldTest() override { CloseHandle(m_stop); }

    EHeld Run(int signal, bool updating)
    {
        CEndingHold hold([this](int delivered) { m_delivered(delivered); }, [updating] { return updating; },
                         m_stop, ShortLimits);
        return hold.Run(signal);
    }

    HANDLE m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CDelivered m_delivered;
};

TEST_F(EndingHoldTest, OutsideAnUpdateTheRequestEndsTheProgram)
{
    EXPECT_EQ(Run(SIGHUP, false), EHeld::LimitsPassed);
    EXPECT_EQ(m_delivered.Signals(), std::vector<int>{SIGHUP});
}

TEST_F(EndingHoldTest, DuringAnUpdateASigtermFollowsBeforeWindowsLimit)
{
    EXPECT_EQ(Run(SIGHUP, true), EHeld::LimitsPassed);
    EXPECT_EQ(m_delivered.Signals(), (std::vector<int>{SIGHUP, SIGTERM}));
}

TEST_F(EndingHoldTest, AProgramThatEndsByItselfIsNotPushed)
{
    std::thread ending([this] { SetEvent(m_stop); });
    ending.join();
    EXPECT_EQ(Run(SIGTERM, true), EHeld::Stopped);
    EXPECT_EQ(m_delivered.Signals(), std::vector<int>{SIGTERM});
}

// The watcher's hidden window, as Windows asks it when the session ends.
class SessionWindowTest : public testing::Test
{
protected:
    SessionWindowTest() { SessionEnd::SetHoldLimits(ShortLimits); }
    ~SessionWindowTest() override { SessionEnd::SetHoldLimits({}); }

    HWND Window() const { return FindWindowW(SessionEnd::SessionWindowClass, nullptr); }

    CDelivered m_delivered;
    CSignalWatcher m_watcher{[this](int signal) { m_delivered(signal); }};
};

TEST_F(SessionWindowTest, ShutdownWaitsOnlyWhileAnUpdateRuns)
{
    const HWND window = Window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, 0), TRUE);
    {
        CSleepInhibitor update("frelk-os-update", "Updating");
        update.Acquire();
        EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, 0), FALSE) << "the update asks to wait";
        update.Release();
        EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, 0), TRUE);
    }
    EXPECT_TRUE(m_delivered.Signals().empty()) << "asking is not ending";
}

TEST_F(SessionWindowTest, TheSessionsEndIsASigtermHeldLikeAConsoleClose)
{
    const HWND window = Window();
    ASSERT_NE(window, nullptr);
    SendMessageW(window, WM_ENDSESSION, FALSE, 0);
    EXPECT_TRUE(m_delivered.Signals().empty()) << "a shutdown that was cancelled ends nothing";

    CSleepInhibitor update("frelk-os-update", "Updating");
    update.Acquire();
    SendMessageW(window, WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(m_delivered.Signals(), (std::vector<int>{SIGTERM, SIGTERM}));
}

} // namespace
