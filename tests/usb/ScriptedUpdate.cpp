/*
 * Runs the tool side of an update as a state machine driven by the port's callbacks. Each Request
 * writes a message into the buffer sized on open, sets the step it expects next, starts the reply
 * timer and sends. Ctrl replies walk through census, version query, reboot and protocol query.
 * CItSide is created and registered only once the protocol query offers image transfer; it
 * forwards IT replies and acknowledgements to OnInfo and OnAck, which drive erase, transfer begin,
 * data chunks and transfer end. Any wrong step, nonzero status, port error, timeout or failed send
 * goes through Fail.
 */
#include "tests/usb/ScriptedUpdate.h"

#include "message-core/ByteSum.h"

#include <algorithm>
#include <array>

namespace Orvel::USB::Test
{

namespace Ctrl = Torva::Protocol::Ctrl;
namespace IT = Torva::Protocol::IT;
using namespace std::chrono_literals;

namespace
{

// m_censusAnswers indexes the item to ask next, so the census walks this array in order.
constexpr std::array<std::uint8_t, 4> CensusItems = {0, 5, 4, 1}; // OS, Boot, Update, TP
constexpr std::uint8_t UpdateMode = 4;
// Index into the protocol reply's Supported and Versions arrays for image transfer.
constexpr std::int32_t ItProtocolId = 2;
// Header, the data message's length field and the CRC.
constexpr std::size_t DataFrameOverhead = 16 + 4 + 2;

} // namespace

// Overrides only the IT callbacks the script uses and hands them on; the friend declaration gives
// it access to the private OnInfo and OnAck.
class CScriptedUpdate::CItSide : public IT::CITBase
{
public:
    CItSide(CScriptedUpdate& script, Torva::Port::CPortBase* port, std::uint32_t version)
        : CITBase(port, version), m_script(script)
    {
    }

private:
    void OnRpyInfo(const IT::CRpyInfo& reply) override { m_script.OnInfo(reply); }
    void OnAckErase(const IT::CAckErase& ack) override { m_script.OnAck(ack.GetMsgId(), ack.Status); }
    void OnAckXfrBegin(const IT::CAckXfrBegin& ack) override { m_script.OnAck(ack.GetMsgId(), ack.Status); }
    void OnAckXfrData(const IT::CAckXfrData& ack) override { m_script.OnAck(ack.GetMsgId(), ack.Status); }
    void OnAckXfrEnd(const IT::CAckXfrEnd& ack) override { m_script.OnAck(ack.GetMsgId(), ack.Status); }

