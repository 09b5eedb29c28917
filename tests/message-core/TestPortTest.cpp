// The in-memory port that the tests of every layer build on.
#include "tests/support/TestPort.h"

#include "tests/message-core/PortProbes.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{

using Frelk::Test::CProbeMsg;
using Frelk::Test::CProbeProtocol;
using Frelk::Test::CTestPort;
using Torva::CBitStreamI;
using Torva::CBitStreamO;
using Torva::Port::CMsgHeader;
using Bytes = std::vector<std::uint8_t>;

// Writes a probe message with the given fields into a 64-byte buffer, then sends it either through
// the protocol's queued Send or straight through the port's SendSync.
void SendProbe(CProbeProtocol& protocol, std::uint32_t msgId, Bytes fields = {}, bool sync = false)
{
    Bytes buffer(64, 0);
    CBitStreamO stream(buffer.data(), 64 * 8);
    CProbeMsg(&protocol, msgId, std::move(fields)).Write(stream);
    if (sync)
    {
        protocol.GetPort()->SendSync(&protocol, stream);
        return;
    }
    protocol.Send(stream);
}

// A tool-side and an instrument-side stack over two joined ports; the instrument answers
// message 0 with message 1 from inside its dispatch.
class TestPortPair : public testing::Test
{
protected:
    // Joins the two ports, registers one probe protocol on each, and installs handlers that record
    // whether the reply reached the tool before the instrument's dispatch returned.
    TestPortPair()
    {
        tool.ConnectPeer(instrument);
        tool.Register(&toolCtrl);
        instrument.Register(&deviceCtrl);
        // depth is above zero only while this handler runs; the tool's list growing past
        // repliesBefore here would mean the reply was delivered during this dispatch.
        deviceCtrl.OnDispatch = [this](CBitStreamI&, const CMsgHeader& header)
        {
            ++depth;
            if (header.MsgId == 0)
            {
                SendProbe(deviceCtrl, 1, {0x2A});
            }
            nested = nested || toolCtrl.Dispatched.size() > repliesBefore;
            --depth;
        };
        // A tool dispatch while the instrument's handler is still on the stack also counts as
        // nesting.
        toolCtrl.OnDispatch = [this](CBitStreamI&, const CMsgHeader&) { nested = nested || depth > 0; };
    }

    CTestPort tool;
    CTestPort instrument;
    CProbeProtocol toolCtrl{&tool, 7, 0, "tool"};
    CProbeProtocol deviceCtrl{&instrument, 7, 0, "device"};
    // Shared by the two handlers; nested stays true once set.
    int depth = 0;
    bool nested = false;
    std::size_t repliesBefore = 0;
};

TEST_F(TestPortPair, RequestAndReplyTravelWithoutNesting)
{
    SendProbe(toolCtrl, 0);
    ASSERT_EQ(deviceCtrl.Dispatched.size(), 1u);
    ASSERT_EQ(toolCtrl.Dispatched.size(), 1u);
    EXPECT_EQ(toolCtrl.Dispatched[0].Header.MsgId, 1u);
    EXPECT_EQ(toolCtrl.Dispatched[0].Header.PayloadSize, 1u);
    // The reply sent from inside the instrument's dispatch is delivered only after that dispatch
    // returns.
    EXPECT_FALSE(nested);
    EXPECT_EQ(tool.GetSentFrames().size(), 1u);
    EXPECT_EQ(instrument.GetSentFrames().size(), 1u);
    EXPECT_EQ(instrument.GetReceiveResults(), (std::vector<std::int32_t>{0}));
}

TEST_F(TestPortPair, HeldFramesWaitForDeliverPending)
{
    // Only the tool's frames are held; the instrument still delivers its reply at once, which is
    // why the tool sees one dispatch after DeliverPending.
    tool.SetAutoDeliver(false);
    SendProbe(toolCtrl, 0);
    SendProbe(toolCtrl, 2, {}, true);
    // Both the queued and the sync send are held.
    EXPECT_EQ(tool.PendingDeliveries(), 2u);
    EXPECT_TRUE(deviceCtrl.Dispatched.empty());
    tool.DeliverPending();
    EXPECT_EQ(tool.PendingDeliveries(), 0u);
    ASSERT_EQ(deviceCtrl.Dispatched.size(), 2u);
    EXPECT_EQ(deviceCtrl.Dispatched[1].Header.MsgId, 2u);
    EXPECT_EQ(toolCtrl.Dispatched.size(), 1u);
}

TEST_F(TestPortPair, DestroyedPeerIsDisconnected)
{
    auto spare = std::make_unique<CTestPort>();
    // The spare takes the instrument's place as the tool's peer, so after it is destroyed the
    // frame is recorded but reaches no one.
    tool.ConnectPeer(*spare);
    spare.reset();
    SendProbe(toolCtrl, 0);
    EXPECT_TRUE(deviceCtrl.Dispatched.empty());
    EXPECT_EQ(tool.GetSentFrames().size(), 1u);
}

TEST(TestPort, RecordsSyncAndQueuedSends)
{
    CTestPort port;
    CProbeProtocol ctrl(&port, 7);
    port.Register(&ctrl);
    SendProbe(ctrl, 0, {}, true);
    SendProbe(ctrl, 4, {4});
    ASSERT_EQ(port.GetSentFrames().size(), 2u);
    EXPECT_TRUE(port.GetSentFrames()[0].Sync);
    // Sync frames carry sequence -1, while queued frames are numbered from 0.
    EXPECT_EQ(port.GetSentFrames()[0].Sequence, -1);
    EXPECT_EQ(port.GetSentFrames()[0].Bytes.size(), 18u);
    EXPECT_FALSE(port.LastSent().Sync);
    EXPECT_EQ(port.LastSent().Sequence, 0);
    // The one field byte makes this frame one byte longer than the empty one.
    EXPECT_EQ(port.LastSent().Bytes.size(), 19u);
    port.ClearSentFrames();
    EXPECT_TRUE(port.GetSentFrames().empty());
}

TEST(TestPort, SendFailureReportsTheCodeToEveryProtocol)
{
    CTestPort port;
    CProbeProtocol ctrl(&port, 7);
    CProbeProtocol it(&port, 2);
    port.Register(&ctrl);
    port.Register(&it);
    // While a failure code is set, sends record nothing, Send returns -1, SendSync returns 1, and
    // each failure is reported to every registered protocol, hence two errors on the second one.
    port.SetSendFailure(20);
    Bytes buffer(64, 0);
    CBitStreamO stream(buffer.data(), 64 * 8);
    CProbeMsg(&ctrl, 0).Write(stream);
    EXPECT_EQ(ctrl.Send(stream), -1);
    EXPECT_EQ(port.SendSync(&ctrl, stream), 1);
    EXPECT_TRUE(port.GetSentFrames().empty());
    ASSERT_EQ(it.Errors.size(), 2u);
    EXPECT_EQ(it.Errors[0].Code, 20);
    EXPECT_EQ(port.GetErrorText(it.Errors[0]), "Test transport error 20");

    // Code 0 clears the failure.
    port.SetSendFailure(0);
    EXPECT_EQ(ctrl.Send(stream), 0);
}

TEST(TestPort, MaxMessageSizeIsSettable)
{
    CTestPort port;
    // Default size; the setter and the constructor argument both replace it.
    EXPECT_EQ(port.GetMaxMsgSize(), 49152u);
    port.SetMaxMsgSize(512);
    EXPECT_EQ(port.GetMaxMsgSize(), 512u);
    EXPECT_EQ(CTestPort(64).GetMaxMsgSize(), 64u);
}

} // namespace
