// Unplugs the emulated instrument at every request of an update of the carried container in
// turn, once as the request arrives (it goes unanswered) and once right after its answer, then
// does what a user does: plugs it back in, follows the advice on the status line (plug in again,
// press Update) and goes on until the update is confirmed. Every point must end on the carried
// version; none may leave the instrument unusable.
#include "emulator/Faults.h"
#include "resources/CarriedImage.h"
#include "tests/support-gui/GuiTestSupport.h"
#include "tests/support-stack/UpdateStack.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Frelk::Test
{
namespace
{

using namespace std::chrono_literals;
using EKind = CProgressLog::EKind;
using EState = CUpdateEngine::EState;
using Emulator::CFaultPlan;
using Emulator::EPhase;

constexpr std::chrono::milliseconds ReplyTimeout = 500ms;
constexpr std::chrono::milliseconds PointGuard = 60s;
// A user who follows the advice needs one plug-back and at most two more re-plugs.
constexpr int MostUserSteps = 4;
const Emulator::CFirmwareVersion Carried{100, 534};

using Texts = std::vector<std::string>;

const Texts CleanRunInUpdateMode{"Freeing space for update...", "Sending update...", "Restarting...",
                                 "Waiting for reboot to complete...", "Update completed successfully."};

Texts CleanRun()
{
    Texts texts{"Rebooting to update mode..."};
    texts.insert(texts.end(), CleanRunInUpdateMode.begin(), CleanRunInUpdateMode.end());
    return texts;
}

// What the status line showed, in order.
Texts StatusTexts(const CProgressLog& log)
{
    Texts texts;
    for (const CProgressLog::CEntry& entry : log.Entries())
    {
        if (entry.Kind == EKind::Message || entry.Kind == EKind::Status)
        {
            texts.push_back(entry.Text);
        }
    }
    return texts;
}

bool IsFailure(const std::string& text)
{
    return text.starts_with("ERROR: ") || text.starts_with("Unexpected ") ||
           text.find("::OnError ") != std::string::npos;
}

struct CPoint
{
    std::string Name;
    CFaultPlan Plan;
};

// One interruption and the user's way back.
class CInterruptedUpdate
{
public:
    explicit CInterruptedUpdate(const CFaultPlan& plan) : m_stack(ReplyTimeout, PointGuard)
    {
        m_containerLoaded = m_stack.LoadContainer(CarriedContainer());
        Emulator::CInstrumentConfig config;
        config.Faults = plan;
        m_stack.AddInstrument(config);
    }

    // Runs until the update is confirmed or the user has run out of steps; the whole story of
    // the status line is in Log().
    void Run()
    {
        ASSERT_TRUE(m_containerLoaded);
        bool started = false;
        for (int step = 0; step <= MostUserSteps && !Confirmed(); ++step)
        {
            ASSERT_TRUE(ComeToRest()) << m_stack.Failure();
            if (Confirmed())
            {
                return;
            }
            if (!started && m_stack.Engine().GetState() == EState::Idle && ButtonEnabled())
            {
                m_lastStart = m_stack.Log().Entries().size();
                ASSERT_TRUE(m_stack.StartUpdate());
                started = true;
                continue;
            }
            // Failed, or waiting for an instrument that is away: plug it (back) in, as the
            // status line says; the fault was a one-off.
            m_stack.Instrument().SetFaults({});
            ++m_replugs;
            ASSERT_TRUE(m_stack.Replug()) << m_stack.Failure();
            started = m_stack.Engine().IsBusy();
        }
    }

    bool Confirmed() { return m_stack.Log().Count(EKind::Done) > 0; }
    CUpdateStack& Stack() { return m_stack; }
    int Replugs() const { return m_replugs; }
    // The texts since the user last pressed Update.
    Texts TextsOfTheLastStart()
    {
        const auto& entries = m_stack.Log().Entries();
        Texts since;
        for (std::size_t i = m_lastStart; i < entries.size(); ++i)
        {
            if (entries[i].Kind == EKind::Message || entries[i].Kind == EKind::Status)
            {
                since.push_back(entries[i].Text);
            }
        }
        return since;
    }

private:
    bool ButtonEnabled()
    {
        const std::vector<int> enables = m_stack.Log().Values(EKind::EnableUpdate);
        return !enables.empty() && enables.back() == 1;
    }

    // The engine has stopped, or waits for an instrument that stays away.
    bool ComeToRest()
    {
        if (!m_stack.WaitUntil([this]
                               { return !m_stack.Engine().IsBusy() || !m_stack.Instrument().IsAttached(); },
                               "the engine to stop or the instrument to leave"))
        {
            return false;
        }
        m_stack.RunFor(100ms); // a reboot comes back within this; an unplugged instrument does not
        return !m_stack.Engine().IsBusy() || !m_stack.Instrument().IsAttached() ||
               m_stack.WaitUntil([this] { return !m_stack.Engine().IsBusy(); }, "the update to go on");
    }

    CUpdateStack m_stack;
    bool m_containerLoaded = false;
    int m_replugs = 0;
    std::size_t m_lastStart = 0;
};

void ExpectRecovered(const CPoint& point)
{
    SCOPED_TRACE(point.Name);
    CInterruptedUpdate update(point.Plan);
    update.Run();
    const Texts texts = StatusTexts(update.Stack().Log());
    ASSERT_TRUE(update.Confirmed()) << testing::PrintToString(texts);

    const Emulator::CInstrumentObservation instrument = update.Stack().Instrument().Observe();
    EXPECT_EQ(instrument.Os, Carried);
    EXPECT_EQ(instrument.Mode, Emulator::ComponentOs);
    EXPECT_EQ(update.Stack().Engine().GetState(), EState::Idle);
    EXPECT_LE(update.Replugs(), 3) << testing::PrintToString(texts);
    EXPECT_EQ(texts.back(), "Update completed successfully.");
    // Every failure says what to do next.
    for (const std::string& text : texts)
    {
        if (IsFailure(text))
        {
            EXPECT_TRUE(text.ends_with(" to retry.")) << text;
        }
    }
    // The run the user started last shows the update's texts in their order: all of them when
    // it began there, or the tail of them when a plug-back let an interrupted run go on.
    const Texts last = update.TextsOfTheLastStart();
    const Texts full = CleanRun();
    if (last == CleanRun() || last == CleanRunInUpdateMode)
    {
        return;
    }
    ASSERT_LE(last.size(), full.size()) << testing::PrintToString(last);
    EXPECT_TRUE(std::equal(last.rbegin(), last.rend(), full.rbegin())) << testing::PrintToString(last);
}

// The requests of one update, each with how often it comes (the census counts its four queries).
struct CPhaseCount
{
    EPhase Phase;
    const char* Name;
    std::uint32_t Count;
};

const CPhaseCount PhaseCounts[] = {
    {EPhase::Census, "census", 4},
    {EPhase::VersionQuery, "version query", 2},
    {EPhase::RebootToUpdate, "reboot", 1},
    {EPhase::ProtocolQuery, "protocol query", 1},
    {EPhase::Info, "info", 1},
    {EPhase::Erase, "erase", 58},
    {EPhase::TransferBegin, "begin", 1},
    {EPhase::TransferData, "chunk", 78},
    {EPhase::TransferEnd, "end", 1},
    {EPhase::RestartToOs, "restart", 1},
};

TEST(InterruptionSweep, UnplugOnEveryRequestAsItArrives)
{
    for (const CPhaseCount& phase : PhaseCounts)
    {
        for (std::uint32_t occurrence = 1; occurrence <= phase.Count; ++occurrence)
        {
            CPoint point{std::string(phase.Name) + " " + std::to_string(occurrence), {}};
            point.Plan.UnplugAtPhase = phase.Phase;
            point.Plan.UnplugAtOccurrence = occurrence;
            ExpectRecovered(point);
        }
    }
}

// Every frame the tool sends, the display's included, counted in a clean update first.
TEST(InterruptionSweep, UnplugAfterEveryRequestIsAnswered)
{
    std::size_t frames = 0;
    {
        CInterruptedUpdate clean({});
        clean.Run();
        ASSERT_TRUE(clean.Confirmed());
        EXPECT_EQ(clean.TextsOfTheLastStart(), CleanRun());
        frames = clean.Stack().Instrument().Observe().Frames.size();
    }
    ASSERT_GT(frames, 4u + 58 + 78);
    for (std::size_t frame = 1; frame <= frames; ++frame)
    {
        CPoint point{"after frame " + std::to_string(frame), {}};
        point.Plan.UnplugAfterFrames = static_cast<std::uint32_t>(frame);
        ExpectRecovered(point);
    }
}

} // namespace
} // namespace Frelk::Test
