// One libusb context and the one thread that handles its events. Every asynchronous transfer of
// the context completes on that thread, and libusb's hot-plug callback runs there too; what runs
// there only completes records and signals, it never calls into the transport.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <libusb.h>
#include <memory>
#include <mutex>
#include <thread>

namespace Orvel::USB::Platform::LibUsb
{

class CLibUsbContext
{
public:
    // A started context, or none when libusb cannot start (a machine without USB). Quiet: libusb
    // logs nothing unless LIBUSB_DEBUG asks for it.
    static std::shared_ptr<CLibUsbContext> Create();

    CLibUsbContext(const CLibUsbContext&) = delete;
    CLibUsbContext& operator=(const CLibUsbContext&) = delete;
    // Every device handle of the context is closed by now. Ends hot-plug watching, stops and joins
    // the event thread, then ends libusb.
    ~CLibUsbContext();

    libusb_context* Get() const { return m_context; }

    // Calls onChange on the event thread whenever a device of the vendor id arrives or leaves.
    // False when the platform has no hot-plug events or libusb refused; any thread.
    bool WatchHotplug(std::uint16_t vendorId, std::function<void()> onChange);
    // When it returns, onChange is not running and will not run again. Any thread but the event
    // thread.
    void StopHotplug();

private:
    explicit CLibUsbContext(libusb_context* context);

    void RunEvents();
    static int LIBUSB_CALL OnHotplug(libusb_context* context, libusb_device* device,
                                     libusb_hotplug_event event, void* self);

    libusb_context* const m_context;
    std::mutex m_hotplugLock;
    // Guarded by m_hotplugLock, which is held while onChange runs.
    std::function<void()> m_onHotplug;
    libusb_hotplug_callback_handle m_hotplugHandle = 0;
    bool m_hotplugRegistered = false;

    std::atomic<bool> m_stopping{false};
    std::thread m_eventThread; // last: starts once everything above exists
};

} // namespace Orvel::USB::Platform::LibUsb
