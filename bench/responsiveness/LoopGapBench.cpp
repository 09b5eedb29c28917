// How responsive the event loop stays while the whole stack updates the emulated instrument (the
// realistic profile): a 5 ms periodic timer records the longest time between two of its ticks,
// which is the longest the loop was kept from dispatching. Three runs:
//   idle     nothing but the probe, for the machine's own share of the gaps;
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

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>
#include <wx/evtloop.h>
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

// GUI thread: ticks every few milliseconds and keeps the longest times between two ticks, each
// with when it ended (from Start).
class CLoopGapProbe
{
public:
    static constexpr std::size_t Kept = 3;

    CLoopGapProbe()
    {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
    }

    void Start()
    {
        m_longest.clear();
        m_start = m_last = CClock::now();
        m_timer.Start(static_cast<int>(ProbePeriod.count()));
    }

    void Stop() { m_timer.Stop(); }

    double LongestGapMs() const { return m_longest.empty() ? 0.0 : Ms(m_longest.front().Length); }

    // "21.2@4103 ms": the longest gaps and when they ended, for finding what caused them.
    std::string LongestGaps() const
    {
        std::string text;
        for (const CGap& gap : m_longest)
        {
            char part[64];
            std::snprintf(part, sizeof part, "%s%.1f@%.0f", text.empty() ? "" : ",", Ms(gap.Length),
                          Ms(gap.EndedAt - m_start));
            text += part;
        }
        return text;
    }

private:
    struct CGap
    {
        CClock::duration Length;
        CClock::time_point EndedAt;
    };

    static double Ms(CClock::duration duration)
    {
        return std::chrono::duration<double, std::milli>(duration).count();
    }

    void Tick()
    {
        const auto now = CClock::now();
        m_longest.push_back({now - m_last, now});
        std::sort(m_longest.begin(), m_longest.end(),
                  [](const CGap& a, const CGap& b) { return a.Length > b.Length; });
        m_longest.resize(std::min(m_longest.size(), Kept));
        m_last = now;
    }

    wxTimer m_timer;
    CClock::time_point m_start;
    CClock::time_point m_last;
    std::vector<CGap> m_longest;
};

Emulator::CInstrumentConfig Realistic()
{
    Emulator::CInstrumentConfig config;
    config.Timing = Emulator::CTimingProfile::Realistic();
    return config;
}

// The machine's own share of the gaps: the same probe on a loop with nothing else to do, as long
// as an update takes. On a shared machine the scheduler alone keeps the loop waiting this long.
void RunIdle()
{
    constexpr std::chrono::milliseconds Duration{7000};
    CLoopGapProbe probe;
    probe.Start();
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    wxTimer end;
    end.Bind(wxEVT_TIMER, [loop](wxTimerEvent&) { loop->ScheduleExit(); });
    end.StartOnce(static_cast<int>(Duration.count()));
    loop->Run();
    probe.Stop();
    std::printf("idle:    longest_loop_gap_ms=%.1f (longest@ms: %s) over %lld ms with nothing to do\n",
                probe.LongestGapMs(), probe.LongestGaps().c_str(), static_cast<long long>(Duration.count()));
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
    probe.Stop();
    std::printf("normal:  update_ms=%.0f longest_loop_gap_ms=%.1f (longest@ms: %s)%s%s\n", updateMs,
                probe.LongestGapMs(), probe.LongestGaps().c_str(),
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
    probe.Stop();
    const bool reported = failure.empty();
    std::printf("stalled: stall_to_report_ms=%.0f longest_loop_gap_ms=%.1f (longest@ms: %s) text=\"%s\"%s\n",
                reportMs, probe.LongestGapMs(), probe.LongestGaps().c_str(),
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
    Frelk::Bench::RunIdle();
    const bool normal = Frelk::Bench::RunNormal();
    const bool stalled = Frelk::Bench::RunStalled();
    Frelk::Bench::RunFailingInterrupt();
    return normal && stalled ? 0 : 1;
}
