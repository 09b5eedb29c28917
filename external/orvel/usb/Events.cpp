/*
 * Defines the ten event types declared in Events.h, plus the constructors and Clone overrides of
 * its three event classes. Each Clone calls its own class's copy constructor, so a queued copy
 * keeps the derived result, data, user value and sequence instead of being cut down to a base
 * event.
 */
#include "external/orvel/usb/Events.h"

namespace Orvel::USB
{

wxDEFINE_EVENT(USBEVT_DEVICE_ARRIVED, CEvent);
wxDEFINE_EVENT(USBEVT_DEVICE_REMOVED, CEvent);
wxDEFINE_EVENT(USBEVT_DEVICE_IN_USE, CEvent);
wxDEFINE_EVENT(USBEVT_DEVICE_ERROR, CEvent);
wxDEFINE_EVENT(USBEVT_STREAM_OPENED, CEvent);
wxDEFINE_EVENT(USBEVT_STREAM_CLOSED, CEvent);
wxDEFINE_EVENT(USBEVT_STREAM_ERROR, CResultEvent);
wxDEFINE_EVENT(USBEVT_STREAM_READ, CIOEvent);
wxDEFINE_EVENT(USBEVT_STREAM_INTERRUPT, CIOEvent);
wxDEFINE_EVENT(USBEVT_STREAM_WRITTEN, CIOEvent);

// The text is cloned here as well, so an event built from a caller's string never shares that
// string's buffer.
CEvent::CEvent(wxEventType type, std::int32_t slot, int id, const wxString& text)
    : wxEvent(id, type), m_slot(slot), m_text(text.Clone())
{
}

// Clones are queued from worker threads and handled on the GUI thread, so the text must not
// share its buffer with the poster's copy.
CEvent::CEvent(const CEvent& other)
    : wxEvent(other), m_slot(other.m_slot), m_origin(other.m_origin), m_text(other.m_text.Clone())
{
}

wxEvent* CEvent::Clone() const
{
    return new CEvent(*this);
}

CResultEvent::CResultEvent(wxEventType type, std::int32_t slot, int id) : CEvent(type, slot, id) {}

wxEvent* CResultEvent::Clone() const
{
    return new CResultEvent(*this);
}

CIOEvent::CIOEvent(wxEventType type, std::int32_t slot, int id) : CResultEvent(type, slot, id) {}

wxEvent* CIOEvent::Clone() const
{
    return new CIOEvent(*this);
}

void CIOEvent::SetData(const std::uint8_t* bytes, std::uint64_t length)
{
    m_length = length;
    if (bytes != nullptr && length != 0)
    {
        m_data.assign(bytes, bytes + length);
    }
    else
    {
        m_data.clear();
        // shrink_to_fit asks the vector to give back the capacity of an earlier copy when the
        // event now reports only a length.
        m_data.shrink_to_fit();
    }
}

} // namespace Orvel::USB
