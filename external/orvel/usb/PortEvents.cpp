#include "external/orvel/usb/PortEvents.h"

namespace Orvel::Port
{

wxDEFINE_EVENT(PORTEVT_OPENED, CPortUSBEvent);
wxDEFINE_EVENT(PORTEVT_CLOSED, CPortUSBEvent);
wxDEFINE_EVENT(PORTEVT_ERROR, CPortUSBEvent);
wxDEFINE_EVENT(PORTEVT_ACCESS_DENIED, CPortUSBEventEx);

CPortUSBEvent::CPortUSBEvent(wxEventType type, int id) : wxEvent(id, type) {}

// The clone is handled on another thread than the one that made it: no shared text buffer.
CPortUSBEvent::CPortUSBEvent(const CPortUSBEvent& other) : wxEvent(other), m_text(other.m_text.Clone()) {}

wxEvent* CPortUSBEvent::Clone() const
{
    return new CPortUSBEvent(*this);
}

CPortUSBEventEx::CPortUSBEventEx(wxEventType type, int id) : CPortUSBEvent(type, id) {}

wxEvent* CPortUSBEventEx::Clone() const
{
    return new CPortUSBEventEx(*this);
}

} // namespace Orvel::Port
