/*
 * Implements the USB port's life cycle and sending. The constructor binds the stream events and
 * joins the factory's handler chain, Reconnect asks the factory for a new stream, and Send and
 * SendSync hand frames to it. Every transport failure goes through ReportUsbError, which
 * broadcasts a port error to the protocols and then sends a port event carrying the manager's
 * text. ToPortError and ToUSBResult translate between the two code ranges, so error texts and
 * peer-gone checks are answered in USB terms.
 */
#include "external/orvel/port/PortUSB.h"

#include "external/orvel/usb/Factory.h"
#include "external/orvel/usb/PortEvents.h"
#include "external/orvel/usb/StreamDuplex.h"

namespace Orvel::Port
{

namespace
{

// USB codes 1 to LastMappedUsbCode shift up by TransportCodeOffset: USB 1 becomes port 13, USB 32
// becomes port 44.
constexpr std::int32_t FirstTransportCode = 13;
constexpr std::int32_t LastMappedUsbCode = 32;
constexpr std::int32_t UnmappedPortCode = 45;
constexpr std::int32_t TransportCodeOffset = 12;

// Built once on first use and returned when there is no stream, so GetDeviceInfo still gives a
// non-null description with a zero product id and interface kind.
const USB::CUSBDeviceInfo& EmptyDescription()
{
    static const USB::CUSBDeviceInfo empty = []
    {
        USB::CUSBDeviceInfo info(0);
        USB::CUSBDeviceInfo::CFields zeros;
        zeros.InterfaceKind = 0;
        zeros.ProductId = 0;
        info.Store(zeros);
        return info;
    }();
    return empty;
}

} // namespace

CPortUSB::CPortUSB(USB::CFactory* factory, const USB::CDeviceFilter& filter, wxEvtHandler* window,
                   std::int32_t passive)
    : CEventHandlerEx(-1), m_factory(factory), m_filter(filter), m_passive(passive),
      m_retryTimer(this, RetryTimerId)
{
    // Binding comes before AddHandler and Reconnect, so the handlers are in place before the
    // factory or a stream can send the port anything.
    Bind(USB::USBEVT_DEVICE_IN_USE, &CPortUSB::OnDeviceInUse, this);
    Bind(USB::USBEVT_STREAM_READ, &CPortUSB::OnStreamRead, this);
    Bind(USB::USBEVT_STREAM_WRITTEN, &CPortUSB::OnStreamWritten, this);
    Bind(USB::USBEVT_STREAM_INTERRUPT, &CPortUSB::OnStreamInterrupt, this);
    Bind(USB::USBEVT_STREAM_ERROR, &CPortUSB::OnStreamErrorEvent, this);
    Bind(USB::USBEVT_STREAM_OPENED, &CPortUSB::OnStreamOpened, this);
    Bind(USB::USBEVT_STREAM_CLOSED, &CPortUSB::OnStreamClosed, this);
    Bind(wxEVT_TIMER, &CPortUSB::OnRetryTimer, this, RetryTimerId);
    SetTarget(window);
    m_factory->AddHandler(this);
    Reconnect();
    // GetMaxMsgSize stays 0 until a device description has been read, either here or when the
    // stream reports it opened.
    if (IsOpen())
    {
        TakeMaxMsgSize();
    }
}

CPortUSB::~CPortUSB()
{
    // Protocols hear of the close before the port leaves the chain and drops its stream.
    BroadcastClose();
    m_factory->RemoveHandler(this);
    m_stream.reset();
    m_retryTimer.Stop();
}

bool CPortUSB::IsOpen() const
{
    return m_stream && m_stream->IsOpen();
}

void CPortUSB::Close()
{
    BroadcastClose();
    if (m_stream)
    {
        m_stream->Close();
    }
}

const USB::CUSBDeviceInfo* CPortUSB::GetDeviceInfo() const
{
    return m_stream ? m_stream->GetDeviceInfo() : &EmptyDescription();
}

void CPortUSB::Reconnect()
{
    // The old stream is released before the factory creates the new one, so two streams never
    // exist at once.
    m_stream.reset();
    m_stream = m_factory->CreateStream(m_filter, this, -1, m_passive != 0);
}

bool CPortUSB::SwitchDevice()
{
    if (m_passive != 0)
    {
        return false;
    }
    if (m_stream)
    {
        m_factory->SetDeviceInUse(m_stream->GetDevice());
    }
    Reconnect();
    if (IsOpen())
    {
        TakeMaxMsgSize();
    }
    return true;
}

std::int32_t CPortUSB::Register(Torva::Port::CProtocolBase* protocol)
{
    std::int32_t id = CPortUSBBase::Register(protocol);
    // A protocol registered while the link is already open gets the open notice at once; passive
    // ports withhold it.
    if (IsOpen() && m_passive == 0)
    {
        protocol->OnPortOpened();
    }
    return id;
}

// Without a stream there is no device to write to; that is reported like a write that could
// not start.
std::int32_t CPortUSB::SendSync(Torva::Port::CProtocolBase*, Torva::CBitStreamO& frame)
{
    try
    {
        if (!m_stream)
        {
            throw USB::XUSBException(USB::ResultWriteFailed, NoDeviceError());
        }
        // The frame's position counts bits and only whole bytes are written, so 24 bits become 3
        // bytes. The method returns 0 on success and 1 after reporting any USB failure.
        m_stream->WriteSync(frame.GetData(), frame.GetPos() / 8);
        return 0;
    }
    catch (const USB::XUSBException& e)
    {
        ReportUsbError(e.GetResult());
        return 1;
    }
}

std::int32_t CPortUSB::Send(Torva::Port::CProtocolBase* protocol, Torva::CBitStreamO& frame)
{
    try
    {
        if (!m_stream)
        {
            throw USB::XUSBException(USB::ResultWriteFailed, NoDeviceError());
        }
        // The protocol pointer travels as the write's user value, and OnStreamWritten turns it
        // back to confirm the send. A write that cannot start returns -1 after it is reported.
        return m_stream->WriteAsync(frame.GetData(), frame.GetPos() / 8,
                                    reinterpret_cast<std::uintptr_t>(protocol));
    }
    catch (const USB::XUSBException& e)
    {
        ReportUsbError(e.GetResult());
        return -1;
    }
}

int CPortUSB::NoDeviceError() const
{
    return m_factory->GetManager()->ConditionError(USB::CUSBMan::ECondition::NoDevice);
}

std::string CPortUSB::GetPortErrorText(const Torva::Port::CPortError& error) const
{
    return m_factory->GetManager()->GetResultText(ToUSBResult(error));
}

bool CPortUSB::IsPeerGone(const Torva::Port::CPortError& error) const
{
    const USB::CUSBResult result = ToUSBResult(error);
    // Success and unmapped codes never count as gone, even when the detail matches. For example,
    // port code 45 maps to ResultUnset, so the check gives false.
    return result.Code != USB::ResultSuccess && result.Code != USB::ResultUnset &&
           result.OsError == NoDeviceError();
}

Torva::Port::CPortError CPortUSB::ToPortError(const USB::CUSBResult& result)
{
    // Codes above 32, and negative ones, become UnmappedPortCode: USB 5 becomes port 17, USB 40
    // becomes port 45.
    std::int32_t code = UnmappedPortCode;
    if (result.Code == 0)
    {
        code = 0;
    }
    else if (result.Code >= 1 && result.Code <= LastMappedUsbCode)
    {
        code = result.Code + TransportCodeOffset;
    }
    return {code, result.OsError};
}

USB::CUSBResult CPortUSB::ToUSBResult(const Torva::Port::CPortError& error)
{
    // Port codes outside 13 to 44 come back as ResultUnset: port 17 becomes USB 5, port 45 becomes
    // unset. Detail is carried over as the system error.
    std::int32_t code = USB::ResultUnset;
    if (error.Code == 0)
    {
        code = 0;
    }
    else if (error.Code >= FirstTransportCode && error.Code <= LastMappedUsbCode + TransportCodeOffset)
    {
        code = error.Code - TransportCodeOffset;
    }
    return {code, error.Detail};
}

void CPortUSB::ReportUsbError(const USB::CUSBResult& result)
{
    // Protocols learn of the error before the window gets the event with the manager's text.
    BroadcastError(ToPortError(result));
    PostPortEvent(PORTEVT_ERROR, wxString(m_factory->GetManager()->GetResultText(result)));
}

void CPortUSB::TakeMaxMsgSize()
{
    // With no stream or no description the previous size is kept.
    if (const USB::CUSBDeviceInfo* info = m_stream ? m_stream->GetDeviceInfo() : nullptr)
    {
        m_maxMsgSize = info->GetMaxMsgSize();
    }
}

void CPortUSB::PostPortEvent(wxEventType type, const wxString& text)
{
    CPortUSBEvent event(type, -1);
    event.SetText(text);
    event.SetEventObject(this);
    SendEvent(event);
}

void CPortUSB::PostAccessDenied()
{
    CPortUSBEventEx event(PORTEVT_ACCESS_DENIED, -1);
    event.SetText("Access denied");
    // This is the slot of the last in-use report, or -1 when that report named no device.
    event.SetSlot(m_lastInUseSlot);
    event.SetEventObject(this);
    SendEvent(event);
}

} // namespace Orvel::Port
