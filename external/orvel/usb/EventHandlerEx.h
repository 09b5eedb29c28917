// The event-handler base of the USB objects: it stamps its id into every event it posts and
// queues the event on the head of a chain of handlers that it maintains.
#pragma once

#include <atomic>
#include <wx/event.h>

namespace Orvel
{

class CEventHandlerEx : public wxEvtHandler
{
public:
    explicit CEventHandlerEx(int id);

    int GetId() const { return m_id; }

    // Any thread: queues a copy of the event and returns at once; the caller keeps its own event
    // object. On the GUI thread the copy goes to the chain head of that moment (the target, or
    // this object when there is none); it is dropped if this object is destroyed first.
    void SendEvent(wxEvent& event);

    // GUI thread only. A window may be the target or the tail of the chain, but is never put in
    // front of others with AddHandler.
    void SetTarget(wxEvtHandler* handler);
    void AddHandler(wxEvtHandler* handler);
    bool RemoveHandler(wxEvtHandler* handler);

private:
    wxEvtHandler* Head() const;
    void Unlink(wxEvtHandler* handler, wxEvtHandler* previous);

    // Written on the GUI thread, read by posting worker threads.
    std::atomic<wxEvtHandler*> m_target{nullptr};
    const int m_id;
};

} // namespace Orvel
