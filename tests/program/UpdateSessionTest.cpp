// One update's session: the inhibitor follows the update from its start to every kind of end,
// and the owner hears of an end that it did not cause itself.
#include "app/UpdateSession.h"

#include "tests/app/FakeLogind.h"
#include "tests/support-gui/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{

using namespace std::chrono_literals;
using FrelkTest::PumpUntil;

// Stands in for the update engine. StartUpdate returns Starts and sets Busy from StartsBusy. A
// test ends the update by clearing Busy, which the session must then notice by itself.
class CStandInUpdate : public IUpdateControl
{
public:
    bool StartUpdate() override
    {
        Busy = StartsBusy;
        return Starts;
    }
    bool IsBusy() const override { return Busy; }
    wxString AlreadyCurrentText() const override { return {}; }

    bool Starts = true;
    bool StartsBusy = true;
    bool Busy = false;
};

class UpdateSessionTest : public testing::Test
{
protected:
    UpdateSessionTest()
    {
        // The handler is set before any Start, so m_ended counts every end that the session
        // reports.
        m_session.SetEndedHandler([this] { ++m_ended; });
    }

    bool LockReleased()
    {
        // The count is waited for rather than read once, because locks are taken and given back
        // through the bus and not within the call that caused them.
        return PumpUntil([this] { return m_logind.HeldLocks() == 0; }, 5s);
    }

    CFakeLogind m_logind;
    CStandInUpdate m_update;
    // Declared after m_logind and m_update, so the session is built with the fake's bus address
    // and is destroyed before either of them.
    CUpdateSession m_session{m_logind.BusAddress(), 10ms};
    int m_ended = 0;
};

struct CRefusedStart
{
    const char* Name;
    bool Starts;
    bool StartsBusy;
};

class UpdateSessionRefusedTest : public UpdateSessionTest, public testing::WithParamInterface<CRefusedStart>
{
};

// The engine refused at once (no instrument, a bad container) or failed on its first request.
TEST_P(UpdateSessionRefusedTest, AnUpdateThatDoesNotStartHoldsNothing)
{
    // Refused has StartUpdate return false. FailedAtOnce has it return true but leaves the update
    // idle, so the session must treat it as already over.
    m_update.Starts = GetParam().Starts;
    m_update.StartsBusy = GetParam().StartsBusy;

    EXPECT_FALSE(m_session.Start(m_update));

    EXPECT_FALSE(m_session.IsRunning());
    EXPECT_FALSE(m_session.HoldsInhibitor());
    EXPECT_TRUE(LockReleased());
    FrelkTest::PumpFor(50ms);
    EXPECT_FALSE(m_session.HoldsInhibitor()) << "an answer that comes after the end is given back";
    EXPECT_EQ(m_ended, 0) << "the caller knows already";
}

INSTANTIATE_TEST_SUITE_P(Ways, UpdateSessionRefusedTest,
                         testing::Values(CRefusedStart{"Refused", false, false},
                                         CRefusedStart{"FailedAtOnce", true, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(UpdateSessionTest, TheLockLastsWhileTheUpdateRunsAndGoesWhenItEndsInAnyWay)
{
    ASSERT_TRUE(m_session.Start(m_update));
    EXPECT_TRUE(m_session.IsRunning());
    // The lock is asked for on the inhibitor's own thread: the update does not wait for it.
    EXPECT_TRUE(PumpUntil([this] { return m_logind.HeldLocks() == 1; }, 5s));
    FrelkTest::PumpFor(50ms);
    EXPECT_EQ(m_logind.HeldLocks(), 1) << "still busy";

    m_update.Busy = false;

    EXPECT_TRUE(PumpUntil([this] { return m_ended == 1; }, 5s));
    EXPECT_FALSE(m_session.IsRunning());
    EXPECT_TRUE(LockReleased());
    FrelkTest::PumpFor(50ms);
    EXPECT_EQ(m_ended, 1) << "told once";
}

TEST_F(UpdateSessionTest, EndReleasesAtOnceWithoutTellingTheOwner)
{
    ASSERT_TRUE(m_session.Start(m_update));

    m_session.End();

    EXPECT_FALSE(m_session.IsRunning());
    EXPECT_FALSE(m_session.HoldsInhibitor());
    EXPECT_TRUE(LockReleased());
    // Busy is cleared only after End, so a later check that finds the update idle must not count
    // as an end either.
    m_update.Busy = false;
    FrelkTest::PumpFor(50ms);
    EXPECT_EQ(m_ended, 0);
}

struct CPhaseCase
{
    std::vector<std::string> Texts;
    const char* StoppedStart;
};

class UpdateSessionPhaseTest : public UpdateSessionTest, public testing::WithParamInterface<CPhaseCase>
{
};

// Each start begins before anything is erased, whatever the last update reached.
TEST_P(UpdateSessionPhaseTest, TheStoppedTextSaysWhereTheUpdateGot)
{
    // Before Start the session has seen a status from late in an update, so each case also shows
    // that Start sets the phase back.
    m_session.Observe("Restarting...");
    ASSERT_TRUE(m_session.Start(m_update));
    for (const std::string& text : GetParam().Texts)
    {
        m_session.Observe(text);
    }

    EXPECT_TRUE(m_session.StoppedText().starts_with(GetParam().StoppedStart)) << m_session.StoppedText();
    EXPECT_TRUE(m_session.StoppedText().ends_with(" Run frelk-os-update again to complete the update."));
}

// Texts are matched without the unplug warning. With none, or only reboot texts, the update is
// before anything was erased. Freeing space, with or without Sending, gives halfway. Restarting
// after Sending gives while it restarts, and a Waiting text that comes after it does not move it
// back.
INSTANTIATE_TEST_SUITE_P(
    Phases, UpdateSessionPhaseTest,
    testing::Values(CPhaseCase{{}, "ERROR: The update was stopped before anything was erased"},
                    CPhaseCase{{"Rebooting to update mode...", "Waiting for reboot to complete..."},
                               "ERROR: The update was stopped before anything was erased"},
                    CPhaseCase{{"Freeing space for update..."}, "ERROR: The update was stopped halfway"},
                    CPhaseCase{{"Freeing space for update...", "Sending update..."},
                               "ERROR: The update was stopped halfway"},
                    CPhaseCase{{"Sending update...", "Restarting...", "Waiting for reboot to complete..."},
                               "ERROR: The update was stopped while the Frelk Solen 3 restarts"}));

} // namespace
