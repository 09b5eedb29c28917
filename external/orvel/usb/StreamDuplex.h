// One device seen as a duplex byte stream: it opens its device at once or when a matching device
// arrives, turns the device's I/O results into stream events for its port, and closes the device
// when it is destroyed.
#pragma once

#include "external/orvel/usb/DeviceFilter.h"
#include "external/orvel/usb/EventHandlerEx.h"
#include "external/orvel/usb/Events.h"
#include "external/orvel/usb/StreamCallback.h"
#include "external/orvel/usb/USBException.h"

#include <atomic>
#include <cstdint>

namespace Orvel::USB
{

class CFactory;
class CUSBDeviceInfo;
class CUSBMan;

class CStreamDuplex : public CEventHandlerEx, public IStreamCallback
{
public:
    static constexpr std::uint8_t NoSlot = 255;

    // GUI thread. A stream that waits for a device the filter accepts.
    CStreamDuplex(CFactory* factory, const CDeviceFilter& filter, wxEvtHandler* port, int id);
    // GUI thread. A stream that opens the device in the slot at once.
    CStreamDuplex(CFactory* factory, std::uint8_t slot, wxEvtHandler* port, int id);
    ~CStreamDuplex() override;
    CStreamDuplex(const CStreamDuplex&) = delete;
    CStreamDuplex& operator=(const CStreamDuplex&) = delete;

    // GUI thread.
    bool IsOpen() const;
    void Close();
    std::uint8_t GetDevice() const { return m_slot.load(); }
    CUSBDeviceInfo* GetDeviceInfo() const;
    void SetEnabled(bool enabled) { m_enabled.store(enabled); }
    const CDeviceFilter& GetFilter() const { return m_filter; }

    // GUI thread; both let the manager's XUSBException through.
    std::int32_t WriteAsync(const std::uint8_t* data, std::size_t length, std::uint64_t userValue);
    std::size_t WriteSync(const std::uint8_t* data, std::size_t length);

    // IStreamCallback: worker threads, except OnDisconnect.
    void OnInterrupt(const CUSBResult& result, const std::uint8_t* data, std::size_t length) override;
    void OnRead(const CUSBResult& result, const std::uint8_t* data, std::size_t length) override;
    void OnWrite(const CUSBResult& result, std::size_t length, std::uint64_t userValue,
                 std::int32_t sequence) override;
    void OnStreamError(const CUSBResult& result) override;
    void OnDisconnect() override;

private:
    void OnDeviceArrivedEvent(CEvent& event);
    // Opens the slot's device and posts the outcome; false when opening failed.
    bool OpenDevice(std::uint8_t slot);
    void PostIo(wxEventType type, const CUSBResult& result, const std::uint8_t* data, std::size_t length,
                std::uint64_t userValue, std::int32_t sequence);
    void PostResult(wxEventType type, const CUSBResult& result);
    void Post(wxEventType type);

    CFactory* m_factory;
    CUSBMan* m_manager;
    CDeviceFilter m_filter;
    // Written on the GUI thread, read by the worker threads that stamp events.
    std::atomic<std::uint8_t> m_slot;
    std::atomic<bool> m_enabled{true};
};

} // namespace Orvel::USB
