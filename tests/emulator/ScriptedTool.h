// The tool's side of the conversation, scripted for tests: tool-side Ctrl, IT and UI protocols on
// a port whose sends go straight to the instrument's bulk OUT, replies collected from its bulk
// IN after the host has run what was due. No USB transport in between.
#pragma once

#include "emulator/Instrument.h"
#include "message-core/ctrl/CtrlBase.h"
#include "message-core/it/ITBase.h"
#include "message-core/ui/UIBase.h"
#include "tests/emulator/ManualHost.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Frelk::Emulator::Test
{

class CToolPort final : public Torva::Port::CPortUSBBase
{
public:
    explicit CToolPort(CEmulatedInstrument& instrument) : m_instrument(instrument) {}

    std::int32_t Send(Torva::Port::CProtocolBase* protocol, Torva::CBitStreamO& frame) override;
    std::int32_t SendSync(Torva::Port::CProtocolBase* protocol, Torva::CBitStreamO& frame) override;
    std::uint32_t GetMaxMsgSize() const override { return 49152; }
    std::string GetPortErrorText(const Torva::Port::CPortError&) const override { return "tool port"; }

    // Receives one frame the instrument sent; the port's code is recorded.
    std::int32_t Deliver(const CBytes& frame);

    bool LastSendAccepted = false;
    std::vector<std::int32_t> ReceiveResults;

private:
    CEmulatedInstrument& m_instrument;
};

// Acknowledgements and plain statuses as (message id, status).
using CAckLog = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

struct CToolCtrl final : Torva::Protocol::Ctrl::CCtrlBase
{
    using CCtrlBase::CCtrlBase;
    void OnRpyVersion(const Torva::Protocol::Ctrl::CRpyVersion& reply) override { Versions.push_back(reply); }
    void OnRpyProtocol(const Torva::Protocol::Ctrl::CRpyProtocol& reply) override
    {
        Protocols.push_back(reply);
    }
    void OnRpyVersionSpec(const Torva::Protocol::Ctrl::CRpyVersionSpec& reply) override
    {
        Specs.push_back(reply);
    }

    std::vector<Torva::Protocol::Ctrl::CRpyVersion> Versions;
    std::vector<Torva::Protocol::Ctrl::CRpyProtocol> Protocols;
    std::vector<Torva::Protocol::Ctrl::CRpyVersionSpec> Specs;
};

struct CToolIt final : Torva::Protocol::IT::CITBase
{
    using CITBase::CITBase;
    void OnRpyInfo(const Torva::Protocol::IT::CRpyInfo& reply) override { Infos.push_back(reply); }
    void OnAckErase(const Torva::Protocol::IT::CAckErase& ack) override { Record(ack); }
    void OnAckXfrBegin(const Torva::Protocol::IT::CAckXfrBegin& ack) override { Record(ack); }
    void OnAckXfrData(const Torva::Protocol::IT::CAckXfrData& ack) override { Record(ack); }
    void OnAckXfrEnd(const Torva::Protocol::IT::CAckXfrEnd& ack) override { Record(ack); }
    void Record(const Torva::Protocol::IT::CAckBase& ack) { Acks.emplace_back(ack.GetMsgId(), ack.Status); }

    std::vector<Torva::Protocol::IT::CRpyInfo> Infos;
    CAckLog Acks;
};

struct CToolUi final : Torva::Protocol::UI::CUIBase
{
    using CUIBase::CUIBase;
    void OnRpyInfo(const Torva::Protocol::UI::CRpyInfo& reply) override { Infos.push_back(reply); }
    void OnAckBegin(const Torva::Protocol::UI::CAckBegin& ack) override
    {
        Acks.emplace_back(ack.Id, ack.Status);
    }
    void OnAckEnd(const Torva::Protocol::UI::CAckEnd& ack) override { Acks.emplace_back(ack.Id, ack.Status); }

    std::vector<Torva::Protocol::UI::CRpyInfo> Infos;
    CAckLog Acks;
};

// Where a scripted update stopped, and why.
enum class EUpdateStep
{
    Census,
    VersionQuery,
    RebootToUpdate,
    UpdateModeCheck,
    ProtocolQuery,
    DisplayInfo,
    DisplayBegin,
    Info,
    Erase,
    TransferBegin,
    TransferData,
    TransferEnd,
    DisplayEnd,
    RestartToOs,
    Done,
};

struct CUpdateOutcome
{
    EUpdateStep StoppedAt = EUpdateStep::Census;
    std::string Reason;     // "" when done
    CFirmwareVersion After; // what vendor requests 4 and 5 report at the end
};

class CScriptedTool
{
public:
    CScriptedTool(CEmulatedInstrument& instrument, CManualHost& host, std::uint32_t itVersion = 2);

    // Writes one tool-side message and hands the frame to bulk OUT; false when it was stalled.
    bool Send(const Torva::Port::CMsgBase& message);
    bool SendRaw(std::span<const std::uint8_t> frame);
    // Writes a message into a frame without sending it.
    CBytes Frame(const Torva::Port::CMsgBase& message);
    // Runs what falls due within the limit and hands every frame the instrument sent to the tool.
    void Settle(std::chrono::microseconds limit = std::chrono::hours{1});
    void CollectReplies();

    // Sends an IT frame and takes the status of the acknowledgement with this id, if one came.
    std::optional<std::uint32_t> ItExchange(std::span<const std::uint8_t> frame, std::uint32_t ackId);
    // One request and the status of its reply; nothing when no reply came.
    std::optional<std::uint32_t> Erase(std::uint32_t sector);
    std::optional<std::uint32_t> Begin(std::uint32_t address, std::uint32_t length);
    std::optional<std::uint32_t> Data(std::span<const std::uint8_t> chunk);
    std::optional<std::uint32_t> End(std::uint16_t checksum);
    std::optional<std::uint32_t> QueryMode();
    std::optional<Torva::Protocol::Ctrl::CRpyVersionSpec> QueryVersionSpec(std::uint8_t item);
    std::optional<Torva::Protocol::Ctrl::CRpyProtocol> QueryProtocols();
    std::optional<Torva::Protocol::IT::CRpyInfo> QueryInfo();
    std::optional<std::uint32_t> DisplayInfo();
    std::optional<std::uint32_t> DisplayBegin();
    std::optional<std::uint32_t> DisplayEnd();
    void DisplayText(const std::string& text);
    void DisplayProgress(std::uint8_t value);
    // Sends the reboot request and waits (in virtual time) until the instrument is back.
    void Reboot(std::uint8_t mode);
    std::optional<std::uint16_t> VendorValue(std::uint8_t request);

    // The whole update the tool runs, stopping at the first answer it would not accept.
    CUpdateOutcome RunUpdate(std::span<const std::uint8_t> container);

    CToolPort Port;
    CToolCtrl Ctrl;
    CToolIt It;
    CToolUi Ui;

private:
    std::optional<std::uint32_t> ItRequest(const Torva::Port::CMsgBase& request, std::uint32_t ackId);
    std::optional<std::uint32_t> UiRequest(const Torva::Port::CMsgBase& request, std::uint32_t ackId);
    CUpdateOutcome TransferImage(std::span<const std::uint8_t> container);

    CEmulatedInstrument& m_instrument;
    CManualHost& m_host;
};

} // namespace Frelk::Emulator::Test
