#include "engine/ITProtocol.h"

#include "engine/NextStep.h"
#include "external/log/DiagnosticLog.h"
#include "external/orvel/protocol/ui/UIProtocol.h"
#include "message-core/ByteSum.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

using namespace Torva::Protocol::IT;
using Orvel::Protocol::UI::CUIProtocol;

namespace
{

const char* StateName(CITProtocol::EState state)
{
    switch (state)
    {
    case CITProtocol::Created:
        return "Created";
    case CITProtocol::Done:
        return "Done";
    case CITProtocol::Failed:
        return "Failed";
    case CITProtocol::WaitDisplay:
        return "WaitDisplay";
    case CITProtocol::ShowDataProgress:
        return "ShowDataProgress";
    case CITProtocol::ShowErasingText:
        return "ShowErasingText";
    case CITProtocol::ShowEraseStart:
        return "ShowEraseStart";
    case CITProtocol::ShowEraseProgress:
        return "ShowEraseProgress";
    case CITProtocol::ShowReceivingText:
        return "ShowReceivingText";
    case CITProtocol::WaitInfo:
        return "WaitInfo";
    case CITProtocol::WaitErase:
        return "WaitErase";
    case CITProtocol::WaitXfrBegin:
        return "WaitXfrBegin";
    case CITProtocol::WaitXfrData:
        return "WaitXfrData";
    case CITProtocol::WaitXfrEnd:
        return "WaitXfrEnd";
    }
    return "?";
}

// Erasing fills the gauge up to here; the data transfer fills it from here to 100.
constexpr int ErasedPercent = 30;
constexpr int ErasedAllPercent = 50;
constexpr int DataPercent = 100 - ErasedPercent;
// The instrument settles after its last erase before the transfer begins.
constexpr std::chrono::milliseconds SettleAfterErase{50};

std::uint32_t ChunkSizeFor(std::uint32_t sendBufferSize, const Torva::Port::CPortBase& port)
{
    const std::uint32_t overhead =
        port.GetHeaderSize() + CITProtocol::LengthFieldSize + port.GetTrailerSize();
    return sendBufferSize > overhead ? std::min(sendBufferSize - overhead, CITProtocol::LargestChunk) : 0;
}

// done of total, scaled to span and truncated; a total of 0 counts as complete.
int Percent(std::uint32_t done, std::uint32_t total, int span)
{
    return total == 0 ? span : static_cast<int>(static_cast<double>(done) / total * span);
}

} // namespace

CITProtocol::CITProtocol(Torva::Port::CPortBase* port, IITFinish* finish, IProgress* progress,
                         std::uint8_t* sendBuffer, std::uint32_t sendBufferSize, bool useDisplay,
                         std::uint32_t itVersion, std::chrono::milliseconds replyTimeout)
    : CITBase(port, itVersion), CTimeoutHandler(replyTimeout), m_finish(finish), m_progress(progress),
      m_sendBuffer(sendBuffer), m_sendBufferSize(sendBufferSize),
      m_chunkSize(ChunkSizeFor(sendBufferSize, *port)), m_useDisplay(useDisplay)
{
}

CITProtocol::~CITProtocol()
{
    GetPort()->Unregister(this);
}

bool CITProtocol::StartWholeImage(const std::uint8_t* data, std::uint32_t size)
{
    m_success = false;
    m_settled = false;
    m_displayHasText = false;
    m_image = data;
    m_imageSize = size;
    if (m_chunkSize == 0)
    {
        Fail("ERROR: Instrument accepts messages too small for a transfer.");
        return true;
    }
    if (!m_useDisplay)
    {
        RequestInfo();
        return true;
    }
    EnterState(WaitDisplay);
    // The old client unregisters protocol 6 when it goes, so it must go before the new one registers.
    m_display.reset();
    m_display = std::make_unique<CUIProtocol>(GetPort(), this, GetReplyTimeout());
    m_display->QueryInfo();
    return true;
}

template <class TRequest> void CITProtocol::SendRequest(const TRequest& request, EState next)
{
    Torva::CBitStreamO stream(m_sendBuffer, m_sendBufferSize * 8);
    request.Write(stream);
    EnterState(next);
    StartReply();
    Send(stream);
}

void CITProtocol::RequestInfo()
{
    SendRequest(CQryInfo(this), WaitInfo);
}

// ---- display ------------------------------------------------------------------------------

