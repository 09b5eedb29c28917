/*
 * Set and Notify take the same lock, so Set waits for a running notification to finish before it
 * swaps the listener.
 */
#include "external/orvel/usb/platform/ListenerSlot.h"

namespace Orvel::USB::Platform
{

void CListenerSlot::Set(IUsbPlatformListener* listener)
{
    std::lock_guard lock(m_lock);
    m_listener = listener;
}

void CListenerSlot::Notify(void (IUsbPlatformListener::*notification)())
{
    std::lock_guard lock(m_lock);
    if (m_listener != nullptr)
    {
        (m_listener->*notification)();
    }
}

} // namespace Orvel::USB::Platform
