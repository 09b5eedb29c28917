// Emulated instruments behind umockdev: each appears as a high-speed USB device on bus 1, which
// libusb finds through udev (with "add" and "remove" uevents as the instrument comes and goes)
// and talks to through usbfs ioctls that CUsbdevfsServer answers. The process must run under
// umockdev-wrapper, and libusb must start after the bus exists.
//
// Threads. The bus has one adapter thread of its own: the instruments' scheduled work (their
// IInstrumentHost::Schedule) runs there, and so does every change of the test bed. usbfs ioctls
// are answered on umockdev's worker thread. The controls below are for the test's thread.
#pragma once

#include "emulator/Instrument.h"
#include "emulator/bus/DeviceFaults.h"
#include "emulator/bus/DeviceThread.h"
#include "tests/umockdev/SysfsRecord.h"
#include "tests/umockdev/Testbed.h"

#include <memory>
#include <optional>
#include <vector>

namespace Frelk::Umockdev
{

class CUmockdevDevice;

class CUmockdevBus
{
public:
    CUmockdevBus();
    CUmockdevBus(const CUmockdevBus&) = delete;
    CUmockdevBus& operator=(const CUmockdevBus&) = delete;
    // Every libusb user of the bus has gone by now.
    ~CUmockdevBus();

    // A new instrument in the next free port of the root hub, owned by the bus; on the bus once
    // this returns when plugged. Plug, unplug and fault it through the returned object.
    Emulator::CEmulatedInstrument& AddInstrument(Emulator::CInstrumentConfig config, bool plugged = true);

    // Where the instrument is on the bus right now; none while it is away.
    std::optional<CUsbDeviceNode> CurrentNode(const Emulator::CEmulatedInstrument& instrument) const;
    // Lets users open the instrument's device node, or not, now and after it comes back.
    void SetAccess(const Emulator::CEmulatedInstrument& instrument, bool allowed);
    // Lets a kernel driver that cannot be detached hold the instrument interface, or not.
    void SetKernelDriver(const Emulator::CEmulatedInstrument& instrument, bool held);
    // Sets what the instrument's pipes do to its transfers (none: they work).
    void SetPipeFault(const Emulator::CEmulatedInstrument& instrument,
                      const std::optional<Emulator::Bus::CPipeFault>& fault);

    // Returns once the adapter thread has done everything queued before the call, such as the
    // appearance of an instrument that was plugged in.
    void Settle();

private:
    CUmockdevDevice& DeviceOf(const Emulator::CEmulatedInstrument& instrument) const;

    CTestbed m_testbed;
    std::vector<std::unique_ptr<CUmockdevDevice>> m_devices; // test thread
    std::uint8_t m_nextAddress = 2;                          // adapter thread; 1 is the root hub's
    Emulator::Bus::CDeviceThread m_thread;
};

} // namespace Frelk::Umockdev
