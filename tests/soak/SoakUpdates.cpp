// Soak test: many update cycles in one process on the whole stack below the window, each with a
// fault of the emulated instrument drawn from a seeded generator, each followed by unplugging and
// plugging the instrument back until a census has run. Afterwards the process must have as many
// threads and open file descriptors as before the stack existed.
//
// Usage: soak_updates [seed] [cycles]. Exit code 0 when every cycle recovered and nothing was
// left behind.
#include "tests/soak/SoakCycle.h"
#include "tests/support-gui/GuiTestSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>

namespace
{

constexpr std::uint32_t DefaultSeed = 20240611;
constexpr int DefaultCycles = 200;

struct CProcessCounts
{
    long Threads = 0;
    long Descriptors = 0;
};

long CountEntries(const char* folder)
{
    long count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
    {
        ++count;
    }
    return count;
}

CProcessCounts CountProcess()
{
    return {CountEntries("/proc/self/task"), CountEntries("/proc/self/fd")};
}

// A sanitizer runtime (ThreadSanitizer's background thread) may start a thread of its own with the
// process's first thread and keep it; one thread started and joined before counting lets it.
void LetRuntimeThreadsStart()
{
    std::thread([] {}).join();
}

// Runs the cycles on this (the GUI) thread inside an active event loop.
int RunSoak(std::uint32_t seed, int cycles)
{
    std::unique_ptr<wxEventLoopBase> loop(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
    wxEventLoopActivator activate(loop.get());
    FrelkTest::PumpFor(std::chrono::milliseconds(50));
    LetRuntimeThreadsStart();
    const CProcessCounts before = CountProcess();
    const auto start = std::chrono::steady_clock::now();

    Frelk::Test::CSoakReport report;
    {
        Frelk::Test::CSoakRun run(seed);
        report = run.Run(cycles);
    }
    FrelkTest::PumpFor(std::chrono::milliseconds(200));

    const CProcessCounts after = CountProcess();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report.Print(stdout);
    std::printf("duration: %.1f s\n", seconds);
    std::printf("threads: %ld before, %ld after\n", before.Threads, after.Threads);
    std::printf("open file descriptors: %ld before, %ld after\n", before.Descriptors, after.Descriptors);
    const bool clean = before.Threads == after.Threads && before.Descriptors == after.Descriptors;
    if (!clean)
    {
        std::printf("FAILED: the stack left threads or descriptors behind\n");
    }
    return report.Failures.empty() && clean ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace

int main(int argc, char** argv)
{
    const std::uint32_t seed = argc > 1 ? static_cast<std::uint32_t>(std::stoul(argv[1])) : DefaultSeed;
    const int cycles = argc > 2 ? std::stoi(argv[2]) : DefaultCycles;
    wxApp::SetInitializerFunction([]() -> wxAppConsole* { return new wxAppConsole; });
    int toolkitArgc = 1; // the toolkit does not know our arguments
    if (!wxEntryStart(toolkitArgc, argv))
    {
        return EXIT_FAILURE;
    }
    int result = EXIT_FAILURE;
    if (wxAppConsole::GetInstance()->CallOnInit())
    {
        result = RunSoak(seed, cycles);
        wxAppConsole::GetInstance()->OnExit();
    }
    wxEntryCleanup();
    return result;
}
