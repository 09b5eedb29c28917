/*
 * Measures the process CPU time spent while an open instrument's interrupt reads keep failing. The
 * function plugs one emulated instrument into an emulated bus and runs the event loop for a
 * second, so the manager reports its slot through CArrivals. It then sets the read fault, opens
 * the port with callbacks that ignore every stream event, and samples CPU time around a second
 * loop run of the requested length. A toolkit event loop must already be active on the calling
 * thread, because RunLoopFor takes it from wxEventLoopBase::GetActive.
 */
#include "bench/responsiveness/FailingReadCpu.h"

#include "emulator/bus/EmulatedBus.h"
#include "external/orvel/usb/USBMan.h"

#include <cerrno>
#include <sys/resource.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

namespace Frelk::Bench
{
namespace
{

using namespace Orvel::USB;

// Keeps the slot of the latest arrival; it stays -1 when nothing arrived, which is how the caller
// detects a missing instrument.
class CArrivals final : public IFactoryCallback
{
public:
    void OnDeviceArrived(std::int32_t slot) override { Slot = slot; }
    void OnDeviceRemoved(std::int32_t) override {}
    void OnDeviceError(std::int32_t, const CUSBResult&) override {}
    void OnManagerError(const CUSBResult&) override {}

    std::int32_t Slot = -1;
};

// Discards every stream notification, so only the manager's own handling of the failures is
// measured.
class CIgnoredStream final : public IStreamCallback
{
public:
    void OnInterrupt(const CUSBResult&, const std::uint8_t*, std::size_t) override {}
    void OnRead(const CUSBResult&, const std::uint8_t*, std::size_t) override {}
    void OnWrite(const CUSBResult&, std::size_t, std::uint64_t, std::int32_t) override {}
    void OnStreamError(const CUSBResult&) override {}
    void OnDisconnect() override {}
};

// Adds user and system time for the whole process, all threads included. For example, 1 s 500000
// µs of user time and 0 s 250000 µs of system time give 1.75.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Dispatches timers and queued events until the one-shot timer schedules the exit. The local timer
// stays alive for the whole Run call.
void RunLoopFor(std::chrono::milliseconds duration)
{
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    wxTimer end;
    end.Bind(wxEVT_TIMER, [loop](wxTimerEvent&) { loop->ScheduleExit(); });
    end.StartOnce(static_cast<int>(duration.count()));
    loop->Run();
}

} // namespace

double FailingInterruptCpuSeconds(const CIoLimits& limits, std::chrono::seconds duration)
{
    Emulator::Bus::CEmulatedBus bus;
    auto platform = bus.CreatePlatform();
    CArrivals arrivals;
    CIgnoredStream stream;
    CUSBMan manager(arrivals, *platform, 20);
    // The limits are set before any port is opened, so the interrupt pipe opened below uses them.
    manager.SetIoLimits(limits);
    Emulator::CEmulatedInstrument& instrument = bus.AddInstrument({});
    // Gives the bus change time to be scanned and reported through OnDeviceArrived.
    RunLoopFor(std::chrono::milliseconds(1000));
    if (arrivals.Slot < 0)
    {
        return -1;
    }
    // The fault is set before the port opens, so the first interrupt read already fails.
    Emulator::Bus::CDeviceFaults faults;
    faults.InterruptReadFailure =
        Orvel::USB::Platform::CResult{Orvel::USB::Platform::EStatus::Failed, EPROTO};
    bus.SetDeviceFaults(instrument, faults);
    // Sampling starts here, so the one-second arrival wait is not counted.
    const double before = CpuSeconds();
    manager.OpenPort(arrivals.Slot, &stream, true);
    RunLoopFor(duration);
    const double spent = CpuSeconds() - before;
    // The port is closed after the last sample, so the cost of closing it is not counted.
    manager.ClosePort(arrivals.Slot);
    return spent;
}

} // namespace Frelk::Bench
