// The USB port: joins the framing port base to a duplex stream. Received transfers go into
// Receive, frames to send go out through the stream, and the stream's opening, closing and
// errors become broadcasts to the registered protocols and port events to the main window.
// GUI thread only; the port holds no lock.
#pragma once

#include "external/orvel/port/InstrumentPort.h"
#include "external/orvel/usb/DeviceFilter.h"
#include "external/orvel/usb/EventHandlerEx.h"
#include "external/orvel/usb/Events.h"
#include "external/orvel/usb/USBResult.h"

#include <chrono>
#include <memory>
#include <wx/timer.h>

namespace Orvel::USB
{
class CFactory;
class CStreamDuplex;
class CUSBDeviceInfo;
} // namespace Orvel::USB

namespace Orvel::Port
{

class CPortUSB : public CEventHandlerEx, public CInstrumentPort
{
public:
    static constexpr int RetryTimerId = 22222;
    static constexpr std::chrono::milliseconds RetryDelay{500};

    // Joins the factory's chain in front of the window and connects to a device at once if one
    // is there. With passive set the port never waits for devices and never retries.
    CPortUSB(USB::CFactory* factory, const USB::CDeviceFilter& filter, wxEvtHandler* window,
             std::int32_t passive);
    ~CPortUSB() override;

    bool IsOpen() const override;
    // Tells the protocols the link is closed, then closes the device. Callers check IsOpen first.
    void Close();
    // The device's description; none when the stream has no device, an all-zero description when
    // there is no stream.
    const USB::CUSBDeviceInfo* GetDeviceInfo() const override;
    // Replaces the stream with one the factory picks.
    void Reconnect();
    // Marks the current device in use and connects to another; false when passive.
    virtual bool SwitchDevice();

    std::int32_t Register(Torva::Port::CProtocolBase* protocol) override;
    std::int32_t SendSync(Torva::Port::CProtocolBase* protocol, Torva::CBitStreamO& frame) override;
    std::int32_t Send(Torva::Port::CProtocolBase* protocol, Torva::CBitStreamO& frame) override;
    std::uint32_t GetMaxMsgSize() const override { return m_maxMsgSize; }
    std::string GetPortErrorText(const Torva::Port::CPortError& error) const override;
    // A transport error whose system error is the platform's number for a missing device.
    bool IsPeerGone(const Torva::Port::CPortError& error) const override;

    // USB codes 1 to 32 are port codes 13 to 44; the way back maps everything else to 34.
    static Torva::Port::CPortError ToPortError(const USB::CUSBResult& result);
    static USB::CUSBResult ToUSBResult(const Torva::Port::CPortError& error);

private:
    // A send without a stream fails as the platform numbers a missing device.
    int NoDeviceError() const;
    void OnDeviceInUse(USB::CEvent& event);
    void OnRetryTimer(wxTimerEvent& event);
    void OnStreamRead(USB::CIOEvent& event);
    void OnStreamWritten(USB::CIOEvent& event);
    void OnStreamInterrupt(USB::CIOEvent& event);
    void OnStreamErrorEvent(USB::CResultEvent& event);
    void OnStreamOpened(USB::CEvent& event);
    void OnStreamClosed(USB::CEvent& event);

    void ReportUsbError(const USB::CUSBResult& result);
    void TakeMaxMsgSize();
    void PostPortEvent(wxEventType type, const wxString& text);
    void PostAccessDenied();

    USB::CFactory* m_factory;
    std::unique_ptr<USB::CStreamDuplex> m_stream;
    USB::CDeviceFilter m_filter;
    std::uint32_t m_maxMsgSize = 0;
    std::int32_t m_passive;
    wxTimer m_retryTimer;
    std::int32_t m_lastInUseSlot = -1;
};

} // namespace Orvel::Port
