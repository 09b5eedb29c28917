// The port's handlers of the device and stream events that reach it through the factory's chain.
#include "external/orvel/port/PortUSB.h"
#include "external/orvel/usb/Factory.h"
#include "external/orvel/usb/PortEvents.h"
#include "external/orvel/usb/StreamDuplex.h"

namespace Orvel::Port
{

// An in-use report for another device than the open one goes on to the window; otherwise the
// stream stops accepting arrivals and the port retries with a fresh stream half a second later.
void CPortUSB::OnDeviceInUse(USB::CEvent& event)
{
    if (IsOpen() && event.GetSlot() != m_stream->GetDevice() && event.GetSlot() != USB::NoDeviceSlot)
    {
        event.Skip();
        return;
    }
    m_lastInUseSlot = event.GetSlot() == USB::NoDeviceSlot ? -1 : event.GetSlot();
    if (m_passive != 0)
    {
        PostAccessDenied();
        return;
    }
    if (m_stream)
    {
        m_stream->SetEnabled(false);
    }
    m_retryTimer.StartOnce(static_cast<int>(RetryDelay.count()));
}

void CPortUSB::OnRetryTimer(wxTimerEvent&)
{
    if (m_passive != 0 || IsOpen())
    {
        return;
    }
    Reconnect();
    if (IsOpen())
    {
        TakeMaxMsgSize();
    }
    else
    {
        PostAccessDenied();
    }
}

void CPortUSB::OnStreamRead(USB::CIOEvent& event)
{
    if (event.GetResult().Code != 0)
    {
        ReportUsbError(event.GetResult());
        return;
    }
    Torva::CBitStreamI frame(event.GetData(), static_cast<std::uint32_t>(event.GetLength() * 8));
    std::int32_t code = Receive(frame);
    if (code != 0)
    {
        Torva::Port::CPortError error{code, 0};
        BroadcastError(error);
        PostPortEvent(PORTEVT_ERROR, wxString(GetErrorText(error)));
    }
}

// Only queued writes of a protocol that is still registered are confirmed; a blocking write
// carries user value 0.
void CPortUSB::OnStreamWritten(USB::CIOEvent& event)
{
    if (event.GetResult().Code != 0)
    {
        ReportUsbError(event.GetResult());
        return;
    }
    auto* protocol =
        reinterpret_cast<Torva::Port::CProtocolBase*>(static_cast<std::uintptr_t>(event.GetUserValue()));
    if (protocol != nullptr && IsRegistered(protocol))
    {
        protocol->OnSent(static_cast<std::uint32_t>(event.GetSequence()));
    }
}

void CPortUSB::OnStreamInterrupt(USB::CIOEvent& event)
{
    if (event.GetResult().Code != 0)
    {
        ReportUsbError(event.GetResult());
    }
}

void CPortUSB::OnStreamErrorEvent(USB::CResultEvent& event)
{
    ReportUsbError(event.GetResult());
}

void CPortUSB::OnStreamOpened(USB::CEvent&)
{
    m_retryTimer.Stop();
    TakeMaxMsgSize();
    BroadcastOpen();
    const USB::CUSBDeviceInfo* info = m_stream ? m_stream->GetDeviceInfo() : nullptr;
    PostPortEvent(PORTEVT_OPENED, info != nullptr ? info->GetProduct() : wxString());
}

void CPortUSB::OnStreamClosed(USB::CEvent&)
{
    m_retryTimer.Stop();
    BroadcastClose();
    PostPortEvent(PORTEVT_CLOSED, wxString());
}

} // namespace Orvel::Port