void CITProtocol::OnInfoRecevied(bool /*failed*/, unsigned count,
                                 const Torva::Protocol::UI::CInfoEntry* entries)
{
    // An entry whose first value is 0 is a text line. A refused reply carries no entries.
    m_displayHasText =
        std::any_of(entries, entries + count, [](const auto& entry) { return entry.Value0 == 0; });
    if (!IsExpected(WaitDisplay, "OnInfoRecevied"))
    {
        return;
    }
    // A client that cannot claim the display (it is not idle) is left behind; the update goes on.
    if (m_display->Begin() != CUIProtocol::Sent)
    {
        AfterUIBegin(false);
    }
}

void CITProtocol::AfterUIBegin(bool /*failed*/)
{
    if (IsExpected(WaitDisplay, "AfterUIBegin"))
    {
        RequestInfo();
    }
}

void CITProtocol::AfterUIEnd(bool /*failed*/)
{
    Report(m_success);
}

// Every change goes to the diagnostic log; staying in a state (a chunk after a chunk) is not a
// change, so the transfer writes a few lines, not one per chunk.
void CITProtocol::EnterState(EState next)
{
    if (next != m_state)
    {
        Frelk::Log::ProgramLog().WriteFormatted("image transfer: state %s -> %s", StateName(m_state),
                                                StateName(next));
    }
    m_state = next;
}

void CITProtocol::ShowText(EState state, const wxString& text)
{
    EnterState(state);
    m_display->SendText(text);
}

void CITProtocol::ShowProgress(EState state, int percent)
{
    EnterState(state);
    m_display->SendProgress(static_cast<std::uint8_t>(percent));
}

// ---- memory layout and erasing --------------------------------------------------------------

void CITProtocol::OnRpyInfo(const CRpyInfo& reply)
{
    Stop();
    if (!IsExpected(WaitInfo, "CRpyInfo message") || !PlanErase(reply))
    {
        return;
    }
    if (m_useDisplay)
    {
        if (m_displayHasText)
        {
            ShowText(ShowErasingText, "Erasing...");
        }
        ShowProgress(ShowEraseStart, 0);
    }
    StartErase();
}

bool CITProtocol::PlanErase(const CRpyInfo& reply)
{
    const CMemoryList& flash = reply.Lists[0];
    if (flash.HeldAreas() == 0 || flash.Areas[0].SectorSize == 0)
    {
        Fail("ERROR: Instrument reports an unusable memory layout.");
        return false;
    }
    const CMemoryArea& area = flash.Areas[0];
    m_startAddress = area.StartAddress;
    m_sectorsNeeded =
        static_cast<std::uint32_t>(std::ceil(static_cast<double>(m_imageSize) / area.SectorSize));
    m_sectorsErased = 0;
    if (m_sectorsNeeded > area.SectorCount)
    {
        const std::uint32_t memoryBytes = area.SectorCount * area.SectorSize; // wraps like the instrument's
        FailOnStatus(wxString::Format("Error: File is too big! Memory is only %u KB.", memoryBytes / 1024));
        return false;
    }
    return true;
}

void CITProtocol::StartErase()
{
    m_progress->ShowMessage("Freeing space for update...");
    m_progress->SetProgress(0);
    SendNextErase();
}

void CITProtocol::SendNextErase()
{
    CReqErase request(this);
    request.List = 0;
    request.Area = 0;
    request.Sector = m_sectorsErased;
    SendRequest(request, WaitErase);
}

void CITProtocol::OnAckErase(const CAckErase& ack)
{
    Stop();
    if (!IsExpected(WaitErase, "CAckErase message"))
    {
        return;
    }
    if (ack.Status != 0)
    {
        FailOnStatus(wxString::Format("Erase sector %u failed", m_sectorsErased));
        return;
    }
    ++m_sectorsErased;
    if (m_sectorsErased >= m_sectorsNeeded)
    {
        AfterErase();
        return;
    }
    const int percent = Percent(m_sectorsErased, m_sectorsNeeded, ErasedPercent);
    m_progress->SetProgress(percent);
    if (m_useDisplay)
    {
        ShowProgress(ShowEraseProgress, percent);
    }
    SendNextErase();
}

void CITProtocol::AfterErase()
{
    m_progress->SetProgress(ErasedAllPercent);
    std::this_thread::sleep_for(SettleAfterErase);
    if (m_useDisplay && m_displayHasText)
    {
        ShowText(ShowReceivingText, "Receiving...");
    }
    StartTransfer();
}

// ---- data transfer ------------------------------------------------------------------------

void CITProtocol::StartTransfer()
{
    m_progress->ShowMessage("Sending update...");
    m_success = false;
    m_sum = 0;
    m_remaining = m_imageSize;
    m_sent = 0;
    CReqXfrBegin request(this);
    request.List = 0;
    request.Area = 0;
    request.Address = m_startAddress;
    request.Length = m_imageSize;
    SendRequest(request, WaitXfrBegin);
}

