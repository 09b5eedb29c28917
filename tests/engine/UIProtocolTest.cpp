// The UI protocol client against hand-made instrument replies on an in-memory port.
#include "external/orvel/protocol/ui/UIProtocol.h"

#include "tests/engine/EngineTestSupport.h"
#include "tests/support-engine/EmulatorLink.h"
#include "tests/support-gui/GuiTestSupport.h"
#include "tests/support/TestPort.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace Frelk::Test
{
namespace
{

using namespace Torva::Protocol::UI;
using Orvel::Protocol::UI::CUIProtocol;
using Orvel::Protocol::UI::IUIFinish;

class CCompletionLog final : public IUIFinish
{
public:
    void AfterUIBegin(bool failed) override
    {
        Calls.push_back(std::string("begin") + (failed ? " failed" : ""));
    }
    void AfterUIEnd(bool failed) override { Calls.push_back(std::string("end") + (failed ? " failed" : "")); }
    // A count of zero, as a failed reply reports, leaves Entries empty, so each call replaces what
    // the previous info reply left there.
    void OnInfoRecevied(bool failed, unsigned count, const CInfoEntry* entries) override
    {
        Calls.push_back(std::string("info ") + std::to_string(count) + (failed ? " failed" : ""));
        Entries.assign(entries, entries + count);
    }

    // Each completion callback adds one string such as "begin" or "info 2 failed", so a test can
    // compare the whole order of completions and their failure flags as a single list.
    std::vector<std::string> Calls;
    std::vector<CInfoEntry> Entries;
};

class UIProtocolTest : public testing::Test
{
protected:
    void Reply(const Torva::Port::CMsgBase& message) { m_port.Inject(EncodeFrame(message)); }

    // Count carries the full number of entries given, but only the first MaxEntries are copied
    // into the reply. A longer list therefore tests the client's own limit, which the ten-entry
    // test expects to be eight, without writing past the reply's array.
    void ReplyInfo(std::uint32_t status, std::vector<CInfoEntry> entries)
    {
        CRpyInfo reply(&m_instrument);
        reply.Status = status;
        reply.Count = static_cast<std::uint32_t>(entries.size());
        std::copy_n(entries.begin(), std::min<std::size_t>(entries.size(), CRpyInfo::MaxEntries),
                    reply.Entries.begin());
        Reply(reply);
    }

    // Used for CAckBegin and CAckEnd. In these tests a status of 0 completes without the failed
    // flag, and any other status completes with it.
    template <class TAck> void ReplyAck(std::uint32_t status)
    {
        TAck ack(&m_instrument);
        ack.Status = status;
        Reply(ack);
    }

    // Leaves the client Idle with a kept display description.
    void ClaimInfo(std::vector<CInfoEntry> entries)
    {
        // ASSERT in a helper returns only from the helper, so a failure here does not stop the
        // calling test on its own.
        ASSERT_EQ(m_client->QueryInfo(), CUIProtocol::Sent);
        ReplyInfo(0, std::move(entries));
        ASSERT_EQ(m_client->GetState(), CUIProtocol::Idle);
        // Clears the info completion, so the caller sees only what its own requests cause.
        m_log.Calls.clear();
    }

    // A new client; the old one goes first, since it unregisters protocol 6 when it goes.
    void Renew()
    {
        m_client.reset();
        // Assigning make_unique straight to m_client would build the new client before the old one
        // is destroyed.
        m_client = std::make_unique<CUIProtocol>(&m_port, &m_log, ShortTimeout);
    }

    std::size_t Sent() const { return m_port.GetSentFrames().size(); }
    const Bytes& LastFrame() const { return m_port.LastSent().Bytes; }

    CTestPort m_port;
    CUIBase m_instrument{&m_port}; // writes the instrument's replies; not registered
    CCompletionLog m_log;
    // m_port is declared first, so it exists when the client registers with it, and the client is
    // destroyed before the port.
    std::unique_ptr<CUIProtocol> m_client = std::make_unique<CUIProtocol>(&m_port, &m_log, ShortTimeout);
};

// One row per request. The member-function pointer lets a single loop drive each request and check
// the message id it sends and the state it then waits in.
struct CRequestCase
{
    const char* Name;
    std::int32_t (CUIProtocol::*Request)();
    std::uint32_t MsgId;
    CUIProtocol::EState Waiting;
};

const CRequestCase RequestCases[] = {
    {"QueryInfo", &CUIProtocol::QueryInfo, CQryInfo::Id, CUIProtocol::WaitInfo},
    {"Begin", &CUIProtocol::Begin, CReqBegin::Id, CUIProtocol::WaitBegin},
    {"End", &CUIProtocol::End, CReqEnd::Id, CUIProtocol::WaitEnd},
};

TEST_F(UIProtocolTest, RegistersWithThePortForItsLifetime)
{
    EXPECT_TRUE(m_port.IsRegistered(m_client.get()));
    const CUIProtocol* gone = m_client.get();
    m_client.reset();
    EXPECT_FALSE(m_port.IsRegistered(gone));
}

TEST_F(UIProtocolTest, EachRequestSendsItsMessageAndWaitsForItsAnswer)
{
    for (const CRequestCase& request : RequestCases)
    {
        SCOPED_TRACE(request.Name);
        Renew();
        m_port.ClearSentFrames();
        // Calls the request through the member pointer on the freshly made client.
        EXPECT_EQ(((*m_client).*request.Request)(), CUIProtocol::Sent);
        EXPECT_EQ(m_client->GetState(), request.Waiting);
        ASSERT_EQ(Sent(), 1u);
        EXPECT_EQ(IdOf(LastFrame()), (CFrameId{CUIBase::ProtocolId, request.MsgId}));
        // The word at byte 8 of the frame is expected to hold the protocol version.
        EXPECT_EQ(WordAt(LastFrame(), 8), CUIBase::ProtocolVersion);
    }
}

// While WaitInfo is outstanding, every request is refused with NotIdle and the sent-frame count
// stays at the single query.
TEST_F(UIProtocolTest, EveryRequestIsRefusedWhileOneIsOutstanding)
{
    ASSERT_EQ(m_client->QueryInfo(), CUIProtocol::Sent);
    EXPECT_EQ(m_client->Begin(), CUIProtocol::NotIdle);
    EXPECT_EQ(m_client->End(), CUIProtocol::NotIdle);
    EXPECT_EQ(m_client->QueryInfo(), CUIProtocol::NotIdle);
    EXPECT_EQ(m_client->SendText("Erasing..."), CUIProtocol::NotIdle);
    EXPECT_EQ(m_client->SendProgress(5), CUIProtocol::NotIdle);
    EXPECT_EQ(Sent(), 1u);
    EXPECT_EQ(m_client->GetState(), CUIProtocol::WaitInfo);
}

TEST_F(UIProtocolTest, TextAndProgressNeedASuccessfulInfoReplyFirst)
{
    // Before any accepted info reply, text and progress are refused with NoDisplayInfo and send no
    // frame.
    EXPECT_EQ(m_client->SendText("Erasing..."), CUIProtocol::NoDisplayInfo);
    EXPECT_EQ(m_client->SendProgress(5), CUIProtocol::NoDisplayInfo);
    EXPECT_EQ(Sent(), 0u);
}

TEST_F(UIProtocolTest, InfoReplyIsKeptAndReported)
{
    ASSERT_EQ(m_client->QueryInfo(), CUIProtocol::Sent);
    ReplyInfo(0, {{1, 0, 0}, {0, 2, 0}});
    EXPECT_EQ(m_log.Calls, (std::vector<std::string>{"info 2"}));
    ASSERT_EQ(m_log.Entries.size(), 2u);
    EXPECT_EQ(m_log.Entries[1].Value1, 2u);
    EXPECT_EQ(m_client->GetState(), CUIProtocol::Idle);
}

TEST_F(UIProtocolTest, InfoReplyWithTenEntriesKeepsEight)
{
    ASSERT_EQ(m_client->QueryInfo(), CUIProtocol::Sent);
    ReplyInfo(0, std::vector<CInfoEntry>(10, CInfoEntry{0, 1, 0}));
    EXPECT_EQ(m_log.Calls, (std::vector<std::string>{"info 8"}));
    EXPECT_EQ(m_log.Entries.size(), 8u);
}

// A refused info reply reports zero entries and leaves the client in WaitInfo, so later requests
// stay blocked.
TEST_F(UIProtocolTest, RefusedInfoReportsNothingKeptAndLeavesTheClientWaiting)
{
    ASSERT_EQ(m_client->QueryInfo(), CUIProtocol::Sent);
    ReplyInfo(1, {{0, 2, 0}});
    EXPECT_EQ(m_log.Calls, (std::vector<std::string>{"info 0 failed"}));
    EXPECT_EQ(m_client->GetState(), CUIProtocol::WaitInfo);
    EXPECT_EQ(m_client->Begin(), CUIProtocol::NotIdle);
    // The reply stopped the timer: no time-out follows.
    FrelkTest::PumpFor(BeyondTimeout);
    EXPECT_EQ(m_log.Calls.size(), 1u);
}

TEST_F(UIProtocolTest, ProgressStyleFollowsTheFirstEntrysSecondValue)
{
    const struct
    {
        CInfoEntry First;
        std::uint8_t Style;
    } cases[] = {{{0, 2, 0}, 1}, {{0, 1, 0}, 0}, {{1, 0, 0}, 0}, {{0, 200, 0}, 1}};
    for (const auto& test : cases)
    {
        SCOPED_TRACE(testing::Message() << "Value1 " << test.First.Value1);
        Renew();
        // The zeroed second entry shows that only the first entry decides the style.
        ClaimInfo({test.First, {0, 0, 0}});
        ASSERT_EQ(m_client->SendProgress(42), CUIProtocol::Sent);
        const auto progress = Decode<CReqProgress>(LastFrame(), &m_instrument);
        EXPECT_EQ(progress.Param0, 0);
        EXPECT_EQ(progress.Param1, test.Style);
        EXPECT_EQ(progress.Param2, 0);
        EXPECT_EQ(progress.Value, 42);
        EXPECT_EQ(m_client->GetState(), CUIProtocol::Idle);
    }
}

// The payload is three zero bytes, then a four-byte length, then the text. A 40-byte text is sent
// as 33 bytes, so the frame is HeaderSize + 7 + 33 + TrailerSize bytes long.
TEST_F(UIProtocolTest, TextIsSentWithAtMost33Bytes)
{
    ClaimInfo({{0, 1, 0}});
    const std::string text(40, 'x');
    ASSERT_EQ(m_client->SendText(wxString(text)), CUIProtocol::Sent);
    const std::size_t payload = Torva::Port::CPortUSBBase::HeaderSize;
    EXPECT_EQ(LastFrame()[payload], 0);
    EXPECT_EQ(LastFrame()[payload + 1], 0);
    EXPECT_EQ(LastFrame()[payload + 2], 0);
    EXPECT_EQ(WordAt(LastFrame(), payload + 3), 33u);
    EXPECT_EQ(LastFrame().size(), payload + 7 + 33 + Torva::Port::CPortUSBBase::TrailerSize);

    ASSERT_EQ(m_client->SendText("Erasing..."), CUIProtocol::Sent);
    EXPECT_EQ(Decode<CReqText>(LastFrame(), &m_instrument).GetText(), "Erasing...");
    EXPECT_EQ(m_client->GetState(), CUIProtocol::Idle);
}

TEST_F(UIProtocolTest, BeginAnswerReportsItsStatusAndFreesTheClient)
{
    // Both statuses reuse one client, which shows that even a failed Begin returns it to Idle.
    for (const std::uint32_t status : {0u, 5u})
    {
        SCOPED_TRACE(status);
        m_log.Calls.clear();
        ASSERT_EQ(m_client->Begin(), CUIProtocol::Sent);
        ReplyAck<CAckBegin>(status);
        EXPECT_EQ(m_log.Calls, (std::vector<std::string>{status == 0 ? "begin" : "begin failed"}));
        EXPECT_EQ(m_client->GetState(), CUIProtocol::Idle);
    }
}

// After a refused End the state stays Failed, so every later request gets NotIdle.
TEST_F(UIProtocolTest, RefusedEndLeavesTheClientFailedForGood)
{
    ASSERT_EQ(m_client->End(), CUIProtocol::Sent);
    ReplyAck<CAckEnd>(5);
    EXPECT_EQ(m_log.Calls, (std::vector<std::string>{"end failed"}));
    EXPECT_EQ(m_client->GetState(), CUIProtocol::Failed);
    EXPECT_EQ(m_client->Begin(), CUIProtocol::NotIdle);
}

TEST_F(UIProtocolTest, AcceptedEndFreesTheClient)
{
    ASSERT_EQ(m_client->End(), CUIProtocol::Sent);
    ReplyAck<CAckEnd>(0);
    EXPECT_EQ(m_log.Calls, (std::vector<std::string>{"end"}));
    EXPECT_EQ(m_client->GetState(), CUIProtocol::Idle);
}

// Answers arriving while Idle, and answers of another kind while WaitBegin, cause no callback and
// no change of state.
TEST_F(UIProtocolTest, AnswersNobodyWaitsForAreIgnored)
{
    ReplyAck<CAckBegin>(0);
    ReplyAck<CAckEnd>(0);
    ReplyInfo(0, {{0, 2, 0}});
    ASSERT_EQ(m_client->Begin(), CUIProtocol::Sent);
    ReplyAck<CAckEnd>(0);
    ReplyInfo(0, {{0, 2, 0}});
    EXPECT_TRUE(m_log.Calls.empty());
    EXPECT_EQ(m_client->GetState(), CUIProtocol::WaitBegin);
    EXPECT_EQ(m_client->SendProgress(1), CUIProtocol::NotIdle);
}

// An unanswered request completes as failed, so that the transfer it belongs to goes on.
TEST_F(UIProtocolTest, UnansweredRequestCompletesAsFailedOnItsTimeOut)
{
    // Ordered like RequestCases, so that expected[i] belongs to RequestCases[i].
    const char* expected[] = {"info 0 failed", "begin failed", "end failed"};
    for (std::size_t i = 0; i < std::size(RequestCases); ++i)
    {
        SCOPED_TRACE(RequestCases[i].Name);
        m_log.Calls.clear();
        Renew();
        ASSERT_EQ(((*m_client).*RequestCases[i].Request)(), CUIProtocol::Sent);
        // Pumps events until the reply time-out has fired the completion callback.
        EXPECT_TRUE(FrelkTest::PumpUntil([&] { return !m_log.Calls.empty(); }));
        EXPECT_EQ(m_log.Calls, (std::vector<std::string>{expected[i]}));
        EXPECT_EQ(m_client->GetState(), CUIProtocol::Failed);

        // A late answer changes nothing.
        ReplyAck<CAckBegin>(0);
        ReplyAck<CAckEnd>(0);
        ReplyInfo(0, {{0, 2, 0}});
        FrelkTest::PumpFor(BeyondTimeout);
        EXPECT_EQ(m_log.Calls.size(), 1u);
        EXPECT_EQ(m_client->QueryInfo(), CUIProtocol::NotIdle);
    }
}

TEST_F(UIProtocolTest, PortErrorWhileWaitingFailsSilently)
{
    ASSERT_EQ(m_client->Begin(), CUIProtocol::Sent);
    // A port error while waiting moves the client to Failed without any callback, and no time-out
    // completion follows later.
    m_port.BroadcastError({19, 0});
    EXPECT_EQ(m_client->GetState(), CUIProtocol::Failed);
    FrelkTest::PumpFor(BeyondTimeout);
    EXPECT_TRUE(m_log.Calls.empty());
}

TEST_F(UIProtocolTest, PortErrorWhileIdleChangesNothing)
{
    // A port error while Idle is ignored, so the client can still send.
    m_port.BroadcastError({19, 0});
    EXPECT_EQ(m_client->GetState(), CUIProtocol::Idle);
    EXPECT_EQ(m_client->QueryInfo(), CUIProtocol::Sent);
}

TEST_F(UIProtocolTest, ClosedPortEndsTheClientWithoutCompletion)
{
    // Closing the port while End is outstanding fails the client with no completion, not even one
    // from the time-out.
    ASSERT_EQ(m_client->End(), CUIProtocol::Sent);
    m_port.BroadcastClose();
    EXPECT_EQ(m_client->GetState(), CUIProtocol::Failed);
    FrelkTest::PumpFor(BeyondTimeout);
    EXPECT_TRUE(m_log.Calls.empty());
}

} // namespace
} // namespace Frelk::Test
