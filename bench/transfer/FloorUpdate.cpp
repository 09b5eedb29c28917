/*
 * Runs one update directly against an emulated instrument on the calling thread. Each step writes
 * a message into a reused buffer, pushes it to bulk OUT through CFloorPort, runs the manual host's
 * pending tasks, and feeds every queued bulk-IN frame back through the port. The port's registered
 * protocol sides store the replies in the shared CFloorReplies. Run orders the steps: version
 * query and reboot into update mode, protocol query (which creates the IT side), display claim,
 * memory info, erase, data transfer and restart. Each step clears the reply it waits for before
 * exchanging, so an answer left over from an earlier step cannot satisfy it.
 */
#include "bench/transfer/FloorUpdate.h"

#include "message-core/ByteSum.h"

#include <algorithm>

namespace Frelk::Bench
{

namespace Ctrl = Torva::Protocol::Ctrl;
namespace IT = Torva::Protocol::IT;
namespace UI = Torva::Protocol::UI;

namespace
{
// Mode values that are compared with version replies and sent in reboot requests.
constexpr std::uint8_t ModeOs = 0;
constexpr std::uint8_t ModeUpdate = 4;
// The gauge as the transfer engine moves it: erasing fills 30 %, sending the other 70 %.
constexpr int ErasedPercent = 30;
// Reported to the timeline, but not to the gauge, once the last sector is erased.
constexpr int ErasedAllPercent = 50;
constexpr int DataPercent = 100 - ErasedPercent;
// Caps the data per frame: the send buffer is the smaller of the port's maximum message size and
// MinFrameSize + 4 + this value.
constexpr std::uint32_t LargestChunk = 65536;

// Scales done/total into span and truncates the result. For example, 1 of 4 sectors with a span of
// 30 gives 7.5, which becomes 7.
int Percent(std::uint64_t done, std::uint64_t total, int span)
{
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * span);
}
} // namespace

std::int32_t CFloorPort::Send(Torva::Port::CProtocolBase*, Torva::CBitStreamO& frame)
{
    // The stream position counts bits, so 96 bits send 12 bytes. The result is 0 when the
    // instrument took the frame, else -1.
    return m_instrument.BulkOut({frame.GetData(), frame.GetPos() / 8}) ? 0 : -1;
}

// Maps Send's result onto 0 for success and 1 for failure.
std::int32_t CFloorPort::SendSync(Torva::Port::CProtocolBase* protocol, Torva::CBitStreamO& frame)
{
    return Send(protocol, frame) == 0 ? 0 : 1;
}

std::uint32_t CFloorPort::GetMaxMsgSize() const
{
    // Takes the size from a default-constructed config, whatever config the instrument was built
    // with.
    return Emulator::CInstrumentConfig{}.MaxMsgSize;
}

// Drains the whole queue even after a refused frame, so the next exchange starts with nothing left
// over. The result is false when any frame was refused.
bool CFloorPort::ReceiveAll()
{
    bool accepted = true;
    while (const auto frame = m_instrument.TakeBulkIn())
    {
        Torva::CBitStreamI stream(frame->data(), static_cast<std::uint32_t>(frame->size() * 8));
        // Receive is called before the && test, so every frame is handed over even once accepted
        // is false.
        accepted = Receive(stream) == Torva::Port::PortOk && accepted;
    }
    return accepted;
}

// Stores the mode from version replies and the whole protocol reply.
class CFloorUpdate::CCtrlSide final : public Ctrl::CCtrlBase
{
public:
    CCtrlSide(Torva::Port::CPortBase* port, CFloorReplies& replies) : CCtrlBase(port), m_replies(replies) {}
    void OnRpyVersion(const Ctrl::CRpyVersion& reply) override { m_replies.Mode = reply.Mode; }
    void OnRpyProtocol(const Ctrl::CRpyProtocol& reply) override { m_replies.Protocols = reply; }

private:
    CFloorReplies& m_replies;
};

// All four IT acknowledgement kinds write the same AckStatus, so only the latest one counts.
class CFloorUpdate::CItSide final : public IT::CITBase
{
public:
    CItSide(Torva::Port::CPortBase* port, std::uint32_t version, CFloorReplies& replies)
        : CITBase(port, version), m_replies(replies)
    {
    }
    void OnRpyInfo(const IT::CRpyInfo& reply) override { m_replies.Memory = reply; }
    void OnAckErase(const IT::CAckErase& ack) override { m_replies.AckStatus = ack.Status; }
    void OnAckXfrBegin(const IT::CAckXfrBegin& ack) override { m_replies.AckStatus = ack.Status; }
    void OnAckXfrData(const IT::CAckXfrData& ack) override { m_replies.AckStatus = ack.Status; }
    void OnAckXfrEnd(const IT::CAckXfrEnd& ack) override { m_replies.AckStatus = ack.Status; }

private:
    CFloorReplies& m_replies;
};

