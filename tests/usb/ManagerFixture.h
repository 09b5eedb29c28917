// A device manager over an emulated bus, reporting to recorders that share one log.
#pragma once

#include "emulator/bus/EmulatedBus.h"
#include "external/orvel/usb/USBMan.h"
#include "tests/usb/UsbTestSupport.h"

#include <gtest/gtest.h>
#include <memory>

namespace Orvel::USB::Test
{

class CManagerFixture : public testing::Test
{
protected:
    static constexpr std::size_t SlotCount = 20;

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
};

} // namespace Orvel::USB::Test
