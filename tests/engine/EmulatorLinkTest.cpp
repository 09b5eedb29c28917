// The test link between the engines' port and the emulated instrument: description, delivery
// outside the sender's call, presence, and the loop scheduler's order.
#include "tests/support-engine/EmulatorLink.h"

#include "message-core/ctrl/CtrlBase.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support-gui/GuiTestSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace Frelk::Test
{
namespace
{

using namespace Torva::Protocol::Ctrl;
using Emulator::CInstrumentConfig;

// A Ctrl client that records what it hears and whether it heard it inside its own Send.
class CListener final : public CCtrlBase
{
public:
    explicit CListener(Torva::Port::CPortBase* port) : CCtrlBase(port) {}

    // Builds a version-spec query for the given item in a 64-byte buffer and sends it through the
    // base class, with m_sending raised only for the length of Send. A reply delivered inside Send
    // would therefore be tagged " inside Send", which the delivery test expects never to happen.
    void Ask(std::uint8_t item)
    {
        Bytes buffer(64);
        Torva::CBitStreamO stream(buffer.data(), static_cast<std::uint32_t>(buffer.size() * 8));
        CQryVersionSpec query(this);
        query.Item = item;
        query.Write(stream);
        m_sending = true;
        Send(stream);
        m_sending = false;
    }

    void OnPortOpened() override { Events.push_back("opened"); }
    void OnPortClosed() override { Events.push_back("closed"); }
    void OnError(const Torva::Port::CPortError& error) override
    {
        Events.push_back("error " + std::to_string(error.Code));
    }
    // The reply is recorded as "spec " plus its version, and the suffix is added only while Ask is
    // still inside Send.
    void OnRpyVersionSpec(const CRpyVersionSpec& reply) override
    {
        Events.push_back("spec " + std::to_string(reply.Version) + (m_sending ? " inside Send" : ""));
    }

    std::vector<std::string> Events;

private:
    // This is true only between the two assignments around Send in Ask, and no other member
    // touches it.
    bool m_sending = false;
};

// Mode, hardware revision and message size come back as they were configured. Product, OS version
// 98, OS build 500 and product id 58 are not set in the config, yet they are expected at these
// fixed values.
TEST(EmulatorLinkTest, DescribesTheInstrumentThroughItsRequests)
{
    CInstrumentConfig config;
    config.HardwareRevision = 7;
    config.MaxMsgSize = 4096;
    config.Mode = Emulator::ComponentUpdate;
    CEmulatorLink link(config);
    ASSERT_TRUE(link.IsOpen());
    const Orvel::USB::CUSBDeviceInfo* description = link.GetDeviceInfo();
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->GetProduct(), "Frelk Solen 3");
    EXPECT_EQ(description->GetMode(), Emulator::ComponentUpdate);
    EXPECT_EQ(description->GetHardwareRevision(), 7);
    EXPECT_EQ(description->GetOsVersion(), 98);
    EXPECT_EQ(description->GetOsBuild(), 500);
    EXPECT_EQ(description->GetProductId(), 58u);
    EXPECT_EQ(description->GetMaxMsgSize(), 4096u);
    // The link reports the same maximum message size as its description, 4096 here.
    EXPECT_EQ(link.GetMaxMsgSize(), 4096u);
}

TEST(EmulatorLinkTest, FailingVendorRequestLeavesItsFieldZero)
{
    CInstrumentConfig config;
    // Each listed vendor request fails, so its field reads 0. A field whose request is not listed,
    // such as the OS build, keeps its usual value of 500.
    config.Faults.FailingVendorRequests = {Emulator::VendorOsVersion, Emulator::VendorMaxMsgSize};
    CEmulatorLink link(config);
    ASSERT_TRUE(link.IsOpen());
    EXPECT_EQ(link.GetDeviceInfo()->GetOsVersion(), 0);
    EXPECT_EQ(link.GetDeviceInfo()->GetMaxMsgSize(), 0u);
    EXPECT_EQ(link.GetDeviceInfo()->GetOsBuild(), 500);
}

TEST(EmulatorLinkTest, RegisteringHearsOfAnOpenLinkAtOnceOnly)
{
    // On a link that is already open, "opened" arrives inside Register itself and is the only
    // event.
    CEmulatorLink open;
    CListener early(&open);
    open.Register(&early);
    EXPECT_EQ(early.Events, std::vector<std::string>{"opened"});

    // Passing false as the second argument gives a closed link. Registering on it delivers
    // nothing, and the link has no description.
    CEmulatorLink closed({}, false);
    CListener late(&closed);
    closed.Register(&late);
    EXPECT_TRUE(late.Events.empty());
    EXPECT_EQ(closed.GetDeviceInfo(), nullptr);
}

TEST(EmulatorLinkTest, RepliesArriveOnALaterTurnOfTheEventLoop)
{
    CEmulatorLink link;
    CListener listener(&link);
    link.Register(&listener);
    // Drops the "opened" event from registering, so that only what the query causes is checked.
    listener.Events.clear();
    listener.Ask(Emulator::ComponentOs);
    // Still empty right after Ask, because the reply is not delivered inside the sender's own
    // call.
    EXPECT_TRUE(listener.Events.empty());
    ASSERT_TRUE(link.Settle());
    // The version 98 is the instrument's OS version from the description test, and the entry has
    // no " inside Send" suffix.
    EXPECT_EQ(listener.Events, std::vector<std::string>{"spec 98"});
}

TEST(EmulatorLinkTest, RebootClosesAndReopensWithTheNewDescription)
{
    CEmulatorLink link;
    CListener listener(&link);
    link.Register(&listener);
    listener.Events.clear();

    Bytes buffer(64);
    Torva::CBitStreamO stream(buffer.data(), static_cast<std::uint32_t>(buffer.size() * 8));
    CReqReboot reboot(&listener);
    reboot.Mode = Emulator::ComponentUpdate;
    reboot.Write(stream);
    // The reboot to ComponentUpdate is sent on the listener's behalf. After settling, it shows as
    // a close followed by an open, and the reopened description carries the new mode.
    link.Send(&listener, stream);
    ASSERT_TRUE(link.Settle());

    EXPECT_EQ(listener.Events, (std::vector<std::string>{"closed", "opened"}));
    EXPECT_EQ(link.GetDeviceInfo()->GetMode(), Emulator::ComponentUpdate);
}

TEST(EmulatorLinkTest, UnplugAndPlugCloseAndOpen)
{
    CEmulatorLink link;
    CListener listener(&link);
    link.Register(&listener);
    listener.Events.clear();
    link.Instrument().Unplug();
    EXPECT_TRUE(link.IsOpen()); // the news arrives on the event loop
    ASSERT_TRUE(link.Settle());
    EXPECT_FALSE(link.IsOpen());
    link.Instrument().Plug();
    ASSERT_TRUE(link.Settle());
    EXPECT_TRUE(link.IsOpen());
    EXPECT_EQ(listener.Events, (std::vector<std::string>{"closed", "opened"}));
}

TEST(EmulatorLinkTest, StalledFrameBecomesAWriteError)
{
    CInstrumentConfig config;
    config.MaxMsgSize = 20;
    CEmulatorLink link(config);
    CListener listener(&link);
    link.Register(&listener);
    listener.Events.clear();
    Bytes buffer(64, 0);
    Torva::CBitStreamO stream(buffer.data(), static_cast<std::uint32_t>(buffer.size() * 8));
    // Moves the stream to byte 21, one more than the configured MaxMsgSize of 20.
    stream.Seek(21 * 8); // longer than the instrument takes
    link.Send(&listener, stream);
    // Send reports nothing at once; the failure comes only on a later turn of the event loop.
    EXPECT_TRUE(listener.Events.empty());
    ASSERT_TRUE(link.Settle());
    // The failure reaches the sender through OnError, carrying code 20.
    EXPECT_EQ(listener.Events, std::vector<std::string>{"error 20"});
}

TEST(EmulatorLinkTest, NothingIsSentWithoutAnInstrument)
{
    CEmulatorLink link({}, false);
    CListener listener(&link);
    Bytes buffer(64, 0);
    Torva::CBitStreamO stream(buffer.data(), static_cast<std::uint32_t>(buffer.size() * 8));
    stream.Seek(18 * 8);
    // With no instrument, Send returns -1 and SendSync returns 1, and the instrument records no
    // frame at all.
    EXPECT_EQ(link.Send(&listener, stream), -1);
    EXPECT_EQ(link.SendSync(&listener, stream), 1);
    EXPECT_TRUE(link.Instrument().Observe().Frames.empty());
}

// Tasks run in order of due time, and tasks with equal due times run in the order they were
// scheduled. Task 5 is scheduled from inside task 2 with no delay, so it is due before the 5 ms
// task 3 and runs before it.
TEST(LoopSchedulerTest, RunsTasksByDueTimeThenInScheduledOrder)
{
    using namespace std::chrono_literals;
    CLoopScheduler scheduler;
    std::vector<int> order;
    scheduler.Schedule(30ms, [&] { order.push_back(4); });
    scheduler.Schedule(0us, [&] { order.push_back(1); });
    scheduler.Schedule(5ms, [&] { order.push_back(3); });
    scheduler.Schedule(0us,
                       [&]
                       {
                           order.push_back(2);
                           scheduler.Schedule(0us, [&] { order.push_back(5); });
                       });
    // Schedule never runs a task inside its own call, even one with no delay.
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(FrelkTest::PumpUntil([&] { return scheduler.Pending() == 0; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 5, 3, 4}));
}

TEST(LoopSchedulerTest, DropsWhatIsPendingWhenDestroyed)
{
    int runs = 0;
    {
        CLoopScheduler scheduler;
        // A value-initialised duration makes the task due at once. Destroying the scheduler before
        // any pumping drops both tasks, so 20 ms of pumping runs neither.
        scheduler.Schedule({}, [&] { ++runs; });
        scheduler.Schedule(std::chrono::milliseconds(1), [&] { ++runs; });
    }
    FrelkTest::PumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(runs, 0);
}

} // namespace
} // namespace Frelk::Test
