/*
 * Binds the device and port events that reach the window. A device error's text goes to the
 * progress status line, access-denied and opened events bump counters, and port error texts are
 * stored.
 */
#include "tests/support-stack/StackWindow.h"

#include "external/orvel/usb/Events.h"
#include "external/orvel/usb/PortEvents.h"

namespace Frelk::Test
{

CStackWindow::CStackWindow(IProgress& progress) : m_progress(progress)
{
    Bind(Orvel::USB::USBEVT_DEVICE_ERROR,
         [this](Orvel::USB::CEvent& event) { m_progress.ShowMessage(event.GetText()); });
    Bind(Orvel::Port::PORTEVT_ACCESS_DENIED, [this](Orvel::Port::CPortUSBEventEx&) { ++m_accessDenied; });
    Bind(Orvel::Port::PORTEVT_OPENED, [this](Orvel::Port::CPortUSBEvent&) { ++m_opened; });
    // Stored as UTF-8 so that tests can compare them with std::string.
    Bind(Orvel::Port::PORTEVT_ERROR, [this](Orvel::Port::CPortUSBEvent& event)
         { m_portErrors.push_back(event.GetText().utf8_string()); });
}

} // namespace Frelk::Test
