/*
 * Implements the factory. The constructor makes nextHandler the target of this object's chain,
 * builds the manager over the owned platform with SlotCount slots, and schedules the first scan.
 * The manager reports back through the IFactoryCallback methods; each one logs the report and
 * posts one CEvent stamped with this factory's id and with the factory as origin. CreateStream
 * either takes a free described slot or returns a stream that waits.
 */
#include "external/orvel/usb/Factory.h"

#include "external/orvel/usb/DeviceLog.h"
#include "external/orvel/usb/Events.h"
#include "external/orvel/usb/StreamDuplex.h"

namespace Orvel::USB
{

CFactory::CFactory(wxEvtHandler* nextHandler, int id, std::unique_ptr<Platform::IUsbPlatform> platform)
    : CEventHandlerEx(id), m_platform(std::move(platform))
{
    SetTarget(nextHandler);
    // The manager takes references to this object and to the platform, so m_platform must already
    // be set; it is, because the member list initialises it first.
    m_manager = std::make_unique<CUSBMan>(*this, *m_platform, SlotCount);
    m_manager->ScheduleScan();
}

CFactory::~CFactory()
{
    // The manager goes first, while the platform it refers to and this callback object are still
    // whole; OnManagerError may still be called during this.
    m_manager.reset();
}

void CFactory::SetDeviceInUse(std::int32_t slot)
{
    m_manager->SetInUse(slot, true);
}

std::unique_ptr<CStreamDuplex> CFactory::CreateStream(const CDeviceFilter& filter, wxEvtHandler* port, int id,
                                                      bool passive)
{
    // Slots are scanned from 0 upward, so with matching devices in slots 2 and 5, slot 2 is
    // chosen. A slot with no description, marked in use or already open is passed over.
    for (std::size_t slot = 0; slot < m_manager->GetSlotCount(); ++slot)
    {
        auto index = static_cast<std::int32_t>(slot);
        const CUSBDeviceInfo* info = m_manager->GetDeviceInfo(index);
        if (info != nullptr && info->Matches(filter) && !info->IsInUse() && !m_manager->IsOpen(index))
        {
            return std::make_unique<CStreamDuplex>(this, static_cast<std::uint8_t>(slot), port, id);
        }
    }
    // With no free match, a passive caller gets null; any other caller gets a stream that keeps
    // the filter and opens the first matching device that arrives later.
    return passive ? nullptr : std::make_unique<CStreamDuplex>(this, filter, port, id);
}

void CFactory::OnDeviceArrived(std::int32_t slot)
{
    LogDeviceEvent("arrived", slot, m_manager->GetDeviceInfo(slot));
    Post(USBEVT_DEVICE_ARRIVED, slot, wxString());
}

void CFactory::OnDeviceRemoved(std::int32_t slot)
{
    LogDeviceEvent("removed", slot, m_manager->GetDeviceInfo(slot));
    Post(USBEVT_DEVICE_REMOVED, slot, wxString());
}

void CFactory::OnDeviceError(std::int32_t slot, const CUSBResult& result)
{
    LogDeviceError(slot, result, GetResultText(result, *m_platform));
    // ResultDeviceInUse becomes its own event type, so handlers can tell a device held elsewhere
    // from other failures. The log and the event carry the same text.
    wxEventType type = result.Code == ResultDeviceInUse ? USBEVT_DEVICE_IN_USE : USBEVT_DEVICE_ERROR;
    Post(type, slot, wxString(GetResultText(result, *m_platform)));
}

void CFactory::OnManagerError(const CUSBResult& result)
{
    // Errors tied to no device reuse the device path, with NoDeviceSlot (255) as the slot.
    OnDeviceError(NoDeviceSlot, result);
}

void CFactory::Post(wxEventType type, std::int32_t slot, const wxString& text)
{
    CEvent event(type, slot, GetId(), text);
    event.SetOrigin(this);
    SendEvent(event);
}

} // namespace Orvel::USB
