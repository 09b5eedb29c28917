#include "external/orvel/usb/EventHandlerEx.h"

#include <memory>
#include <wx/window.h>

namespace Orvel
{

namespace
{

// Windows keep their own handler stack and refuse the links of an outer chain. Processing only
// follows next links, so a window can still end a chain; it just keeps no links of its own.
bool IsWindow(wxEvtHandler* handler)
{
    return dynamic_cast<wxWindow*>(handler) != nullptr;
}

void LinkBack(wxEvtHandler* handler, wxEvtHandler* previous)
{
    if (!IsWindow(handler))
    {
        handler->SetPreviousHandler(previous);
    }
}

} // namespace

CEventHandlerEx::CEventHandlerEx(int id) : m_id(id) {}

// The copy waits in this object's own queue and goes to whatever heads the chain when it is
// handled. So an event outlives a handler of the chain that is destroyed meanwhile (a stream
// replaced by the port), and an object's events die with it: none of a destroyed stream is
// handled late.
void CEventHandlerEx::SendEvent(wxEvent& event)
{
    event.SetId(m_id);
    std::shared_ptr<wxEvent> copy(event.Clone());
    CallAfter([this, copy] { Head()->ProcessEvent(*copy); });
}

void CEventHandlerEx::SetTarget(wxEvtHandler* handler)
{
    m_target.store(handler, std::memory_order_release);
}

void CEventHandlerEx::AddHandler(wxEvtHandler* handler)
{
    wxEvtHandler* head = Head();
    handler->SetNextHandler(head);
    LinkBack(head, handler);
    SetTarget(handler);
}

bool CEventHandlerEx::RemoveHandler(wxEvtHandler* handler)
{
    wxEvtHandler* previous = nullptr;
    wxEvtHandler* current = Head();
    while (current != nullptr && current != handler)
    {
        previous = current;
        current = current->GetNextHandler();
    }
    if (current == nullptr)
    {
        return false;
    }
    Unlink(handler, previous);
    return true;
}

void CEventHandlerEx::Unlink(wxEvtHandler* handler, wxEvtHandler* previous)
{
    wxEvtHandler* next = handler->GetNextHandler();
    if (previous != nullptr)
    {
        previous->SetNextHandler(next);
    }
    else
    {
        SetTarget(next);
    }
    if (next != nullptr)
    {
        LinkBack(next, previous);
    }
    if (!IsWindow(handler))
    {
        handler->SetNextHandler(nullptr);
        handler->SetPreviousHandler(nullptr);
    }
}

wxEvtHandler* CEventHandlerEx::Head() const
{
    wxEvtHandler* target = m_target.load(std::memory_order_acquire);
    return target != nullptr ? target : const_cast<CEventHandlerEx*>(this);
}

} // namespace Orvel
