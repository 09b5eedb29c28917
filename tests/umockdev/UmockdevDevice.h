// One emulated instrument on the umockdev bus and the host it talks to. Every appearance of the
// instrument on the bus (at the start, after a reboot, when plugged in again) is a new USB device
// with a new address, its own device node and its own usbfs server; leaving the bus disconnects
// that server and removes the device with a "remove" uevent.
//
// The instrument's scheduled work, and every change of the test bed, runs on the bus's adapter
// thread; the notifications arrive on any thread.
#pragma once

#include "emulator/Instrument.h"
#include "emulator/bus/DeviceThread.h"
#include "tests/umockdev/SysfsRecord.h"
#include "tests/umockdev/UsbdevfsServer.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Frelk::Umockdev
{

class CTestbed;

class CUmockdevDevice final : public Emulator::IInstrumentHost
{
public:
    struct CBusParts
    {
        CTestbed& Testbed;
        Emulator::Bus::CDeviceThread& Thread;
        // Hands out the next free address on the bus; adapter thread.
        std::function<std::uint8_t()> NextAddress;
    };

    // The instrument is built on the adapter thread and appears on the bus once built, if plugged.
    CUmockdevDevice(CBusParts parts, std::uint8_t port, Emulator::CInstrumentConfig config, bool plugged);
    CUmockdevDevice(const CUmockdevDevice&) = delete;
    CUmockdevDevice& operator=(const CUmockdevDevice&) = delete;
    // The adapter thread has stopped and no client has the device open any more.
    ~CUmockdevDevice() override;

    Emulator::CEmulatedInstrument& Instrument() { return *m_instrument; }
    // Where it is on the bus right now; none while it is away. Any thread.
    std::optional<CUsbDeviceNode> CurrentNode() const;
    // Lets users open the device node, or not; holds for later appearances too. Any thread.
    void SetAccess(bool allowed);
    // Sets what its pipes do to its transfers (none: they work), for this and later appearances.
    void SetPipeFault(const std::optional<Emulator::Bus::CPipeFault>& fault) { m_pipeFaults->Arm(fault); }
    // Lets a kernel driver hold the instrument interface, which cannot be detached, or not; for
    // this and later appearances. Any thread.
    void SetKernelDriver(bool held) { m_kernelDriver->store(held); }

    // IInstrumentHost.
    void Schedule(std::chrono::microseconds delay, std::function<void()> task) override;
    void OnBulkInReady() override;
    void OnInterruptReady() override;
    void OnDetached() override;
    void OnAttached() override;

private:
    struct CAppearance
    {
        CUsbDeviceNode Node;
        std::shared_ptr<CUsbdevfsServer> Server;
    };

    void Appear(); // adapter thread
    std::shared_ptr<CUsbdevfsServer> CurrentServer() const;

    CBusParts m_parts;
    const std::uint8_t m_port;
    const std::uint8_t m_interfaceNumber;
    std::vector<std::uint8_t> m_descriptors;

    mutable std::mutex m_lock;
    // Guarded by m_lock.
    std::optional<CAppearance> m_current;
    std::vector<CAppearance> m_former; // their handlers stay attached until the device goes
    bool m_accessAllowed = true;

    const std::shared_ptr<Emulator::Bus::CPipeFaultState> m_pipeFaults =
        std::make_shared<Emulator::Bus::CPipeFaultState>();
    const std::shared_ptr<std::atomic<bool>> m_kernelDriver = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<Emulator::CEmulatedInstrument> m_instrument; // set once, before any appearance
};

} // namespace Frelk::Umockdev
