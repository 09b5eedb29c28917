/*
 * Each entry point queues a call with CallAfter, so the client's matching method runs later on the
 * GUI thread, never on the calling thread.
 */
#include "external/orvel/usb/USBEventWindow.h"

namespace Orvel::USB
{

void CUSBEventWindow::PostReadAgain(std::uint8_t slot)
{
    CallAfter([this, slot] { m_client.OnReadAgain(slot); });
}

void CUSBEventWindow::OnDevicesChanged()
{
    CallAfter([this] { m_client.OnDeviceChange(); });
}

void CUSBEventWindow::OnSuspend()
{
    CallAfter([this] { m_client.OnPowerSuspend(); });
}

void CUSBEventWindow::OnResume()
{
    CallAfter([this] { m_client.OnPowerResume(); });
}

} // namespace Orvel::USB
