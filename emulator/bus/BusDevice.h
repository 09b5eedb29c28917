// One instrument plugged into the emulated bus: the host the instrument talks to, and what the
// bus keeps about it (its current path, the handle that has it open, transfers in flight).
#pragma once

#include "emulator/Instrument.h"
#include "emulator/bus/DeviceFaults.h"
#include "emulator/bus/PipeFaults.h"
#include "external/orvel/usb/platform/Overlapped.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>

namespace Orvel::USB::Platform
{
class CCompletionQueue;
class CSyncEvent;
} // namespace Orvel::USB::Platform

namespace Frelk::Emulator::Bus
{

class CBusCore;

// A transfer started on a device and not yet completed. Endpoint bit 7 set means a read.
struct CPendingTransfer
{
    std::uint64_t Handle = 0;
    std::uint8_t Endpoint = 0;
    std::span<std::uint8_t> ReadBuffer;
    std::span<const std::uint8_t> WriteData;
    Orvel::USB::Platform::COverlapped* Record = nullptr;
    Orvel::USB::Platform::CCompletionQueue* Queue = nullptr;
    std::uintptr_t Key = 0;
    bool Stuck = false; // a write the pipe holds in flight (a pipe fault); only cancelling ends it

    bool IsRead() const { return (Endpoint & 0x80) != 0; }
};

class CBusDevice final : public IInstrumentHost
{
public:
    CBusDevice(CBusCore& core, EDriverKind kind) : Kind(kind), m_core(core) {}
    CBusDevice(const CBusDevice&) = delete;
    CBusDevice& operator=(const CBusDevice&) = delete;
    ~CBusDevice() override { Instrument.reset(); }

    // IInstrumentHost: any thread; they only take the bus lock and post to the device thread.
    void Schedule(std::chrono::microseconds delay, std::function<void()> task) override;
    void OnBulkInReady() override;
    void OnInterruptReady() override;
    void OnDetached() override;
    void OnAttached() override;

    const EDriverKind Kind;
    // Set once on the device thread before the device is published; guarded by its own lock.
    std::unique_ptr<CEmulatedInstrument> Instrument;

    // The rest is guarded by the bus lock (CBusCore::m_lock).
    bool Present = false;
    std::uint64_t Address = 0; // grows with every appearance on the bus
    std::string Path;          // empty while away
    std::uint64_t OpenHandle = 0;
    // Removed from only on the device thread, so an entry it copied stays where it was.
    std::deque<CPendingTransfer> Pending;
    Orvel::USB::Platform::CSyncEvent* NotificationEvent = nullptr;
    bool ShortPacketTerminate = false;
    std::vector<std::uint8_t> HeldBackOut; // bulk OUT data still waiting for the end of its transfer
    CDeviceFaults Faults;
    CPipeFaultState PipeFaults; // its own lock

private:
    CBusCore& m_core;
};

} // namespace Frelk::Emulator::Bus
