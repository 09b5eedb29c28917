// The events that carry everything the USB transport learns to the GUI thread. Worker threads
// post them through CEventHandlerEx::SendEvent; the queued object is always a deep copy, so the
// poster may destroy its own event at once.
#pragma once

#include "external/orvel/usb/USBResult.h"
#include "external/orvel/usb/USBResultCode.h"

#include <cstdint>
#include <vector>
#include <wx/event.h>
#include <wx/string.h>

namespace Orvel
{
class CEventHandlerEx;
}

namespace Orvel::USB
{

// The slot of an event that concerns no particular device.
inline constexpr std::int32_t NoDeviceSlot = 255;

class CEvent : public wxEvent
{
public:
    CEvent(wxEventType type, std::int32_t slot, int id, const wxString& text = wxString());
    CEvent(const CEvent& other);

    wxEvent* Clone() const override;

    std::int32_t GetSlot() const { return m_slot; }
    CEventHandlerEx* GetOrigin() const { return m_origin; }
    void SetOrigin(CEventHandlerEx* origin) { m_origin = origin; }
    const wxString& GetText() const { return m_text; }

private:
    std::int32_t m_slot;
    CEventHandlerEx* m_origin = nullptr;
    wxString m_text;
};

class CResultEvent : public CEvent
{
public:
    CResultEvent(wxEventType type, std::int32_t slot, int id);

    wxEvent* Clone() const override;

    const CUSBResult& GetResult() const { return m_result; }
    void SetResult(const CUSBResult& result) { m_result = result; }

private:
    CUSBResult m_result{ResultUnset, 0};
};

class CIOEvent : public CResultEvent
{
public:
    CIOEvent(wxEventType type, std::int32_t slot, int id);

    wxEvent* Clone() const override;

    // Drops any earlier copy and stores length; the bytes are copied only when given and
    // length is not 0, so a completed write carries a length and no data.
    void SetData(const std::uint8_t* bytes, std::uint64_t length);
    // Null when the event carries no data.
    const std::uint8_t* GetData() const { return m_data.empty() ? nullptr : m_data.data(); }
    std::uint64_t GetLength() const { return m_length; }

    // The writer's opaque value of a queued write.
    void SetUserValue(std::uint64_t value) { m_userValue = value; }
    std::uint64_t GetUserValue() const { return m_userValue; }

    void SetSequence(std::int32_t sequence) { m_sequence = sequence; }
    std::int32_t GetSequence() const { return m_sequence; }

private:
    std::vector<std::uint8_t> m_data;
    std::uint64_t m_length = 0;
    std::uint64_t m_userValue = 0;
    std::int32_t m_sequence = -1;
};

wxDECLARE_EVENT(USBEVT_DEVICE_ARRIVED, CEvent);
wxDECLARE_EVENT(USBEVT_DEVICE_REMOVED, CEvent);
wxDECLARE_EVENT(USBEVT_DEVICE_IN_USE, CEvent);
wxDECLARE_EVENT(USBEVT_DEVICE_ERROR, CEvent);
wxDECLARE_EVENT(USBEVT_STREAM_OPENED, CEvent);
wxDECLARE_EVENT(USBEVT_STREAM_CLOSED, CEvent);
wxDECLARE_EVENT(USBEVT_STREAM_ERROR, CResultEvent);
wxDECLARE_EVENT(USBEVT_STREAM_READ, CIOEvent);
wxDECLARE_EVENT(USBEVT_STREAM_INTERRUPT, CIOEvent);
wxDECLARE_EVENT(USBEVT_STREAM_WRITTEN, CIOEvent);

typedef void (wxEvtHandler::*CEventFunction)(CEvent&);
typedef void (wxEvtHandler::*CResultEventFunction)(CResultEvent&);
typedef void (wxEvtHandler::*CIOEventFunction)(CIOEvent&);

} // namespace Orvel::USB

// Static event-table entries; like every entry of the transport they match any id.
#define EVT_ORVEL_USB(type, func)                                                                            \
    wx__DECLARE_EVT1(type, wxID_ANY, wxEVENT_HANDLER_CAST(Orvel::USB::CEventFunction, func))
#define EVT_ORVEL_USB_RESULT(type, func)                                                                     \
    wx__DECLARE_EVT1(type, wxID_ANY, wxEVENT_HANDLER_CAST(Orvel::USB::CResultEventFunction, func))
#define EVT_ORVEL_USB_IO(type, func)                                                                         \
    wx__DECLARE_EVT1(type, wxID_ANY, wxEVENT_HANDLER_CAST(Orvel::USB::CIOEventFunction, func))
