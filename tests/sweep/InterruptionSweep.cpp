#include "tests/sweep/InterruptionSweep.h"

#include "resources/CarriedImage.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace Frelk::Test
{
namespace
{

using namespace std::chrono_literals;
using EKind = CProgressLog::EKind;
using EState = CUpdateEngine::EState;

constexpr std::chrono::milliseconds ReplyTimeout = 500ms;
constexpr std::chrono::milliseconds PointGuard = 60s;
// Presses of Update and re-plugs together; a user who follows the advice needs no more.
constexpr int MostUserSteps = 4;
const Emulator::CFirmwareVersion Carried{100, 534};

const Texts CleanRunInUpdateMode{"Freeing space for update...", "Sending update...", "Restarting...",
                                 "Waiting for reboot to complete...", "Update completed successfully."};

bool IsStatusLine(const CProgressLog::CEntry& entry)
{
    return entry.Kind == EKind::Message || entry.Kind == EKind::Status;
}

Texts StatusTexts(const CProgressLog& log, std::size_t from = 0)
{
    Texts texts;
    const auto& entries = log.Entries();
    for (std::size_t i = from; i < entries.size(); ++i)
    {
        if (IsStatusLine(entries[i]))
        {
            texts.push_back(entries[i].Text);
        }
    }
    return texts;
}

bool IsFailure(const std::string& text)
{
    return text.starts_with("ERROR: ") || text.starts_with("Unexpected ") ||
           text.find("::OnError ") != std::string::npos;
}

} // namespace

Texts CleanRun()
{
    Texts texts{"Rebooting to update mode..."};
    texts.insert(texts.end(), CleanRunInUpdateMode.begin(), CleanRunInUpdateMode.end());
    return texts;
}

CInterruptedUpdate::CInterruptedUpdate(const Emulator::CFaultPlan& plan) : m_stack(ReplyTimeout, PointGuard)
{
    m_containerLoaded = m_stack.LoadContainer(CarriedContainer());
    Emulator::CInstrumentConfig config;
    config.Faults = plan;
    m_stack.AddInstrument(config);
}

void CInterruptedUpdate::Run()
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
        // Failed, or waiting for an instrument that is away: plug it (back) in, as the status
        // line says; the fault was a one-off.
        m_stack.Instrument().SetFaults({});
        ++m_replugs;
        ASSERT_TRUE(m_stack.Replug()) << m_stack.Failure();
        started = m_stack.Engine().IsBusy();
    }
}

bool CInterruptedUpdate::Confirmed()
{
    return m_stack.Log().Count(EKind::Done) > 0;
}

Texts CInterruptedUpdate::TextsOfTheLastStart()
{
    return StatusTexts(m_stack.Log(), m_lastStart);
}

bool CInterruptedUpdate::ButtonEnabled()
{
    const std::vector<int> enables = m_stack.Log().Values(EKind::EnableUpdate);
    return !enables.empty() && enables.back() == 1;
}

// The engine has stopped, or waits for an instrument that stays away.
bool CInterruptedUpdate::ComeToRest()
{
    CUpdateEngine& engine = m_stack.Engine();
    auto& instrument = m_stack.Instrument();
    if (!m_stack.WaitUntil([&] { return !engine.IsBusy() || !instrument.IsAttached(); },
                           "the engine to stop or the instrument to leave"))
    {
        return false;
    }
    m_stack.RunFor(100ms); // a reboot comes back within this; an unplugged instrument does not
    return !engine.IsBusy() || !instrument.IsAttached() ||
           m_stack.WaitUntil([&] { return !engine.IsBusy(); }, "the update to go on");
}

void ExpectRecovered(const std::string& name, const Emulator::CFaultPlan& plan)
{
    SCOPED_TRACE(name);
    CInterruptedUpdate update(plan);
    update.Run();
    const Texts texts = StatusTexts(update.Stack().Log());
    ASSERT_TRUE(update.Confirmed()) << testing::PrintToString(texts);

    const Emulator::CInstrumentObservation instrument = update.Stack().Instrument().Observe();
    EXPECT_EQ(instrument.Os, Carried);
    EXPECT_EQ(instrument.Mode, Emulator::ComponentOs);
    EXPECT_EQ(update.Stack().Engine().GetState(), EState::Idle);
    EXPECT_LE(update.Replugs(), 2) << testing::PrintToString(texts);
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
    // it began there, or their tail when a plug-back let an interrupted run go on.
    const Texts last = update.TextsOfTheLastStart();
    if (last == CleanRun() || last == CleanRunInUpdateMode)
    {
        return;
    }
    const Texts full = CleanRun();
    ASSERT_LE(last.size(), full.size()) << testing::PrintToString(last);
    EXPECT_TRUE(std::equal(last.rbegin(), last.rend(), full.rbegin())) << testing::PrintToString(last);
}

} // namespace Frelk::Test
