#include "external/orvel/usb/EventHandlerEx.h"
#include "external/orvel/usb/Events.h"
#include "tests/support-gui/GuiTestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <wx/dialog.h>

namespace
{

using namespace Orvel;
using namespace Orvel::USB;

// The system's chain ends in the main window: the factory's target is the window and the port
// puts itself in front of it. Windows take no part in outer links; the chain must still work
// and raise no toolkit assertion.
TEST(ChainToWindow, EventsPassThePortAndReachTheWindow)
{
    std::vector<std::string> log;
    auto* window = new wxDialog(nullptr, wxID_ANY, "main window");
    window->Bind(USBEVT_DEVICE_ERROR,
                 [&log](CEvent& event) { log.push_back("window " + event.GetText().ToStdString()); });
    wxEvtHandler port;
    port.Bind(USBEVT_DEVICE_ERROR,
              [&log](CEvent& event)
              {
                  log.push_back("port");
                  event.Skip();
              });
    CEventHandlerEx factory(-1);
    factory.SetTarget(window);
    factory.AddHandler(&port);

    CEvent error(USBEVT_DEVICE_ERROR, NoDeviceSlot, -1, "Unknown result");
    factory.SendEvent(error);
    ASSERT_TRUE(FrelkTest::PumpUntil([&] { return log.size() == 2; }));
    EXPECT_EQ(log, (std::vector<std::string>{"port", "window Unknown result"}));

    EXPECT_TRUE(factory.RemoveHandler(&port));
    log.clear();
    factory.SendEvent(error);
    ASSERT_TRUE(FrelkTest::PumpUntil([&] { return !log.empty(); }));
    FrelkTest::PumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(log, std::vector<std::string>{"window Unknown result"});
    EXPECT_EQ(port.GetNextHandler(), nullptr);

    window->Destroy();
    FrelkTest::PumpFor(std::chrono::milliseconds(20));
}

} // namespace
