// The application's handle on the USB transport: owns the platform and the device manager, turns
// the manager's reports into device events for its chain of handlers, and creates the streams
// through which a port talks to a device.
#pragma once

#include "external/orvel/usb/DeviceFilter.h"
#include "external/orvel/usb/EventHandlerEx.h"
#include "external/orvel/usb/FactoryCallback.h"
#include "external/orvel/usb/USBMan.h"
#include "external/orvel/usb/platform/UsbPlatform.h"

#include <memory>

namespace Orvel::USB
{

class CStreamDuplex;

class CFactory : public CEventHandlerEx, public IFactoryCallback
{
public:
    static constexpr std::size_t SlotCount = 20;

    // GUI thread. The first scan runs a quarter second after construction.
    CFactory(wxEvtHandler* nextHandler, int id, std::unique_ptr<Platform::IUsbPlatform> platform);
    ~CFactory() override;

    CUSBMan* GetManager() const { return m_manager.get(); }
    void SetDeviceInUse(std::int32_t slot);

    // The first described device that matches the filter, is not in use and not open, as a stream
    // that opens it at once; else a stream that waits for one (none when passive).
    std::unique_ptr<CStreamDuplex> CreateStream(const CDeviceFilter& filter, wxEvtHandler* port, int id,
                                                bool passive);

    // IFactoryCallback: each posts one device event; OnManagerError may run on a worker thread,
    // even while the manager is being destroyed.
    void OnDeviceArrived(std::int32_t slot) override;
    void OnDeviceRemoved(std::int32_t slot) override;
    void OnDeviceError(std::int32_t slot, const CUSBResult& result) override;
    void OnManagerError(const CUSBResult& result) override;

private:
    void Post(wxEventType type, std::int32_t slot, const wxString& text);

    std::unique_ptr<Platform::IUsbPlatform> m_platform;
    std::unique_ptr<CUSBMan> m_manager;
};

} // namespace Orvel::USB
