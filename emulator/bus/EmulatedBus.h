// The emulated USB bus: a platform backend that hosts emulated instruments of any of the five
// interface classes. Instruments plug and unplug at run time (each appearance gets a new path,
// stable while it stays); every plug, unplug and RaiseDevicesChanged gives one change
// notification; transfers complete, and the instruments' scheduled work runs, on the bus's own
// device thread. Tests and benchmarks drive it through the controls below, from any thread but
// the device thread.
#pragma once

#include "emulator/Instrument.h"
#include "emulator/bus/DeviceFaults.h"
#include "external/orvel/usb/platform/UsbPlatform.h"

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

namespace Frelk::Emulator::Bus
{

class CBusCore;

class CEmulatedBus
{
public:
    CEmulatedBus();
    CEmulatedBus(const CEmulatedBus&) = delete;
    CEmulatedBus& operator=(const CEmulatedBus&) = delete;
    // Shuts down. The instruments stay until the last session and device handle are gone too.
    ~CEmulatedBus();

    // A new instrument on the bus, owned by it; attached at once when plugged. Plug, unplug and
    // fault it through the returned object.
    CEmulatedInstrument& AddInstrument(CInstrumentConfig config, bool plugged = true);

    // A platform session on this bus; hand it to the transport (see UsbPlatformMaker).
    std::unique_ptr<Orvel::USB::Platform::IUsbPlatform> CreatePlatform();
    Orvel::USB::Platform::UsbPlatformMaker Maker();

    // The instrument's current path; empty while it is away from the bus.
    std::string GetPath(const CEmulatedInstrument& instrument) const;

    // Faults of the bus itself: for one instrument, and for a whole interface class whose next
    // `times` listings fail.
    void SetDeviceFaults(const CEmulatedInstrument& instrument, const CDeviceFaults& faults);
    void FailListing(Orvel::USB::Platform::EInterfaceClass interfaceClass, std::uint32_t times,
                     int systemError = EIO);

    // Notifications on demand (on the device thread, like the bus's own).
    void RaiseDevicesChanged();
    void RaiseSuspend();
    void RaiseResume();

    // Runs task on the device thread after everything queued before it.
    void Post(std::function<void()> task);

    // Completes every transfer still in flight with Cancelled and joins the device thread. After
    // it, nothing is listed, open handles answer NoDevice and nothing is notified any more.
    // Idempotent.
    void Shutdown();

private:
    std::shared_ptr<CBusCore> m_core;
};

} // namespace Frelk::Emulator::Bus
