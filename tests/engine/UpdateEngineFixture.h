// The update engine on the emulated instrument: the instrument, the link to it, the window's
// recording sink and the engine, with short reply time-outs.
#pragma once

#include "engine/UpdateEngine.h"
#include "resources/CarriedImage.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support-engine/EmulatorLink.h"
#include "tests/support-engine/ProgressLog.h"
#include "tests/support-gui/GuiTestSupport.h"

#include <gtest/gtest.h>
#include <memory>

namespace Frelk::Test
{

class UpdateEngineFixture : public testing::Test
{
protected:
    using EKind = CProgressLog::EKind;
    using EState = CUpdateEngine::EState;

    static constexpr std::int32_t CtrlId = Torva::Protocol::Ctrl::CCtrlBase::ProtocolId;
    static constexpr std::int32_t ItId = 2;
    static constexpr std::int32_t UiId = 6;

    // Creates the instrument (on the bus when plugged), the link and the engine, and lets the
    // census that a connected instrument starts run to its end.
    void Connect(Emulator::CInstrumentConfig config = {}, bool plugged = true)
    {
        m_engine.reset();
        m_link = std::make_unique<CEmulatorLink>(std::move(config), plugged);
        m_engine =
            std::make_unique<CUpdateEngine>(&m_log, m_link.get(), &m_log, m_replyTimeout, m_rebootWaits);
        m_link->Settle();
    }

    bool StartCarriedUpdate()
    {
        const auto carried = CarriedContainer();
        return m_engine->StartUpdate(carried.data(), static_cast<int>(carried.size()));
    }

    bool WaitFor(EState state)
    {
        return FrelkTest::PumpUntil([&] { return m_engine->GetState() == state; });
    }

    // Runs until the engine has stopped waiting on anything it asked for, then settles.
    bool WaitUntilNotBusy()
    {
        const bool done = FrelkTest::PumpUntil([&] { return !m_engine->IsBusy(); }, std::chrono::seconds(60));
        m_link->Settle();
        return done;
    }

    Emulator::CInstrumentObservation Observe() { return m_link->Instrument().Observe(); }

    // Frames of one kind the instrument received so far.
    int Received(std::int32_t protocolId, std::uint32_t msgId)
    {
        const auto frames = Observe().Frames;
        return static_cast<int>(std::count_if(frames.begin(), frames.end(),
                                              [&](const Emulator::CReceivedFrame& frame) {
                                                  return frame.ProtocolId == protocolId &&
                                                         frame.MsgId == msgId;
                                              }));
    }

    // Receives a Ctrl message as if the instrument had sent it.
    template <class TMsg, class TFill> void InjectCtrl(TFill fill)
    {
        Torva::Protocol::Ctrl::CCtrlBase writer(m_link.get());
        TMsg message(&writer);
        fill(message);
        m_link->InjectFrame(EncodeFrame(message));
    }

    // The default instrument with one change.
    template <class TChange> static Emulator::CInstrumentConfig Configured(TChange change)
    {
        Emulator::CInstrumentConfig config;
        change(config);
        return config;
    }

    // The default instrument, leaving one request unanswered.
    static Emulator::CInstrumentConfig Silent(std::int32_t protocolId, std::uint32_t msgId,
                                              std::uint32_t occurrence = 1)
    {
        return Configured(
            [&](Emulator::CInstrumentConfig& config)
            { config.Faults.ReplyFaults = {Emulator::Faults::NoReplyTo(protocolId, msgId, occurrence)}; });
    }

    // Tests that hold the engine in a waiting state use the program's own time-out instead.
    std::chrono::milliseconds m_replyTimeout = ShortTimeout;
    CRebootWaits m_rebootWaits;
    CProgressLog m_log;
    std::unique_ptr<CEmulatorLink> m_link;
    std::unique_ptr<CUpdateEngine> m_engine; // last: goes before the link it is registered with
};

} // namespace Frelk::Test