class CFloorUpdate::CUiSide final : public UI::CUIBase
{
public:
    CUiSide(Torva::Port::CPortBase* port, CFloorReplies& replies) : CUIBase(port), m_replies(replies) {}
    void OnRpyInfo(const UI::CRpyInfo& reply) override { m_replies.Display = reply; }
    void OnAckBegin(const UI::CAckBegin& ack) override { m_replies.AckStatus = ack.Status; }
    void OnAckEnd(const UI::CAckEnd& ack) override { m_replies.AckStatus = ack.Status; }

private:
    CFloorReplies& m_replies;
};

// Initialisation follows declaration order: the host comes before the instrument, the instrument
// before the port, and the port before the buffer, which is sized from it. The IT side is created
// later, because it needs the version reported by the protocol query.
CFloorUpdate::CFloorUpdate(Emulator::CInstrumentConfig config, CUpdateTimeline& timeline)
    : m_timeline(timeline), m_instrument(m_host, std::move(config)), m_port(m_instrument),
      m_ctrl(std::make_unique<CCtrlSide>(&m_port, m_replies)),
      m_ui(std::make_unique<CUiSide>(&m_port, m_replies)),
      m_sendBuffer(std::min<std::uint32_t>(m_port.GetMaxMsgSize(),
                                           Torva::Port::CPortUSBBase::MinFrameSize + 4 + LargestChunk))
{
    m_port.Register(m_ctrl.get());
    m_port.Register(m_ui.get());
}

CFloorUpdate::~CFloorUpdate() = default;

bool CFloorUpdate::Exchange(const Torva::Port::CMsgBase& message)
{
    Torva::CBitStreamO stream(m_sendBuffer.data(), static_cast<std::uint32_t>(m_sendBuffer.size() * 8));
    message.Write(stream);
    if (m_port.Send(nullptr, stream) != 0)
    {
        return false;
    }
    // Runs the host's tasks to idle first, so anything they queue on bulk IN is received in this
    // same exchange.
    if (m_host.PendingTasks() != 0)
    {
        m_host.RunUntilIdle();
    }
    return m_port.ReceiveAll();
}

std::string CFloorUpdate::Acknowledged(const Torva::Port::CMsgBase& request, const char* step)
{
    m_replies.AckStatus.reset();
    // An empty AckStatus is unequal to 0, so a missing acknowledgement fails the step just as a
    // nonzero status does.
    if (!Exchange(request) || m_replies.AckStatus != 0u)
    {
        return step;
    }
    return {};
}

std::string CFloorUpdate::Run(std::span<const std::uint8_t> container)
{
    m_timeline.Message(CUpdateTimeline::Pressed);
    std::string failure = EnterUpdateMode();
    if (failure.empty())
    {
        failure = ClaimDisplay();
    }
    if (!failure.empty())
    {
        return failure;
    }
    m_replies.Memory.reset();
    // Requires at least one held area in the first list; only its first area is used.
    if (!Exchange(IT::CQryInfo(m_it.get())) || !m_replies.Memory ||
        m_replies.Memory->Lists[0].HeldAreas() == 0)
    {
        return "memory info";
    }
    const IT::CMemoryArea area = m_replies.Memory->Lists[0].Areas[0];
    // Rounds the sector count up. For example, 10000 bytes with 4096-byte sectors gives (10000 +
    // 4095) / 4096 = 3.
    failure = Erase(static_cast<std::uint32_t>((container.size() + area.SectorSize - 1) / area.SectorSize));
    if (failure.empty())
    {
        failure = SendImage(container, area.StartAddress);
    }
    if (!failure.empty())
    {
        return failure;
    }
    m_timeline.Message(CUpdateTimeline::Restarts);
    Ctrl::CReqReboot restart(m_ctrl.get());
    restart.Mode = ModeOs;
    // The restart succeeds only when the exchange works and the instrument still reports itself
    // attached afterwards.
    if (!Exchange(restart) || !m_instrument.IsAttached())
    {
        return "restart";
    }
    m_timeline.Message(CUpdateTimeline::Confirmed);
    return {};
}

std::string CFloorUpdate::EnterUpdateMode()
{
    m_replies.Mode.reset();
    if (!Exchange(Ctrl::CQryVersion(m_ctrl.get())) || !m_replies.Mode)
    {
        return "version query";
    }
    if (*m_replies.Mode != ModeUpdate)
    {
        Ctrl::CReqReboot reboot(m_ctrl.get());
        reboot.Mode = ModeUpdate;
        m_replies.Mode.reset();
        // After the reboot, the mode must be asked for again; an empty Mode also fails this
        // comparison.
        if (!Exchange(reboot) || !Exchange(Ctrl::CQryVersion(m_ctrl.get())) || m_replies.Mode != ModeUpdate)
        {
            return "reboot into update mode";
        }
    }
    if (!Exchange(Ctrl::CQryProtocol(m_ctrl.get())) || !m_replies.Protocols ||
        !m_replies.Protocols->Supported[IT::CITBase::ProtocolId])
    {
        return "protocol query";
    }
    m_it =
        std::make_unique<CItSide>(&m_port, m_replies.Protocols->Versions[IT::CITBase::ProtocolId], m_replies);
    m_port.Register(m_it.get());
    // The display is used only when the UI protocol is supported at exactly the version this code
    // speaks.
    m_display = m_replies.Protocols->Supported[UI::CUIBase::ProtocolId] &&
                m_replies.Protocols->Versions[UI::CUIBase::ProtocolId] == UI::CUIBase::ProtocolVersion;
    return {};
}

