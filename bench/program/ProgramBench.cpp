// The working objects that both front-ends use, over the emulated bus with the instant profile:
// how long after an instrument's arrival its versions are read (the census that ends with "Your
// current OS is ..."), and how long a whole update takes from the click to the confirmed version.
// The times are the program's own: the USB layer's hot-plug debounce, its threads and the
// toolkit's event loop; the instant instrument adds no time of its own.
#include "app/WorkingObjects.h"
#include "emulator/bus/EmulatedBus.h"
#include "engine/IDoneSink.h"
#include "engine/IProgress.h"
#include "resources/CarriedImage.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>

namespace
{

using Clock = std::chrono::steady_clock;

// What the working objects report that the benchmarks wait for.
class CMilestones final : public wxEvtHandler, public IProgress, public IDoneSink
{
public:
    void SetProgress(int) override {}
    void ShowMessage(const wxString& text) override { Failed = Failed || text.StartsWith("ERROR: "); }
    void SetStatus(const wxString& text) override { ShowMessage(text); }
    void SetOsVersionText(const wxString&) override {}
    void EnableUpdate(bool enable) override { Ready = enable; }
    void SetDetails(const wxString&) override {}
    void ShowDone() override { Done = true; }

    bool Ready = false;
    bool Done = false;
    bool Failed = false;
};

bool RunEventsUntil(const bool& flag, const bool& failed)
{
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!flag && !failed && Clock::now() < deadline)
    {
        wxEventLoopBase::GetActive()->DispatchTimeout(1);
        wxAppConsole::GetInstance()->ProcessPendingEvents();
    }
    return flag;
}

// One emulated instrument, unplugged, and the working objects watching the bus.
struct CBench
{
    CBench()
        : Instrument(Bus.AddInstrument(Frelk::Emulator::CInstrumentConfig{}, false)),
          Objects(CWorkingObjectsSetup{Bus.Maker(), CarriedContainer()}, Milestones, Milestones, &Milestones)
    {
        Objects.CreateUsbObjects();
        Objects.CreateEngine();
    }

    Frelk::Emulator::Bus::CEmulatedBus Bus;
    Frelk::Emulator::CEmulatedInstrument& Instrument;
    CMilestones Milestones;
    CWorkingObjects Objects;
};

void BM_CensusAfterArrival(benchmark::State& state)
{
    for (auto _ : state)
    {
        CBench bench;
        const auto start = Clock::now();
        bench.Instrument.Plug();
        if (!RunEventsUntil(bench.Milestones.Ready, bench.Milestones.Failed))
        {
            state.SkipWithError("the instrument was not read");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void BM_WholeUpdateInstant(benchmark::State& state)
{
    for (auto _ : state)
    {
        CBench bench;
        bench.Instrument.Plug();
        if (!RunEventsUntil(bench.Milestones.Ready, bench.Milestones.Failed))
        {
            state.SkipWithError("the instrument was not read");
            return;
        }
        const auto start = Clock::now();
        bench.Objects.StartUpdate();
        if (!RunEventsUntil(bench.Milestones.Done, bench.Milestones.Failed))
        {
            state.SkipWithError("the update did not complete");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

BENCHMARK(BM_CensusAfterArrival)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_WholeUpdateInstant)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

// The toolkit's console event loop runs on this thread, as in the console front-end.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    wxApp::SetInstance(new wxAppConsole);
    int toolkitArgc = 1;
    if (!wxEntryStart(toolkitArgc, argv))
    {
        return 1;
    }
    {
        std::unique_ptr<wxEventLoopBase> loop(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
        wxEventLoopActivator activate(loop.get());
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    wxEntryCleanup();
    return 0;
}