void CITProtocol::OnAckXfrBegin(const CAckXfrBegin& ack)
{
    Stop();
    if (!IsExpected(WaitXfrBegin, "CAckXfrBegin message"))
    {
        return;
    }
    if (ack.Status != 0)
    {
        Fail("ERROR: Unable to initiate data transfer.");
        return;
    }
    EnterState(WaitXfrData);
    ReportDataProgress();
}

void CITProtocol::OnAckXfrData(const CAckXfrData& ack)
{
    Stop();
    if (!IsExpected(WaitXfrData, "CAckXfrData message"))
    {
        return;
    }
    if (ack.Status != 0)
    {
        Fail("ERROR: Instrument refused the update data.");
        return;
    }
    ReportDataProgress();
}

// Runs once the transfer has begun and after every acknowledged chunk: 30 before the first
// chunk, 100 after the last.
void CITProtocol::ReportDataProgress()
{
    const int percent = ErasedPercent + Percent(m_imageSize - m_remaining, m_imageSize, DataPercent);
    m_progress->SetProgress(percent);
    if (m_useDisplay)
    {
        ShowProgress(ShowDataProgress, percent);
    }
    SendNextChunk();
}

void CITProtocol::SendNextChunk()
{
    if (m_remaining == 0)
    {
        CReqXfrEnd request(this);
        request.Checksum = m_sum;
        SendRequest(request, WaitXfrEnd);
        return;
    }
    const std::uint32_t length = std::min(m_chunkSize, m_remaining);
    CReqXfrData request(this);
    request.Length = length;
    request.Data = m_image + m_sent;
    m_sum = Torva::ByteSum16(request.Data, length, m_sum);
    m_sent += length;
    m_remaining -= length;
    SendRequest(request, WaitXfrData);
}

void CITProtocol::OnAckXfrEnd(const CAckXfrEnd& ack)
{
    Stop();
    if (!IsExpected(WaitXfrEnd, "CAckXfrEnd message"))
    {
        return;
    }
    if (ack.Status != 0)
    {
        Fail("ERROR: Instrument did not accept the received update.");
        return;
    }
    EnterState(Done);
    m_success = true;
    Finish();
}

// The display is handed back before the result is reported; a client that is not idle cannot
// send the request, and then nothing is waited for.
void CITProtocol::Finish()
{
    if (m_display && m_display->End() == CUIProtocol::Sent)
    {
        return;
    }
    Report(m_success);
}

void CITProtocol::OnAckReset(const CAckReset&)
{
    Stop();
}

// ---- failures -----------------------------------------------------------------------------

void CITProtocol::OnTimeout()
{
    m_success = false;
    Fail("ERROR: Timeout: No reply from synth");
}

// Nothing asked will be answered any more; the update engine reports the lost instrument.
void CITProtocol::OnPortClosed()
{
    if (IsInProgress())
    {
        Stop();
        EnterState(Failed);
        m_settled = true;
    }
}

void CITProtocol::OnError(const Torva::Port::CPortError& error)
{
    // After the final acknowledgement the instrument may already be leaving the bus.
    if (m_state == Done)
    {
        return;
    }
    Fail(
        wxString::Format("CITProtocol::OnError %d (%s)", error.Code, wxString::FromUTF8(GetErrorText(error))),
        RetryHint(!IsPeerGone(error)));
}

bool CITProtocol::IsExpected(EState expected, const char* what)
{
    if (m_state == expected)
    {
        return true;
    }
    Fail(wxString::Format("Unexpected %s. State seems broken (%d).", what, static_cast<int>(m_state)));
    return false;
}

// A failed run leaves the instrument in update mode on the bus: a re-plug and Update retry it.
void CITProtocol::Fail(const wxString& message)
{
    Fail(message, RetryHint(true));
}

void CITProtocol::Fail(const wxString& message, const wxString& nextStep)
{
    m_progress->ShowMessage(FollowedBy(message, nextStep));
    Fail();
}

void CITProtocol::FailOnStatus(const wxString& message)
{
    m_progress->SetStatus(FollowedBy(message, RetryHint(true)));
    Fail();
}

// A failed run waits for nothing: a reply timer still running would only repeat the failure.
void CITProtocol::Fail()
{
    Stop();
    EnterState(Failed);
    Report(false);
}

void CITProtocol::Report(bool success)
{
    if (!m_settled)
    {
        m_settled = true;
        m_finish->ITProtocolFinished(success);
    }
}

bool CITProtocol::IsInProgress() const
{
    return m_state != Created && m_state != Done && m_state != Failed;
}
