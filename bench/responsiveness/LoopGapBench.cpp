// How responsive the event loop stays while the whole stack updates the emulated instrument (the
// realistic profile): a 5 ms periodic timer records the longest time between two of its ticks,
// which is the longest the loop was kept from dispatching. Two runs:
//   normal   a whole update, from pressing "Update" to the confirmation;
//   stalled  the instrument stops taking data a while into the transfer (its bulk OUT writes never
//            complete); it measures the time from the stall to the error text, and the gap.
// Then the CPU time over 10 s of an open instrument whose interrupt pipe fails every read at once:
// with the program's limits (retry after a pause, report after a few failures) and with the
// failing read restarted at once, forever (no pause, no limit), for comparison.
// A timed run, not a test: it prints the figures (see bench/README.md) and fails only when a run
// did not end as expected.
#include "bench/responsiveness/FailingReadCpu.h"
#include "bench/support/ConsoleToolkitLoop.h"
#include "bench/transfer/StackUpdate.h"
#include "resources/CarriedImage.h"

#include <cstdio>
#include <limits>
#include <wx/timer.h>

namespace Frelk::Bench
{
namespace
{

using namespace std::chrono_literals;
using CClock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds ProbePeriod{5};
constexpr std::chrono::milliseconds StallAfter{3000};
// The stall comes while erasing, so the image-transfer engine reports it first.
constexpr const char* StalledText = "CITProtocol::OnError";

// GUI thread: ticks every few milliseconds and keeps the longest time between two ticks.
class CLoopGapProbe
{
public:
    CLoopGapProbe()
    {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
    }

    void Start()
    {
        m_longest = CClock::duration::zero();
        m_last = CClock::now();
        m_timer.Start(static_cast<int>(ProbePeriod.count()));
    }

    double LongestGapMs()
    {
        m_timer.Stop();
        return std::chrono::duration<double, std::milli>(m_longest).count();
    }

private:
    void Tick()
    {
        const auto now = CClock::now();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    wxTimer m_timer;
    CClock::time_point m_last;
    CClock::duration m_longest{};
};

Emulator::CInstrumentConfig Realistic()
{
    Emulator::CInstrumentConfig config;
    config.Timing = Emulator::CTimingProfile::Realistic();
    return config;
}

bool RunNormal()
{
    CUpdateTimeline timeline;
    CStackUpdate stack(timeline);
    if (const std::string failure = stack.Connect(Realistic()); !failure.empty())
    {
        std::printf("normal: no census (%s)\n", failure.c_str());
        return false;
    }
    CLoopGapProbe probe;
    probe.Start();
    const auto pressed = CClock::now();
    const std::string failure = stack.Run(CarriedContainer());
    const double updateMs = std::chrono::duration<double, std::milli>(CClock::now() - pressed).count();
    const double gap = probe.LongestGapMs();
    std::printf("normal:  update_ms=%.0f longest_loop_gap_ms=%.1f%s%s\n", updateMs, gap,
                failure.empty() ? "" : " FAILED: ", failure.c_str());
    return failure.empty();
}

bool RunStalled()
{
    CUpdateTimeline timeline;
    CStackUpdate stack(timeline);
    if (const std::string failure = stack.Connect(Realistic()); !failure.empty())
    {
        std::printf("stalled: no census (%s)\n", failure.c_str());
        return false;
    }
    CClock::time_point stalled;
    wxTimer stall;
    stall.Bind(wxEVT_TIMER,
               [&](wxTimerEvent&)
               {
                   Emulator::Bus::CDeviceFaults faults;
                   faults.BulkOutNeverCompletes = true;
                   stack.SetBusFaults(faults);
                   stalled = CClock::now();
               });
    CLoopGapProbe probe;
    probe.Start();
    stall.StartOnce(static_cast<int>(StallAfter.count()));
    // The update's own confirmation must not come; the error text ends the run.
    const std::string failure = stack.Run(CarriedContainer(), StalledText);
    const double reportMs = std::chrono::duration<double, std::milli>(CClock::now() - stalled).count();
    const double gap = probe.LongestGapMs();
    const bool reported = failure.empty();
    std::printf("stalled: stall_to_report_ms=%.0f longest_loop_gap_ms=%.1f text=\"%s\"%s\n", reportMs, gap,
                reported ? StalledText : failure.c_str(), reported ? "" : " NOT REPORTED");
    return reported;
}

void RunFailingInterrupt()
{
    constexpr std::chrono::seconds Duration{10};
    const double bounded = FailingInterruptCpuSeconds({}, Duration);
    Orvel::USB::CIoLimits spinning;
    spinning.InterruptRetryPause = std::chrono::milliseconds(0);
    spinning.InterruptFailuresReported = std::numeric_limits<int>::max();
    const double unbounded = FailingInterruptCpuSeconds(spinning, Duration);
    std::printf("failing interrupt read: cpu_s_in_10s=%.3f (restarted at once forever: %.3f)\n", bounded,
                unbounded);
}

} // namespace
} // namespace Frelk::Bench

int main(int argc, char** argv)
{
    const Frelk::Bench::CConsoleToolkitLoop loop(argc, argv);
    if (!loop.IsOk())
    {
        return 1;
    }
    const bool normal = Frelk::Bench::RunNormal();
    const bool stalled = Frelk::Bench::RunStalled();
    Frelk::Bench::RunFailingInterrupt();
    return normal && stalled ? 0 : 1;
}
