// The listener of a platform, and the lock that makes its notifications one at a time. Any thread.
#pragma once

#include "external/orvel/usb/platform/UsbPlatform.h"

#include <mutex>

namespace Orvel::USB::Platform
{

class CListenerSlot
{
public:
    // When it returns, no notification of the previous listener runs or will start. Never from
    // inside a notification.
    void Set(IUsbPlatformListener* listener);

    // Runs the notification, if there is a listener, under the lock.
    void Notify(void (IUsbPlatformListener::*notification)());

private:
    std::mutex m_lock;
    IUsbPlatformListener* m_listener = nullptr; // guarded by m_lock
};

} // namespace Orvel::USB::Platform
