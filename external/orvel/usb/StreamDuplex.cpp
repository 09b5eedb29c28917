/*
 * Implements the stream. Each constructor sets the port as target, binds the arrival handler and
 * joins the factory's chain, where the stream sees each device arrival the factory posts. The
 * manager calls the IStreamCallback methods from worker threads; each turns its report into an
 * event stamped with the current slot and queued for the port. m_slot is the state they share:
 * NoSlot while waiting, set when a device is taken, and reset on disconnect.
 */
#include "external/orvel/usb/StreamDuplex.h"

#include "external/orvel/usb/Factory.h"

namespace Orvel::USB
{

namespace
{

// The filter of a stream that opened a device directly; it matches no device.
CDeviceFilter NoDeviceFilter()
{
    return CDeviceFilter({-1}, 0);
}

} // namespace

CStreamDuplex::CStreamDuplex(CFactory* factory, const CDeviceFilter& filter, wxEvtHandler* port, int id)
    : CEventHandlerEx(id), m_factory(factory), m_manager(factory->GetManager()), m_filter(filter),
      m_slot(NoSlot)
{
    SetTarget(port);
    Bind(USBEVT_DEVICE_ARRIVED, &CStreamDuplex::OnDeviceArrivedEvent, this);
    m_factory->AddHandler(this);
}

// The opened stream announces itself before it joins the factory's chain; afterwards it accepts
// the same kind of device again after a replug.
CStreamDuplex::CStreamDuplex(CFactory* factory, std::uint8_t slot, wxEvtHandler* port, int id)
    : CEventHandlerEx(id), m_factory(factory), m_manager(factory->GetManager()), m_filter(NoDeviceFilter()),
      m_slot(slot)
{
    SetTarget(port);
    Bind(USBEVT_DEVICE_ARRIVED, &CStreamDuplex::OnDeviceArrivedEvent, this);
    if (OpenDevice(slot))
    {
        const CUSBDeviceInfo* info = m_manager->GetDeviceInfo(slot);
        // Narrowing the 32-bit product id to int32 keeps values up to 0x7FFFFFFF unchanged; the
        // interface kind is copied as stored.
        m_filter = CDeviceFilter({static_cast<std::int32_t>(info->GetProductId())}, info->GetInterfaceKind());
    }
    m_factory->AddHandler(this);
}

CStreamDuplex::~CStreamDuplex()
{
    // Leaving the chain first stops further arrivals from reaching this stream before its device
    // is closed.
    m_factory->RemoveHandler(this);
    Close();
}

bool CStreamDuplex::IsOpen() const
{
    // Both checks are needed, because a remembered slot may belong to a device the manager has
    // already closed.
    return m_slot.load() != NoSlot && m_manager->IsOpen(m_slot.load());
}

// A failure to close has already reset the slot; nothing is left to do about it.
void CStreamDuplex::Close()
{
    std::uint8_t slot = m_slot.load();
    // There is nothing to close while waiting, or once the manager has already freed the slot.
    if (slot == NoSlot || !m_manager->IsSlotUsed(slot))
    {
        return;
    }
    try
    {
        m_manager->ClosePort(slot);
    }
    catch (const XUSBException&)
    {
    }
}

CUSBDeviceInfo* CStreamDuplex::GetDeviceInfo() const
{
    std::uint8_t slot = m_slot.load();
    return slot == NoSlot ? nullptr : m_manager->GetDeviceInfo(slot);
}

std::int32_t CStreamDuplex::WriteAsync(const std::uint8_t* data, std::size_t length, std::uint64_t userValue)
{
    return m_manager->WriteAsync(m_slot.load(), data, length, userValue);
}

std::size_t CStreamDuplex::WriteSync(const std::uint8_t* data, std::size_t length)
{
    return m_manager->WriteSync(m_slot.load(), data, length);
}

// On both paths m_slot is set before this call, so the opened or error event names the slot that
// was tried.
bool CStreamDuplex::OpenDevice(std::uint8_t slot)
{
    try
    {
        m_manager->OpenPort(slot, this, true);
    }
    catch (const XUSBException& e)
    {
        PostResult(USBEVT_STREAM_ERROR, e.GetResult());
        return false;
    }
    Post(USBEVT_STREAM_OPENED);
    return true;
}

// A disabled stream swallows arrivals; one that has a device, or does not want this one, lets
// the next handler see it.
void CStreamDuplex::OnDeviceArrivedEvent(CEvent& event)
{
    // A disabled stream returns without Skip, so later handlers in the chain never see the
    // arrival.
    if (!m_enabled.load())
    {
        return;
    }
    const CUSBDeviceInfo* info = m_manager->GetDeviceInfo(event.GetSlot());
    if (info == nullptr)
    {
        return;
    }
    // Skip passes the event to the next handler, so another waiting stream can take the device;
    // for example, two ports waiting on the same filter get the first and second arrivals.
    if (m_slot.load() != NoSlot || !info->Matches(m_filter))
    {
        event.Skip();
        return;
    }
    auto slot = static_cast<std::uint8_t>(event.GetSlot());
    // The slot is stored before opening so that events posted during the open already carry it; on
    // failure it is cleared and the stream waits again.
    m_slot.store(slot);
    if (!OpenDevice(slot))
    {
        m_slot.store(NoSlot);
    }
}

void CStreamDuplex::OnInterrupt(const CUSBResult& result, const std::uint8_t* data, std::size_t length)
{
    PostIo(USBEVT_STREAM_INTERRUPT, result, data, length, 0, -1);
}

void CStreamDuplex::OnRead(const CUSBResult& result, const std::uint8_t* data, std::size_t length)
{
    PostIo(USBEVT_STREAM_READ, result, data, length, 0, -1);
}

void CStreamDuplex::OnWrite(const CUSBResult& result, std::size_t length, std::uint64_t userValue,
                            std::int32_t sequence)
{
    // A finished write carries its length, the writer's value and the sequence, but no bytes.
    PostIo(USBEVT_STREAM_WRITTEN, result, nullptr, length, userValue, sequence);
}

void CStreamDuplex::OnStreamError(const CUSBResult& result)
{
    // Stream errors are dropped while disabled; read, interrupt and write results are posted
    // either way.
    if (m_enabled.load())
    {
        PostResult(USBEVT_STREAM_ERROR, result);
    }
}

void CStreamDuplex::OnDisconnect()
{
    // The closed event is built before the slot is cleared, so it still names the device's slot.
    Post(USBEVT_STREAM_CLOSED);
    m_slot.store(NoSlot);
}

void CStreamDuplex::PostIo(wxEventType type, const CUSBResult& result, const std::uint8_t* data,
                           std::size_t length, std::uint64_t userValue, std::int32_t sequence)
{
    // The slot is read once, when the event is built, not when it is handled.
    CIOEvent event(type, m_slot.load(), GetId());
    event.SetOrigin(this);
    event.SetResult(result);
    event.SetData(data, length);
    event.SetUserValue(userValue);
    event.SetSequence(sequence);
    SendEvent(event);
}

void CStreamDuplex::PostResult(wxEventType type, const CUSBResult& result)
{
    CResultEvent event(type, m_slot.load(), GetId());
    event.SetOrigin(this);
    event.SetResult(result);
    SendEvent(event);
}

void CStreamDuplex::Post(wxEventType type)
{
    CEvent event(type, m_slot.load(), GetId());
    event.SetOrigin(this);
    SendEvent(event);
}

} // namespace Orvel::USB
