// Stands in for the manager's hidden window: platform and worker threads post to it through the
// toolkit's thread-safe queue, and it runs the matching manager operation on the GUI thread.
// Whoever posts must have stopped before the window is destroyed; what is still queued then is
// dropped with it.
#pragma once

#include "external/orvel/usb/platform/UsbPlatform.h"

#include <cstdint>
#include <wx/event.h>

namespace Orvel::USB
{

class IUSBWindowClient
{
public:
    // All on the GUI thread.
    virtual void OnDeviceChange() = 0;
    virtual void OnPowerSuspend() = 0;
    virtual void OnPowerResume() = 0;
    virtual void OnReadAgain(std::uint8_t slot) = 0;

protected:
    ~IUSBWindowClient() = default;
};

class CUSBEventWindow : public wxEvtHandler, public Platform::IUsbPlatformListener
{
public:
    explicit CUSBEventWindow(IUSBWindowClient& client) : m_client(client) {}

    // Any thread: asks the GUI thread to start the next read on the slot.
    void PostReadAgain(std::uint8_t slot);

    // Backend threads.
    void OnDevicesChanged() override;
    void OnSuspend() override;
    void OnResume() override;

private:
    IUSBWindowClient& m_client;
};

} // namespace Orvel::USB
