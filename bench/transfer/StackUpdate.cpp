/*
 * Runs the real update stack against an emulated bus and waits on the active event loop for the
 * texts the engines show. CTimelineWindow forwards every text to the timeline and ends the loop on
 * the awaited text or on a failure prefix. CStackUpdate builds the factory, port and engine around
 * that window. Connect must come before Run, SetBusFaults and Observe, which use the instrument it
 * adds.
 */
#include "bench/transfer/StackUpdate.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <wx/evtloop.h>
#include <wx/timer.h>

namespace Frelk::Bench
{

namespace
{
constexpr std::chrono::milliseconds UpdateLimit{60000};
// Connect waits for a message that starts with this text.
constexpr const char* CensusDone = "Your current OS is";
// Texts that end an update early: failures, and replies that came in the wrong state.
constexpr std::array<std::string_view, 3> FailurePrefixes{"ERROR", "Error", "Unexpected"};
} // namespace

// Returns empty only when the loop was stopped by a text that starts with the awaited one. A
// failure text, or the last text shown before the watchdog fired, is returned otherwise; it is
// empty when nothing was shown.
std::string CTimelineWindow::RunUntilShown(const std::string& text, std::chrono::milliseconds limit)
{
    m_awaited = text;
    m_last.clear();
    m_stopped = false;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    wxTimer watchdog;
    watchdog.Bind(wxEVT_TIMER, [loop](wxTimerEvent&) { loop->ScheduleExit(); });
    watchdog.StartOnce(static_cast<int>(limit.count()));
    loop->Run();
    return m_stopped && m_last.starts_with(m_awaited) ? std::string() : m_last;
}

void CTimelineWindow::Shown(const wxString& text)
{
    const std::string shown = text.utf8_string();
    // Every text reaches the timeline, including those shown after the stop.
    m_timeline.Message(shown);
    // The text that ended the run stays the answer, whatever the same dispatch shows after it.
    if (m_stopped)
    {
        return;
    }
    m_last = shown;
    const bool failed = std::any_of(FailurePrefixes.begin(), FailurePrefixes.end(),
                                    [this](std::string_view prefix) { return m_last.starts_with(prefix); });
    if (failed || m_last.starts_with(m_awaited))
    {
        m_stopped = true;
        // The loop only exits once this dispatch returns, which is why later texts can still
        // arrive.
        wxEventLoopBase::GetActive()->ScheduleExit();
    }
}

// The window serves as the factory's and port's callback target and as the engine's progress and
// done sink.
CStackUpdate::CStackUpdate(CUpdateTimeline& timeline)
    : m_timeline(timeline), m_window(timeline),
      m_factory(std::make_unique<Orvel::USB::CFactory>(&m_window, -1, m_bus.CreatePlatform())),
      m_port(std::make_unique<Orvel::Port::CPortUSB>(m_factory.get(), Orvel::USB::CDeviceFilter({58}, 0),
                                                     &m_window, 0)),
      m_engine(std::make_unique<CUpdateEngine>(&m_window, m_port.get(), &m_window))
{
}

// The window's order: engine, port, factory; the bus goes last.
CStackUpdate::~CStackUpdate()
{
    m_engine.reset();
    m_port.reset();
    m_factory.reset();
}

std::string CStackUpdate::Connect(Emulator::CInstrumentConfig config)
{
    const auto plugged = CClock::now();
    m_instrument = &m_bus.AddInstrument(std::move(config));
    std::string failure = m_window.RunUntilShown(CensusDone, UpdateLimit);
    // The time is kept even when the census did not finish.
    m_arrivalToCensus = CClock::now() - plugged;
    return failure;
}

std::string CStackUpdate::Run(std::span<const std::uint8_t> container, const std::string& awaited)
{
    const int size = static_cast<int>(container.size());
    // Validation comes before the timeline is cleared, so a rejected container leaves the earlier
    // timeline in place.
    if (!m_engine->ValidateImage(container.data(), size))
    {
        return "the container does not validate";
    }
    m_timeline.Clear();
    m_timeline.Message(CUpdateTimeline::Pressed);
    if (!m_engine->StartUpdate(container.data(), size))
    {
        return "the update did not start";
    }
    return m_window.RunUntilShown(awaited, UpdateLimit);
}

} // namespace Frelk::Bench
