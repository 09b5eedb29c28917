// The engines' port joined to an emulated instrument, without USB: a sent frame is one bulk OUT
// transfer to the instrument; every frame the instrument queues is taken from its bulk IN and
// fed to Receive on a later turn of the GUI thread's event loop, never inside the Send that
// caused it; the instrument leaving and joining the bus closes and opens the link, with a
// description read through its vendor requests, as the USB port does on a real bus.
//
// GUI thread only. The instrument's delayed work runs on the same event loop.
#pragma once

#include "emulator/Instrument.h"
#include "external/orvel/port/InstrumentPort.h"
#include "tests/support-engine/LoopScheduler.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Frelk::Test
{

class CEmulatorLink final : public Orvel::Port::CInstrumentPort, private Emulator::IInstrumentHost
{
public:
    // Port code of a bulk OUT transfer the instrument stalled (write failed, 8 + 12).
    static constexpr std::int32_t WriteFailedCode = 20;

    // A plugged instrument is on the bus from the start and the link is open to it, as a port
    // that found it at start-up; protocols registered later hear OnPortOpened at once.
    explicit CEmulatorLink(Emulator::CInstrumentConfig config = {}, bool plugged = true);
    ~CEmulatorLink() override;

    Emulator::CEmulatedInstrument& Instrument() { return *m_instrument; }

    bool IsOpen() const override { return m_description.has_value(); }
    const Orvel::USB::CUSBDeviceInfo* GetDeviceInfo() const override;
    std::int32_t Register(Torva::Port::CProtocolBase* protocol) override;
    // Without an open link nothing is sent (-1, respectively 1). A frame the instrument stalls
    // becomes a broadcast error WriteFailedCode on a later turn, like a failed queued write.
    std::int32_t Send(Torva::Port::CProtocolBase* protocol, Torva::CBitStreamO& frame) override;
    std::int32_t SendSync(Torva::Port::CProtocolBase* protocol, Torva::CBitStreamO& frame) override;
    std::uint32_t GetMaxMsgSize() const override;
    std::string GetPortErrorText(const Torva::Port::CPortError& error) const override;

    // Receives a frame as if the instrument had sent it, now; frame errors are broadcast like
    // the transport does. Returns Receive's code.
    std::int32_t InjectFrame(const std::vector<std::uint8_t>& frame);

    // Handles events until the instrument has nothing left to do and every frame it sent has
    // been received, or the limit has passed; true when it settled.
    bool Settle(std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

private:
    void Schedule(std::chrono::microseconds delay, std::function<void()> task) override;
    void OnBulkInReady() override;
    void OnInterruptReady() override {}
    void OnDetached() override;
    void OnAttached() override;

    void ReceiveNextFrame();
    void Open();
    void Close();

    CLoopScheduler m_scheduler;
    std::optional<Orvel::USB::CUSBDeviceInfo> m_description;
    std::int32_t m_nextSequence = 0;
    // Declared last, destroyed first: its host (this link and the scheduler) must outlive it.
    std::unique_ptr<Emulator::CEmulatedInstrument> m_instrument;
};

// The instrument's description as the transport reads it: vendor requests 0 to 5 and 8 and the
// product string; a request that fails leaves its field 0.
Orvel::USB::CUSBDeviceInfo DescribeInstrument(Emulator::CEmulatedInstrument& instrument);

// The frame of one message, written as the engines write theirs.
std::vector<std::uint8_t> EncodeFrame(const Torva::Port::CMsgBase& message);

} // namespace Frelk::Test