    CScriptedUpdate& m_script;
};

CScriptedUpdate::CScriptedUpdate(Orvel::Port::CPortUSB& port, std::vector<std::uint8_t> image)
    : CCtrlBase(&port), CTimeoutHandler(5000ms), m_port(port), m_image(std::move(image))
{
    // Registering at once means that OnPortOpened can come for a device that is already open.
    m_port.Register(this);
}

CScriptedUpdate::~CScriptedUpdate()
{
    // The IT side exists only if the protocol query created it, so it is unregistered only then.
    m_port.Unregister(this);
    if (m_it)
    {
        m_port.Unregister(m_it.get());
    }
}

void CScriptedUpdate::OnPortOpened()
{
    // The buffer is resized on each open, the one after the reboot included, to the device's
    // maximum message size; SendChunk works out its room from this size.
    m_sendBuffer.assign(m_port.GetMaxMsgSize(), 0);
    if (m_step == EStep::WaitingForDevice)
    {
        m_step = EStep::Census;
        AskCensus();
    }
    else if (m_step == EStep::Rebooting)
    {
        // After the reboot the version is asked again, and OnRpyVersion must now see update mode.
        Request(*this, Ctrl::CQryVersion(this), EStep::UpdateModeCheck);
    }
}

// Leaving the bus is what the reboot request asks for; anywhere else it ends the script.
void CScriptedUpdate::OnPortClosed()
{
    if (m_step != EStep::Rebooting && m_step != EStep::Done && m_step != EStep::Failed)
    {
        Fail("port closed");
    }
}

void CScriptedUpdate::OnError(const Torva::Port::CPortError& error)
{
    Fail("port error " + std::to_string(error.Code));
}

void CScriptedUpdate::AskCensus()
{
    Ctrl::CQryVersionSpec query(this);
    query.Item = CensusItems[m_censusAnswers];
    Request(*this, query, EStep::Census);
}

void CScriptedUpdate::OnRpyVersionSpec(const Ctrl::CRpyVersionSpec&)
{
    if (m_step != EStep::Census)
    {
        return Fail("unexpected version spec");
    }
    // After the fourth answer m_censusAnswers is 4, equal to the item count, so the version query
    // follows.
    if (++m_censusAnswers < CensusItems.size())
    {
        return AskCensus();
    }
    Request(*this, Ctrl::CQryVersion(this), EStep::VersionQuery);
}

void CScriptedUpdate::OnRpyVersion(const Ctrl::CRpyVersion& reply)
{
    // The step is not checked on this path: a device already in update mode skips the reboot.
    if (reply.Mode == UpdateMode)
    {
        return Request(*this, Ctrl::CQryProtocol(this), EStep::ProtocolQuery);
    }
    if (m_step != EStep::VersionQuery)
    {
        return Fail("not in update mode after the reboot");
    }
    Ctrl::CReqReboot reboot(this);
    reboot.Mode = UpdateMode;
    // The step becomes Rebooting before the send, so the close that follows is accepted by
    // OnPortClosed.
    Request(*this, reboot, EStep::Rebooting);
    Stop(); // the reboot is not answered
}

void CScriptedUpdate::OnRpyProtocol(const Ctrl::CRpyProtocol& reply)
{
    if (m_step != EStep::ProtocolQuery || !reply.Supported[ItProtocolId])
    {
        return Fail("image transfer not offered");
    }
    // Built only here, with the IT version the instrument reports, and registered so that its
    // replies reach the script.
    m_it = std::make_unique<CItSide>(*this, &m_port, reply.Versions[ItProtocolId]);
    m_port.Register(m_it.get());
    Request(*m_it, IT::CQryInfo(m_it.get()), EStep::Info);
}

void CScriptedUpdate::OnInfo(const IT::CRpyInfo& reply)
{
    const IT::CMemoryList& flash = reply.Lists[0];
    if (m_step != EStep::Info || flash.HeldAreas() == 0 || flash.Areas[0].SectorSize == 0)
    {
        return Fail("no flash area");
    }
    m_areaStart = flash.Areas[0].StartAddress;
    std::uint32_t sectorSize = flash.Areas[0].SectorSize;
    // Rounds up: a 10000-byte image with 4096-byte sectors needs (10000 + 4095) / 4096 = 3
    // sectors. A zero sector size was rejected above.
    m_sectorsToErase = (m_image.size() + sectorSize - 1) / sectorSize;
    SendErase();
}

void CScriptedUpdate::SendErase()
{
    IT::CReqErase erase(m_it.get());
    // Sectors are erased one request at a time, numbered from 0; m_erased counts the acknowledged
    // ones.
    erase.Sector = static_cast<std::uint32_t>(m_erased);
    Request(*m_it, erase, EStep::Erase);
}

void CScriptedUpdate::SendChunk()
{
    // With a 512-byte buffer each chunk carries up to 512 - 22 = 490 bytes, and the last chunk
    // carries whatever is left. Data points into m_image and is not copied.
    std::size_t room = m_sendBuffer.size() - DataFrameOverhead;
    std::size_t length = std::min(room, m_image.size() - m_offset);
    IT::CReqXfrData data(m_it.get());
    data.Length = static_cast<std::uint32_t>(length);
    data.Data = m_image.data() + m_offset;
    m_offset += length;
    ++m_chunksSent;
    Request(*m_it, data, EStep::TransferData);
}

void CScriptedUpdate::OnAck(std::uint32_t ackId, std::uint32_t status)
{
    // Any nonzero status fails the script, whatever the step.
    if (status != 0)
    {
        return Fail("status " + std::to_string(status) + " for acknowledgement " + std::to_string(ackId));
    }
    if (m_step == EStep::Erase && ackId == IT::CAckErase::Id)
    {
        // Each erase acknowledgement moves on to the next sector. Once all are erased, the
        // transfer begins at the area's start with the whole image length.
        if (++m_erased < m_sectorsToErase)
        {
            return SendErase();
        }
        IT::CReqXfrBegin begin(m_it.get());
        begin.Address = m_areaStart;
        begin.Length = static_cast<std::uint32_t>(m_image.size());
        return Request(*m_it, begin, EStep::TransferBegin);
    }
    // The begin acknowledgement and every data acknowledgement both lead to the next chunk. When
    // m_offset reaches the image size, the end request carries ByteSum16 of the whole image.
    if ((m_step == EStep::TransferBegin && ackId == IT::CAckXfrBegin::Id) ||
        (m_step == EStep::TransferData && ackId == IT::CAckXfrData::Id))
    {
        if (m_offset < m_image.size())
        {
            return SendChunk();
        }
        IT::CReqXfrEnd end(m_it.get());
        end.Checksum = Torva::ByteSum16(m_image.data(), m_image.size());
        return Request(*m_it, end, EStep::TransferEnd);
    }
    if (m_step == EStep::TransferEnd && ackId == IT::CAckXfrEnd::Id)
    {
        Stop();
        m_step = EStep::Done;
        return;
    }
    // An acknowledgement that does not fit the current step, such as a stray erase acknowledgement
    // during the transfer, ends the script.
    Fail("unexpected acknowledgement " + std::to_string(ackId));
}

void CScriptedUpdate::Request(Torva::Port::CProtocolBase& protocol, const Torva::Port::CMsgBase& message,
                              EStep next)
{
    // The stream's capacity is given in bits, hence the factor of 8.
    Torva::CBitStreamO stream(m_sendBuffer.data(), static_cast<std::uint32_t>(m_sendBuffer.size() * 8));
    message.Write(stream);
    // The step is set before the send, so a failing Send is recorded with the step it was
    // entering.
    m_step = next;
    StartReply();
    if (protocol.Send(stream) < 0)
    {
        Fail("send failed");
    }
}

void CScriptedUpdate::OnTimeout()
{
    Fail("no reply");
}

void CScriptedUpdate::Fail(const std::string& reason)
{
    // Only the first reason is kept; a later failure, such as a close after an error, returns
    // here. The step's integer value is appended to the reason.
    if (m_step == EStep::Failed)
    {
        return;
    }
    Stop();
    m_failure = reason + " (step " + std::to_string(static_cast<int>(m_step)) + ")";
    m_step = EStep::Failed;
}

} // namespace Orvel::USB::Test
