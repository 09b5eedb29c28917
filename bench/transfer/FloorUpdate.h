// The floor of an update: the frames the tool exchanges with the instrument for one update of a
// container, written and read with the message classes by a plain loop on one thread, straight
// into the emulated instrument's bulk OUT and out of its bulk IN. No USB transport, no events,
// no engines, no timers: what is left is the cost of the messages and of the instrument itself.
// Steps are reported to a timeline at the points where the engines report theirs.
#pragma once

#include "bench/transfer/UpdateTimeline.h"
#include "emulator/Instrument.h"
#include "message-core/ctrl/CtrlBase.h"
#include "message-core/it/ITBase.h"
#include "message-core/ui/UIBase.h"
#include "tests/emulator/ManualHost.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Frelk::Bench
{

// Sends a frame to the instrument's bulk OUT, and hands the frames it answers to Receive.
class CFloorPort final : public Torva::Port::CPortUSBBase
{
public:
    explicit CFloorPort(Emulator::CEmulatedInstrument& instrument) : m_instrument(instrument) {}

    std::int32_t Send(Torva::Port::CProtocolBase* protocol, Torva::CBitStreamO& frame) override;
    std::int32_t SendSync(Torva::Port::CProtocolBase* protocol, Torva::CBitStreamO& frame) override;
    std::uint32_t GetMaxMsgSize() const override;
    std::string GetPortErrorText(const Torva::Port::CPortError&) const override { return "floor"; }

    // Receives every frame the instrument has queued; false when one was refused.
    bool ReceiveAll();

private:
    Emulator::CEmulatedInstrument& m_instrument;
};

// The last answer of each kind the loop waits for.
struct CFloorReplies
{
    std::optional<std::uint32_t> Mode;
    std::optional<Torva::Protocol::Ctrl::CRpyProtocol> Protocols;
    std::optional<Torva::Protocol::IT::CRpyInfo> Memory;
    std::optional<Torva::Protocol::UI::CRpyInfo> Display;
    std::optional<std::uint32_t> AckStatus; // IT or UI acknowledgement
};

class CFloorUpdate
{
public:
    CFloorUpdate(Emulator::CInstrumentConfig config, CUpdateTimeline& timeline);
    ~CFloorUpdate();

    // Runs an update of the container from the version query to the restart into the OS; empty
    // on success, else the step that went wrong.
    std::string Run(std::span<const std::uint8_t> container);

    Emulator::CInstrumentObservation Observe() const { return m_instrument.Observe(); }

private:
    class CCtrlSide;
    class CItSide;
    class CUiSide;

    std::string EnterUpdateMode();
    std::string ClaimDisplay();
    std::string Erase(std::uint32_t sectors);
    std::string SendImage(std::span<const std::uint8_t> container, std::uint32_t address);
    void ShowProgress(int percent);
    void ShowText(const char* text);

    // Writes and sends one message, then takes in whatever the instrument answered; false
    // when the instrument stalled the frame or refused to take a reply.
    bool Exchange(const Torva::Port::CMsgBase& message);
    std::string Acknowledged(const Torva::Port::CMsgBase& request, const char* step);

    CUpdateTimeline& m_timeline;
    Emulator::Test::CManualHost m_host;
    Emulator::CEmulatedInstrument m_instrument;
    CFloorPort m_port;
    CFloorReplies m_replies;
    std::unique_ptr<CCtrlSide> m_ctrl;
    std::unique_ptr<CItSide> m_it;
    std::unique_ptr<CUiSide> m_ui;
    std::vector<std::uint8_t> m_sendBuffer;
    std::uint8_t m_progressStyle = 0;
    bool m_display = false;
};

} // namespace Frelk::Bench
