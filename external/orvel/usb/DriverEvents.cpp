// The event-listener thread: fetches the legacy driver's event records of every slot whose
// notification event fired.
#include "external/orvel/usb/USBMan.h"
#include "external/orvel/usb/platform/LegacyIoctl.h"

#include <array>

namespace Orvel::USB
{

// Event-listener thread; it ends on the stop event.
void CUSBMan::RunListenerThread()
{
    std::vector<Platform::CSyncEvent*> events{&m_stopListener};
    for (auto& slot : m_slots)
    {
        events.push_back(&slot->DriverEvent);
    }
    for (;;)
    {
        int fired = Platform::WaitForAny(events);
        if (fired == 0)
        {
            return;
        }
        if (fired < 0)
        {
            m_callback.OnManagerError({ResultWaitFailed, 0});
            return;
        }
        FetchDriverEvents(*m_slots[static_cast<std::size_t>(fired - 1)]);
    }
}

// Event-listener thread. Every record is reported with the full record length, whatever the
// driver returned.
void CUSBMan::FetchDriverEvents(CDeviceSlot& slot)
{
    slot.WithLegacyDevice(
        [](Platform::ILegacyDevice& device, IStreamCallback* callback)
        {
            std::array<std::uint8_t, Platform::LegacyIoctl::EventRecordSize> record{};
            for (;;)
            {
                record.fill(0);
                Platform::CTransferResult fetched =
                    device.IoControl(Platform::LegacyIoctl::GetEvent, {}, record);
                if (!fetched.IsOk())
                {
                    if (callback != nullptr)
                    {
                        callback->OnInterrupt({ResultInterruptFailed, fetched.Result.SystemError}, nullptr,
                                              0);
                    }
                    return;
                }
                if (fetched.Count == 0)
                {
                    return;
                }
                if (callback != nullptr)
                {
                    callback->OnInterrupt({0, 0}, record.data(), record.size());
                }
            }
        });
}

} // namespace Orvel::USB
