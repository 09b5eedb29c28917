/*
 * Tests that each of fourteen event types, routed through static event-table entries, reaches the
 * handler for its event class. Each handler records the type and a label naming that class. Each
 * CTypeCase pairs a type with the expected label and a factory that makes an event of the right
 * class. The test posts every case through one CEventHandlerEx targeting the receiver, pumps until
 * all arrive and compares them in posting order.
 */
#include "external/orvel/usb/EventHandlerEx.h"
#include "external/orvel/usb/Events.h"
#include "external/orvel/usb/PortEvents.h"
#include "tests/support-gui/GuiTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace Orvel;
using namespace Orvel::USB;
using namespace Orvel::Port;

// Receives all fourteen event types through static event-table entries, as the port and the
// main window do, and notes which handler (and so which event class) each one reached.
class CTableReceiver : public wxEvtHandler
{
public:
    // Filled in handling order, so index i must match the i-th posted case.
    std::vector<std::pair<wxEventType, std::string>> Received;

private:
    void OnDevice(CEvent& event) { Received.emplace_back(event.GetEventType(), "device"); }
    void OnResult(CResultEvent& event) { Received.emplace_back(event.GetEventType(), "result"); }
    void OnIO(CIOEvent& event) { Received.emplace_back(event.GetEventType(), "io"); }
    void OnPort(CPortUSBEvent& event) { Received.emplace_back(event.GetEventType(), "port"); }
    void OnPortEx(CPortUSBEventEx& event) { Received.emplace_back(event.GetEventType(), "port-ex"); }

    wxDECLARE_EVENT_TABLE();
};

// clang-format off
wxBEGIN_EVENT_TABLE(CTableReceiver, wxEvtHandler)
    EVT_ORVEL_USB(USBEVT_DEVICE_ARRIVED, CTableReceiver::OnDevice)
    EVT_ORVEL_USB(USBEVT_DEVICE_REMOVED, CTableReceiver::OnDevice)
    EVT_ORVEL_USB(USBEVT_DEVICE_IN_USE, CTableReceiver::OnDevice)
    EVT_ORVEL_USB(USBEVT_DEVICE_ERROR, CTableReceiver::OnDevice)
    EVT_ORVEL_USB(USBEVT_STREAM_OPENED, CTableReceiver::OnDevice)
    EVT_ORVEL_USB(USBEVT_STREAM_CLOSED, CTableReceiver::OnDevice)
    EVT_ORVEL_USB_RESULT(USBEVT_STREAM_ERROR, CTableReceiver::OnResult)
    EVT_ORVEL_USB_IO(USBEVT_STREAM_READ, CTableReceiver::OnIO)
    EVT_ORVEL_USB_IO(USBEVT_STREAM_INTERRUPT, CTableReceiver::OnIO)
    EVT_ORVEL_USB_IO(USBEVT_STREAM_WRITTEN, CTableReceiver::OnIO)
    EVT_ORVEL_PORT(PORTEVT_OPENED, CTableReceiver::OnPort)
    EVT_ORVEL_PORT(PORTEVT_CLOSED, CTableReceiver::OnPort)
    EVT_ORVEL_PORT(PORTEVT_ERROR, CTableReceiver::OnPort)
    EVT_ORVEL_PORT_EX(PORTEVT_ACCESS_DENIED, CTableReceiver::OnPortEx)
wxEND_EVENT_TABLE();
// clang-format on

struct CTypeCase
{
    wxEventType Type;
    std::string Handler;
    // Builds an event of the class the table entry for Type expects.
    std::function<std::unique_ptr<wxEvent>(wxEventType)> Make;
};

// Device, result and I/O events use slot 1. Port events take only a type and -1.
std::unique_ptr<wxEvent> Device(wxEventType type)
{
    return std::make_unique<CEvent>(type, 1, -1);
}
std::unique_ptr<wxEvent> Result(wxEventType type)
{
    return std::make_unique<CResultEvent>(type, 1, -1);
}
std::unique_ptr<wxEvent> IO(wxEventType type)
{
    return std::make_unique<CIOEvent>(type, 1, -1);
}
std::unique_ptr<wxEvent> PortEvent(wxEventType type)
{
    return std::make_unique<CPortUSBEvent>(type, -1);
}
std::unique_ptr<wxEvent> PortEventEx(wxEventType type)
{
    return std::make_unique<CPortUSBEventEx>(type, -1);
}

TEST(EventTable, EveryEventTypeReachesItsHandlerWithItsClass)
{
    const std::vector<CTypeCase> cases{
        {USBEVT_DEVICE_ARRIVED, "device", Device}, {USBEVT_DEVICE_REMOVED, "device", Device},
        {USBEVT_DEVICE_IN_USE, "device", Device},  {USBEVT_DEVICE_ERROR, "device", Device},
        {USBEVT_STREAM_OPENED, "device", Device},  {USBEVT_STREAM_CLOSED, "device", Device},
        {USBEVT_STREAM_ERROR, "result", Result},   {USBEVT_STREAM_READ, "io", IO},
        {USBEVT_STREAM_INTERRUPT, "io", IO},       {USBEVT_STREAM_WRITTEN, "io", IO},
        {PORTEVT_OPENED, "port", PortEvent},       {PORTEVT_CLOSED, "port", PortEvent},
        {PORTEVT_ERROR, "port", PortEvent},        {PORTEVT_ACCESS_DENIED, "port-ex", PortEventEx},
    };
    CTableReceiver receiver;
    CEventHandlerEx poster(-1);
    poster.SetTarget(&receiver);

    for (const CTypeCase& c : cases)
    {
        // The made event is destroyed at the end of this statement, before any handling, so
        // delivery relies on SendEvent queuing its own copy.
        poster.SendEvent(*c.Make(c.Type));
    }

    ASSERT_TRUE(FrelkTest::PumpUntil([&] { return receiver.Received.size() == cases.size(); }));
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        // Both the type and the handler label must match, proving the entry dispatched with the
        // right class.
        EXPECT_EQ(receiver.Received[i].first, cases[i].Type) << i;
        EXPECT_EQ(receiver.Received[i].second, cases[i].Handler) << i;
    }
}

} // namespace
