// The events that the USB port posts to the main window.
#pragma once

#include <cstdint>
#include <wx/event.h>
#include <wx/string.h>

namespace Orvel::Port
{

// Carries a port notice and an optional text to the main window; Clone copies only this class, so
// a subclass must override it to keep its own fields.
class CPortUSBEvent : public wxEvent
{
public:
    CPortUSBEvent(wxEventType type, int id);
    CPortUSBEvent(const CPortUSBEvent& other);

    wxEvent* Clone() const override;

    const wxString& GetText() const { return m_text; }
    // The text is cloned on set, so the event never shares the caller's string buffer.
    void SetText(const wxString& text) { m_text = text.Clone(); }

private:
    wxString m_text;
};

// Adds a slot to the port event; of the port event types declared here, only access-denied uses
// this class.
class CPortUSBEventEx : public CPortUSBEvent
{
public:
    CPortUSBEventEx(wxEventType type, int id);

    wxEvent* Clone() const override;

    std::int32_t GetSlot() const { return m_slot; }
    void SetSlot(std::int32_t slot) { m_slot = slot; }

private:
    // Stays -1 until SetSlot is called.
    std::int32_t m_slot = -1;
};

wxDECLARE_EVENT(PORTEVT_OPENED, CPortUSBEvent);
wxDECLARE_EVENT(PORTEVT_CLOSED, CPortUSBEvent);
wxDECLARE_EVENT(PORTEVT_ERROR, CPortUSBEvent);
wxDECLARE_EVENT(PORTEVT_ACCESS_DENIED, CPortUSBEventEx);

// Handler signatures that the EVT_ORVEL_PORT and EVT_ORVEL_PORT_EX table entries cast to.
typedef void (wxEvtHandler::*CPortUSBEventFunction)(CPortUSBEvent&);
typedef void (wxEvtHandler::*CPortUSBEventExFunction)(CPortUSBEventEx&);

} // namespace Orvel::Port

// Static event-table entries matching any id.
#define EVT_ORVEL_PORT(type, func)                                                                           \
    wx__DECLARE_EVT1(type, wxID_ANY, wxEVENT_HANDLER_CAST(Orvel::Port::CPortUSBEventFunction, func))
#define EVT_ORVEL_PORT_EX(type, func)                                                                        \
    wx__DECLARE_EVT1(type, wxID_ANY, wxEVENT_HANDLER_CAST(Orvel::Port::CPortUSBEventExFunction, func))
