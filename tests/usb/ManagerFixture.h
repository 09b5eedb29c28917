// A device manager over an emulated bus, reporting to recorders that share one log.
#pragma once

#include "emulator/bus/EmulatedBus.h"
#include "external/orvel/usb/USBMan.h"
#include "tests/usb/UsbTestSupport.h"

#include <future>
#include <gtest/gtest.h>
#include <memory>

namespace Orvel::USB::Test
{

class CManagerFixture : public testing::Test
{
protected:
    static constexpr std::size_t SlotCount = 20;

    // The device thread must run again before the manager closes its devices.
    ~CManagerFixture() override { ReleaseDeviceThread(); }

    // Holds the bus's device thread until ReleaseDeviceThread, so transfers started meanwhile
    // stay pending however slow the machine is. Returns once the thread has done what was queued
    // before, so nothing started later is carried out by earlier work.
    void BlockDeviceThread()
    {
        std::shared_future<void> released = m_deviceThreadGate.get_future().share();
        auto entered = std::make_shared<std::promise<void>>();
        std::future<void> blocked = entered->get_future();
        Bus.Post(
            [released, entered]
            {
                entered->set_value();
                released.wait();
            });
        m_gateSet = true;
        blocked.wait();
    }

    void ReleaseDeviceThread()
    {
        if (m_gateSet)
        {
            m_deviceThreadGate.set_value();
            m_gateSet = false;
        }
    }

    Frelk::Emulator::CEmulatedInstrument& Plug(const CInstrumentConfig& config)
    {
        return Bus.AddInstrument(config, true);
    }

    // The first arrival of a device after the last one seen so far; its slot or -1.
    std::int32_t WaitForArrival(std::size_t count = 1)
    {
        if (!WaitUntil([&] { return Log.Count("arrived") >= count; }))
        {
            return -1;
        }
        return Log.All("arrived")[count - 1].Slot;
    }

    bool WaitFor(const std::string& what, std::size_t count = 1,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
    {
        return WaitUntil([&] { return Log.Count(what) >= count; }, limit);
    }

    CCallLog Log;
    CFactoryRecorder Factory{Log};
    CStreamRecorder Stream{Log};
    Frelk::Emulator::Bus::CEmulatedBus Bus;
    std::unique_ptr<Platform::IUsbPlatform> PlatformSession = Bus.CreatePlatform();
    std::unique_ptr<CUSBMan> Manager = std::make_unique<CUSBMan>(Factory, *PlatformSession, SlotCount);

private:
    std::promise<void> m_deviceThreadGate;
    bool m_gateSet = false;
};

} // namespace Orvel::USB::Test
