// The factory over an emulated bus with a recording main window at the end of its chain, and a
// USB port created on demand; plus a Ctrl protocol that records what the port tells it.
#pragma once

#include "emulator/bus/EmulatedBus.h"
#include "external/orvel/port/PortUSB.h"
#include "external/orvel/usb/Factory.h"
#include "message-core/ctrl/CtrlBase.h"
#include "tests/usb/UsbTestSupport.h"

#include <array>
#include <gtest/gtest.h>
#include <memory>

namespace Orvel::USB::Test
{

class CRecordingCtrl : public Torva::Protocol::Ctrl::CCtrlBase
{
public:
    using CCtrlBase::CCtrlBase;

    void OnPortOpened() override { ++Opened; }
    void OnPortClosed() override { ++Closed; }
    void OnError(const Torva::Port::CPortError& error) override { Errors.push_back(error); }
    void OnSent(std::uint32_t sequence) override { Sent.push_back(sequence); }
    void OnRpyVersion(const Torva::Protocol::Ctrl::CRpyVersion& reply) override
    {
        Modes.push_back(reply.Mode);
    }

    // Writes a version query and sends it queued (or blocking); the port's result.
    std::int32_t SendVersionQuery(bool blocking = false)
    {
        std::array<std::uint8_t, 64> buffer{};
        Torva::CBitStreamO stream(buffer.data(), buffer.size() * 8);
        Torva::Protocol::Ctrl::CQryVersion(this).Write(stream);
        return blocking ? GetPort()->SendSync(this, stream) : Send(stream);
    }

    int Opened = 0;
    int Closed = 0;
    std::vector<Torva::Port::CPortError> Errors;
    std::vector<std::uint32_t> Sent;
    std::vector<std::uint32_t> Modes;
};

class CTransportFixture : public testing::Test
{
protected:
    ~CTransportFixture() override
    {
        Port.reset();
        Factory.reset();
    }

    Frelk::Emulator::CEmulatedInstrument& Plug(const CInstrumentConfig& config)
    {
        return Bus.AddInstrument(config);
    }

    void CreatePort(std::int32_t passive = 0)
    {
        Port = std::make_unique<Orvel::Port::CPortUSB>(Factory.get(), MainFilter, &Window, passive);
    }

    bool WaitFor(const std::string& what, std::size_t count = 1,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
    {
        return WaitUntil([&] { return Log.Count(what) >= count; }, limit);
    }

    CUSBMan& Manager() { return *Factory->GetManager(); }

    const CDeviceFilter MainFilter{{58}, 0};
    CCallLog Log;
    CEventRecorder Window{Log, false};
    Frelk::Emulator::Bus::CEmulatedBus Bus;
    std::unique_ptr<CFactory> Factory = std::make_unique<CFactory>(&Window, -1, Bus.CreatePlatform());
    std::unique_ptr<Orvel::Port::CPortUSB> Port;
};

} // namespace Orvel::USB::Test