std::string CFloorUpdate::ClaimDisplay()
{
    if (!m_display)
    {
        return {};
    }
    if (!Exchange(UI::CQryInfo(m_ui.get())) || !m_replies.Display)
    {
        return "display info";
    }
    // Style 1 when the first entry's Value1 exceeds 1, else 0; the style is sent with every
    // progress request.
    m_progressStyle = m_replies.Display->Count > 0 && m_replies.Display->Entries[0].Value1 > 1 ? 1 : 0;
    return Acknowledged(UI::CReqBegin(m_ui.get()), "display begin");
}

// Sends one erase request per sector, each acknowledged before the next. With 4 sectors the gauge
// and timeline get 7, 15 and 22, then the timeline alone gets 50. With zero sectors nothing is
// erased, but the text still changes.
std::string CFloorUpdate::Erase(std::uint32_t sectors)
{
    ShowText("Erasing...");
    ShowProgress(0);
    m_timeline.Message(CUpdateTimeline::EraseStarts);
    m_timeline.Progress(0);
    for (std::uint32_t sector = 0; sector < sectors; ++sector)
    {
        IT::CReqErase request(m_it.get());
        request.Sector = sector;
        if (std::string failure = Acknowledged(request, "erase"); !failure.empty())
        {
            return failure;
        }
        // On the last sector the gauge keeps its previous value; SendImage's first progress step
        // moves it to 30.
        if (sector + 1 == sectors)
        {
            m_timeline.Progress(ErasedAllPercent);
            break;
        }
        const int percent = Percent(sector + 1, sectors, ErasedPercent);
        m_timeline.Progress(percent);
        ShowProgress(percent);
    }
    ShowText("Receiving...");
    return {};
}

std::string CFloorUpdate::SendImage(std::span<const std::uint8_t> container, std::uint32_t address)
{
    m_timeline.Message(CUpdateTimeline::SendStarts);
    IT::CReqXfrBegin begin(m_it.get());
    begin.Address = address;
    begin.Length = static_cast<std::uint32_t>(container.size());
    if (std::string failure = Acknowledged(begin, "transfer begin"); !failure.empty())
    {
        return failure;
    }
    // The room a frame needs besides its data is taken off the buffer size.
    const std::size_t chunkSize = m_sendBuffer.size() - Torva::Port::CPortUSBBase::MinFrameSize - 4;
    std::uint16_t sum = 0;
    for (std::size_t sent = 0;;)
    {
        // Progress runs from 30 to 100. Half of the container sent gives 30 + 35 = 65, and the
        // pass with everything sent reports 100 before the loop stops.
        const int percent = ErasedPercent + Percent(sent, container.size(), DataPercent);
        m_timeline.Progress(percent);
        ShowProgress(percent);
        if (sent == container.size())
        {
            break;
        }
        IT::CReqXfrData data(m_it.get());
        data.Length = static_cast<std::uint32_t>(std::min(chunkSize, container.size() - sent));
        data.Data = container.data() + sent;
        // The previous sum is passed back in, so the checksum covers all chunks in order.
        sum = Torva::ByteSum16(data.Data, data.Length, sum);
        sent += data.Length;
        if (std::string failure = Acknowledged(data, "transfer data"); !failure.empty())
        {
            return failure;
        }
    }
    IT::CReqXfrEnd end(m_it.get());
    end.Checksum = sum;
    if (std::string failure = Acknowledged(end, "transfer end"); !failure.empty())
    {
        return failure;
    }
    // The display is released only when it was claimed.
    return m_display ? Acknowledged(UI::CReqEnd(m_ui.get()), "display end") : std::string();
}

// The exchange result is ignored, so a failing gauge never stops the update.
void CFloorUpdate::ShowProgress(int percent)
{
    if (m_display)
    {
        UI::CReqProgress request(m_ui.get());
        request.Param1 = m_progressStyle;
        request.Value = static_cast<std::uint8_t>(percent);
        Exchange(request);
    }
}

// Shows text only when one of at most the first 8 entries, whatever Count says, has Value0 0. Its
// exchange result is ignored too.
void CFloorUpdate::ShowText(const char* text)
{
    if (m_display && m_replies.Display &&
        std::any_of(m_replies.Display->Entries.begin(),
                    m_replies.Display->Entries.begin() + std::min<std::uint32_t>(m_replies.Display->Count, 8),
                    [](const UI::CInfoEntry& entry) { return entry.Value0 == 0; }))
    {
        UI::CReqText request(m_ui.get());
        request.SetText(text);
        Exchange(request);
    }
}

} // namespace Frelk::Bench
