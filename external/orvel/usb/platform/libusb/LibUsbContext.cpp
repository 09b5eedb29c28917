#include "external/orvel/usb/platform/libusb/LibUsbContext.h"

#include <utility>

namespace Orvel::USB::Platform::LibUsb
{

namespace
{
// The event thread also wakes on its own this often; stopping it does not wait for this.
constexpr timeval EventWaitLimit{1, 0};
} // namespace

std::shared_ptr<CLibUsbContext> CLibUsbContext::Create()
{
    libusb_context* context = nullptr;
    if (libusb_init(&context) != LIBUSB_SUCCESS)
    {
        return nullptr;
    }
    return std::shared_ptr<CLibUsbContext>(new CLibUsbContext(context));
}

CLibUsbContext::CLibUsbContext(libusb_context* context)
    : m_context(context), m_eventThread([this] { RunEvents(); })
{
}

CLibUsbContext::~CLibUsbContext()
{
    StopHotplug();
    m_stopping.store(true);
    // The interruption stays pending until the event loop takes it, so it cannot be missed.
    libusb_interrupt_event_handler(m_context);
    m_eventThread.join();
    libusb_exit(m_context);
}

// Event thread.
void CLibUsbContext::RunEvents()
{
    while (!m_stopping.load())
    {
        timeval limit = EventWaitLimit;
        libusb_handle_events_timeout_completed(m_context, &limit, nullptr);
    }
}

// libusb's hot-plug lock and m_hotplugLock are never held together by this side: on the event
// thread libusb may hold its own while OnHotplug waits for m_hotplugLock.
bool CLibUsbContext::WatchHotplug(std::uint16_t vendorId, std::function<void()> onChange)
{
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) == 0)
    {
        return false;
    }
    {
        std::lock_guard lock(m_hotplugLock);
        if (m_hotplugRegistered || m_onHotplug)
        {
            return false;
        }
        m_onHotplug = std::move(onChange);
    }
    const auto events = static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                                          LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);
    libusb_hotplug_callback_handle handle = 0;
    const bool registered =
        libusb_hotplug_register_callback(m_context, events, LIBUSB_HOTPLUG_NO_FLAGS, vendorId,
                                         LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                                         &CLibUsbContext::OnHotplug, this, &handle) == LIBUSB_SUCCESS;
    std::lock_guard lock(m_hotplugLock);
    m_hotplugRegistered = registered;
    m_hotplugHandle = handle;
    if (!registered)
    {
        m_onHotplug = nullptr;
    }
    return registered;
}

// libusb does not wait for a callback that is running when it deregisters it; clearing the
// handler under m_hotplugLock does.
void CLibUsbContext::StopHotplug()
{
    bool registered = false;
    libusb_hotplug_callback_handle handle = 0;
    {
        std::lock_guard lock(m_hotplugLock);
        registered = std::exchange(m_hotplugRegistered, false);
        handle = m_hotplugHandle;
        m_onHotplug = nullptr;
    }
    if (registered)
    {
        libusb_hotplug_deregister_callback(m_context, handle);
    }
}

// Event thread. Returning 0 keeps the callback registered.
int LIBUSB_CALL CLibUsbContext::OnHotplug(libusb_context*, libusb_device*, libusb_hotplug_event, void* self)
{
    auto* context = static_cast<CLibUsbContext*>(self);
    std::lock_guard lock(context->m_hotplugLock);
    if (context->m_onHotplug)
    {
        context->m_onHotplug();
    }
    return 0;
}

} // namespace Orvel::USB::Platform::LibUsb
