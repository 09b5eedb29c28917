/*
 * Plays the update tool against the emulated instrument. Ctrl, IT and UI messages are framed into
 * bytes and pushed through BulkOut. Settle then runs the host's due tasks and hands each bulk-in
 * frame to the port's Receive, where the registered protocol objects log replies and
 * acknowledgements. Each query or request method sends, settles and takes its answer from those
 * logs. RunUpdate chains them into the whole update: census, switch to mode 4, erase, transfer and
 * restart.
 */
#include "tests/emulator/ScriptedTool.h"

#include "message-core/ByteSum.h"

#include <algorithm>
#include <array>

namespace Frelk::Emulator::Test
{

using namespace Torva::Protocol;

namespace
{
// At 22 bytes of overhead per frame, a data request carries at most 49152 - 22 = 49130 bytes.
constexpr std::uint32_t FrameOverhead = 16 + 4 + 2; // header, data length field, CRC
constexpr std::uint32_t LargestFrame = 49152;

std::string StatusReason(std::uint32_t status)
{
    return "status " + std::to_string(status);
}
} // namespace

std::int32_t CToolPort::Send(Torva::Port::CProtocolBase*, Torva::CBitStreamO& frame)
{
    // GetPos counts bits, so dividing by 8 gives the frame length in bytes. The BulkOut result is
    // kept in LastSendAccepted and mapped to 0 or -1.
    LastSendAccepted = m_instrument.BulkOut({frame.GetData(), frame.GetPos() / 8});
    return LastSendAccepted ? 0 : -1;
}

std::int32_t CToolPort::SendSync(Torva::Port::CProtocolBase* protocol, Torva::CBitStreamO& frame)
{
    // Answers 0 when the frame was accepted and 1 otherwise.
    return Send(protocol, frame) == 0 ? 0 : 1;
}

std::int32_t CToolPort::Deliver(const CBytes& frame)
{
    // The input stream is sized in bits; each Receive result is logged in order.
    Torva::CBitStreamI stream(frame.data(), static_cast<std::uint32_t>(frame.size() * 8));
    const std::int32_t result = Receive(stream);
    ReceiveResults.push_back(result);
    return result;
}

CScriptedTool::CScriptedTool(CEmulatedInstrument& instrument, CManualHost& host, std::uint32_t itVersion)
    : Port(instrument), Ctrl(&Port), It(&Port, itVersion), Ui(&Port), m_instrument(instrument), m_host(host)
{
    // Registers the three protocol objects with the port, which Deliver hands received frames to.
    Port.Register(&Ctrl);
    Port.Register(&It);
    Port.Register(&Ui);
}

CBytes CScriptedTool::Frame(const Torva::Port::CMsgBase& message)
{
    // Writes into a buffer of the largest frame size, then shrinks it to the byte count Write
    // returns.
    CBytes buffer(LargestFrame);
    Torva::CBitStreamO stream(buffer.data(), LargestFrame * 8);
    buffer.resize(message.Write(stream));
    return buffer;
}

bool CScriptedTool::Send(const Torva::Port::CMsgBase& message)
{
    return SendRaw(Frame(message));
}

bool CScriptedTool::SendRaw(std::span<const std::uint8_t> frame)
{
    return m_instrument.BulkOut(frame);
}

void CScriptedTool::Settle(std::chrono::microseconds limit)
{
    // Tasks run first, so the replies they queue are on the bulk-in pipe by the time they are
    // collected.
    m_host.RunUntilIdle(limit);
    CollectReplies();
}

void CScriptedTool::CollectReplies()
{
    // Drains every queued bulk-in frame, not just one.
    while (const auto frame = m_instrument.TakeBulkIn())
    {
        Port.Deliver(*frame);
    }
}

// Returns the newest reply and clears the whole log, so an older reply cannot answer a later
// query; gives nullopt when nothing arrived.
template <class TReply> std::optional<TReply> TakeLast(std::vector<TReply>& replies)
{
    if (replies.empty())
    {
        return std::nullopt;
    }
    TReply last = replies.back();
    replies.clear();
    return last;
}

// Removes and returns only the first acknowledgement with the given id, leaving others for later;
// gives nullopt when none arrived, for example because the instrument refused the frame.
std::optional<std::uint32_t> TakeStatus(CAckLog& acks, std::uint32_t ackId)
{
    const auto ack =
        std::find_if(acks.begin(), acks.end(), [&](const auto& entry) { return entry.first == ackId; });
    if (ack == acks.end())
    {
        return std::nullopt;
    }
    const std::uint32_t status = ack->second;
    acks.erase(ack);
    return status;
}

std::optional<std::uint32_t> CScriptedTool::ItExchange(std::span<const std::uint8_t> frame,
                                                       std::uint32_t ackId)
{
    // The send result is not checked; a refused frame shows up as a missing acknowledgement.
    SendRaw(frame);
    Settle();
    return TakeStatus(It.Acks, ackId);
}

std::optional<std::uint32_t> CScriptedTool::ItRequest(const Torva::Port::CMsgBase& request,
                                                      std::uint32_t ackId)
{
    return ItExchange(Frame(request), ackId);
}

std::optional<std::uint32_t> CScriptedTool::UiRequest(const Torva::Port::CMsgBase& request,
                                                      std::uint32_t ackId)
{
    Send(request);
    Settle();
    return TakeStatus(Ui.Acks, ackId);
}

std::optional<std::uint32_t> CScriptedTool::Erase(std::uint32_t sector)
{
    IT::CReqErase request(&It);
    request.Sector = sector;
    return ItRequest(request, IT::CAckErase::Id);
}

std::optional<std::uint32_t> CScriptedTool::Begin(std::uint32_t address, std::uint32_t length)
{
    IT::CReqXfrBegin request(&It);
    request.Address = address;
    request.Length = length;
    return ItRequest(request, IT::CAckXfrBegin::Id);
}

std::optional<std::uint32_t> CScriptedTool::Data(std::span<const std::uint8_t> chunk)
{
    IT::CReqXfrData request(&It);
    request.Length = static_cast<std::uint32_t>(chunk.size());
    // Data points at the caller's bytes, and the frame is built from them inside ItRequest while
    // the span is still valid.
    request.Data = chunk.data();
    return ItRequest(request, IT::CAckXfrData::Id);
}

std::optional<std::uint32_t> CScriptedTool::End(std::uint16_t checksum)
{
    IT::CReqXfrEnd request(&It);
    request.Checksum = checksum;
    return ItRequest(request, IT::CAckXfrEnd::Id);
}

std::optional<std::uint32_t> CScriptedTool::QueryMode()
{
    Send(Ctrl::CQryVersion(&Ctrl));
    Settle();
    const auto reply = TakeLast(Ctrl.Versions);
    // Only the Mode field of the newest version reply is returned.
    return reply ? std::optional(reply->Mode) : std::nullopt;
}

std::optional<Ctrl::CRpyVersionSpec> CScriptedTool::QueryVersionSpec(std::uint8_t item)
{
    Ctrl::CQryVersionSpec query(&Ctrl);
    query.Item = item;
    Send(query);
    Settle();
    return TakeLast(Ctrl.Specs);
}

std::optional<Ctrl::CRpyProtocol> CScriptedTool::QueryProtocols()
{
    Send(Ctrl::CQryProtocol(&Ctrl));
    Settle();
    return TakeLast(Ctrl.Protocols);
}

std::optional<IT::CRpyInfo> CScriptedTool::QueryInfo()
{
    Send(IT::CQryInfo(&It));
    Settle();
    return TakeLast(It.Infos);
}

std::optional<std::uint32_t> CScriptedTool::DisplayInfo()
{
    Send(UI::CQryInfo(&Ui));
    Settle();
    const auto reply = TakeLast(Ui.Infos);
    return reply ? std::optional(reply->Status) : std::nullopt;
}

std::optional<std::uint32_t> CScriptedTool::DisplayBegin()
{
    return UiRequest(UI::CReqBegin(&Ui), UI::CAckBegin::Id);
}

std::optional<std::uint32_t> CScriptedTool::DisplayEnd()
{
    return UiRequest(UI::CReqEnd(&Ui), UI::CAckEnd::Id);
}

void CScriptedTool::DisplayText(const std::string& text)
{
    UI::CReqText request(&Ui);
    request.SetText(text);
    Send(request);
    Settle();
}

void CScriptedTool::DisplayProgress(std::uint8_t value)
{
    UI::CReqProgress request(&Ui);
    request.Value = value;
    Send(request);
    Settle();
}

void CScriptedTool::Reboot(std::uint8_t mode)
{
    Ctrl::CReqReboot request(&Ctrl);
    request.Mode = mode;
    Send(request);
    Settle();
}

std::optional<std::uint16_t> CScriptedTool::VendorValue(std::uint8_t request)
{
    // A two-byte vendor device-to-host request, read low byte first. A stall or a shorter answer
    // gives nullopt.
    const auto answer = m_instrument.ControlIn({0xC0, request, 0, 0, 2});
    if (!answer || answer->size() != 2)
    {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>((*answer)[0] | (*answer)[1] << 8);
}

CUpdateOutcome CScriptedTool::RunUpdate(std::span<const std::uint8_t> container)
{
    // If any version-spec item gets no reply, the update stops at the census step.
    for (std::uint8_t item : {0, 5, 4, 1})
    {
        if (!QueryVersionSpec(item))
        {
            return {EUpdateStep::Census, "no reply", {}};
        }
    }
    auto mode = QueryMode();
    if (!mode)
    {
        return {EUpdateStep::VersionQuery, "no reply", {}};
    }
    // Outside mode 4, the tool reboots into mode 4. The instrument must then be attached again
    // after Settle and report mode 4; comparing the optional with 4u also fails when there was no
    // reply.
    if (*mode != 4)
    {
        Reboot(4);
        if (!m_instrument.IsAttached())
        {
            return {EUpdateStep::RebootToUpdate, "stayed away", {}};
        }
        mode = QueryMode();
        if (mode != 4u)
        {
            return {EUpdateStep::UpdateModeCheck, mode ? "mode " + std::to_string(*mode) : "no reply", {}};
        }
    }
    return TransferImage(container);
}

CUpdateOutcome CScriptedTool::TransferImage(std::span<const std::uint8_t> container)
{
    const auto protocols = QueryProtocols();
    if (!protocols)
    {
        return {EUpdateStep::ProtocolQuery, "no reply", {}};
    }
    // Supported and Versions are indexed by protocol id; without IT nothing can be flashed.
    if (!protocols->Supported[IT::CITBase::ProtocolId])
    {
        return {EUpdateStep::ProtocolQuery, "no IT", {}};
    }
    bool display =
        protocols->Supported[UI::CUIBase::ProtocolId] && protocols->Versions[UI::CUIBase::ProtocolId] == 1;
    if (display)
    {
        const auto described = DisplayInfo();
        if (!described)
        {
            return {EUpdateStep::DisplayInfo, "no reply", {}};
        }
        // A refused display description is no reason to stop; the display is then left alone.
        display = *described == 0;
        if (display && !DisplayBegin())
        {
            return {EUpdateStep::DisplayBegin, "no reply", {}};
        }
    }
    if (display)
    {
        DisplayText("Erasing...");
    }
    const auto info = QueryInfo();
    if (!info || info->Lists[0].Count == 0)
    {
        return {EUpdateStep::Info, info ? "no area" : "no reply", {}};
    }
    const IT::CMemoryArea& area = info->Lists[0].Areas[0];
    // The image length is rounded up to whole sectors, so 300 bytes in 256-byte sectors need 2.
    // Needing more sectors than the first area has means the image does not fit.
    const std::uint32_t sectors =
        static_cast<std::uint32_t>((container.size() + area.SectorSize - 1) / area.SectorSize);
    if (sectors > area.SectorCount)
    {
        return {EUpdateStep::Info, "too big", {}};
    }
    // Sectors are numbered from 0 within the area. Comparing the optional status with 0u fails
    // both when there is no reply and when the status is nonzero.
    for (std::uint32_t sector = 0; sector < sectors; ++sector)
    {
        const auto status = Erase(sector);
        if (status != 0u)
        {
            return {EUpdateStep::Erase, status ? StatusReason(*status) : "no reply", {}};
        }
        if (display)
        {
            // Erase progress climbs from 0 toward 30; with 2 sectors it shows 0, then 15.
            DisplayProgress(static_cast<std::uint8_t>(sector * 30 / sectors));
        }
    }
    // The whole image is announced as one transfer starting at the area's first address.
    const auto begun = Begin(area.StartAddress, static_cast<std::uint32_t>(container.size()));
    if (begun != 0u)
    {
        return {EUpdateStep::TransferBegin, begun ? StatusReason(*begun) : "no reply", {}};
    }
    std::uint16_t sum = 0;
    for (std::size_t sent = 0; sent < container.size();)
    {
        // Each chunk is at most 49130 bytes; the last one takes whatever is left.
        const auto chunk = container.subspan(
            sent, std::min<std::size_t>(LargestFrame - FrameOverhead, container.size() - sent));
        const auto status = Data(chunk);
        if (status != 0u)
        {
            return {EUpdateStep::TransferData, status ? StatusReason(*status) : "no reply", {}};
        }
        // The 16-bit sum is carried from chunk to chunk as the seed, so End receives the sum of
        // the whole image.
        sum = Torva::ByteSum16(chunk.data(), chunk.size(), sum);
        sent += chunk.size();
    }
    const auto ended = End(sum);
    if (ended != 0u)
    {
        return {EUpdateStep::TransferEnd, ended ? StatusReason(*ended) : "no reply", {}};
    }
    if (display && !DisplayEnd())
    {
        return {EUpdateStep::DisplayEnd, "no reply", {}};
    }
    // Reboot(0) ends the update; after it the instrument must be attached again.
    Reboot(0);
    if (!m_instrument.IsAttached())
    {
        return {EUpdateStep::RestartToOs, "stayed away", {}};
    }
    // The outcome carries vendor values 4 and 5, with 0xFFFF for any that gets no answer.
    return {EUpdateStep::Done, "", {VendorValue(4).value_or(0xFFFF), VendorValue(5).value_or(0xFFFF)}};
}

} // namespace Frelk::Emulator::Test
