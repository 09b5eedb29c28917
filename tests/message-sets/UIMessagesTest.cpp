/*
 * Checks the UI message set the same way as the IT tests, at the one header version 1. Each
 * UICases entry must write its golden frame, read back into one named callback, rewrite to the
 * same bytes and be dropped when one payload byte short. A CSevenBitPort must give the same frame
 * as the plain port. Fixed tests cover the 8-entry limit of the info reply, initial field values,
 * the 33 characters of text written and the 32 kept on receive, and which versions and ids are
 * dispatched.
 */
#include "message-core/ui/UIBase.h"
#include "tests/message-sets/MessageSetTest.h"

#include <algorithm>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{

using namespace Torva::Protocol::UI;
using namespace Frelk::Test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Protocol id in every UI frame built here.
constexpr std::uint32_t UIId = 6;

class CUIRecorder : public CUIBase
{
public:
    // Registers on the port here and unregisters in the destructor, so the port must outlive the
    // recorder.
    explicit CUIRecorder(Torva::Port::CPortBase& port) : CUIBase(&port) { port.Register(this); }
    ~CUIRecorder() override { GetPort()->Unregister(this); }

    void OnError(const Torva::Port::CPortError&) override { Log.Callbacks.emplace_back("OnError"); }
    void OnReqProgress(const CReqProgress& m) override { Log.Record("OnReqProgress", m); }
    void OnReqText(const CReqText& m) override { Log.Record("OnReqText", m); }
    void OnQryInfo(const CQryInfo& m) override { Log.Record("OnQryInfo", m); }
    void OnReqEnd(const CReqEnd& m) override { Log.Record("OnReqEnd", m); }
    void OnReqBegin(const CReqBegin& m) override { Log.Record("OnReqBegin", m); }
    void OnRpyInfo(const CRpyInfo& m) override { Log.Record("OnRpyInfo", m); }
    void OnAckEnd(const CAckEnd& m) override { Log.Record("OnAckEnd", m); }
    void OnAckBegin(const CAckBegin& m) override { Log.Record("OnAckBegin", m); }

    CCallLog Log;
};

struct CUICase
{
    // Also the source of the test name: CaseName drops its leading On.
    const char* Callback;
    std::uint32_t MsgId;
    std::function<Bytes(CUIBase&)> Write;
    // Plain payload in hex; an empty one means no fields and keeps the case out of
    // UIMessageWithFieldsTest.
    const char* Payload;
};

template <class TMsg> Bytes WriteDefault(CUIBase& protocol)
{
    return WriteFrame(TMsg(&protocol));
}

// Status is 32-bit on the UI wire, so 5 becomes 00000005.
template <class TAck, std::uint32_t Status> Bytes WriteAck(CUIBase& protocol)
{
    TAck ack(&protocol);
    ack.Status = Status;
    return WriteFrame(ack);
}

const CUICase UICases[] = {
    {"OnReqBegin", 0, WriteDefault<CReqBegin>, ""},
    {"OnAckBegin", 1, WriteAck<CAckBegin, 0x01020304>, "01020304"},
    {"OnReqEnd", 2, WriteDefault<CReqEnd>, ""},
    {"OnAckEnd", 3, WriteAck<CAckEnd, 5>, "00000005"},
    {"OnQryInfo", 4, WriteDefault<CQryInfo>, ""},
    {"OnRpyInfo", 5,
     [](CUIBase& p)
     {
         CRpyInfo m(&p);
         m.Status = 0;
         m.Count = 2;
         // Each entry is three single bytes; {1, 0x82, 0xFF} is 0182FF, after the 32-bit Status
         // and the count byte 02.
         m.Entries[0] = {0, 2, 0};
         m.Entries[1] = {1, 0x82, 0xFF};
         return WriteFrame(m);
     },
     "00000000 02 000200 0182FF"},
    {"OnReqText", 6,
     [](CUIBase& p)
     {
         CReqText m(&p);
         m.Param0 = 1;
         m.Param1 = 2;
         m.Param2 = 0x83;
         // Written as a 32-bit length 00000002 and then the two characters 4869, with no
         // terminator.
         m.SetText("Hi");
         return WriteFrame(m);
     },
     "01 02 83 00000002 4869"},
    {"OnReqProgress", 7,
     [](CUIBase& p)
     {
         CReqProgress m(&p);
         m.Param0 = 0;
         m.Param1 = 1;
         m.Param2 = 0xFF;
         // 55 is 0x37, one byte.
         m.Value = 55;
         return WriteFrame(m);
     },
     "00 01 FF 37"},
};

class UIMessageTest : public ::testing::TestWithParam<CUICase>
{
protected:
    // Always header version 1, the only version UIDispatchFilterTest shows is dispatched.
    Bytes GoldenFrame() const { return BuildFrame(UIId, 1, GetParam().MsgId, Hex(GetParam().Payload)); }

    CTestPort port;
    CUIRecorder recorder{port};
};

TEST_P(UIMessageTest, WritesItsFrame)
{
    EXPECT_EQ(GetParam().Write(recorder), GoldenFrame());
}

TEST_P(UIMessageTest, ReadsBackIntoItsCallback)
{
    const Bytes frame = GoldenFrame();
    EXPECT_EQ(port.Inject(frame), Torva::Port::PortOk);
    EXPECT_THAT(recorder.Log.Callbacks, ElementsAre(GetParam().Callback));
    EXPECT_EQ(recorder.Log.Rewritten, frame);
}

TEST_P(UIMessageTest, HasNoSevenBitForm)
{
    CSevenBitPort sevenBitPort;
    CUIRecorder sevenBitRecorder{sevenBitPort};
    const Bytes frame = GetParam().Write(sevenBitRecorder);
    // The 7-bit port's flag changes nothing here: the frame equals the plain golden frame and
    // reads back the same.
    EXPECT_EQ(frame, GoldenFrame());
    sevenBitPort.Inject(frame);
    EXPECT_THAT(sevenBitRecorder.Log.Callbacks, ElementsAre(GetParam().Callback));
    EXPECT_EQ(sevenBitRecorder.Log.Rewritten, frame);
}

// OnReqBegin gives the name ReqBegin.
const auto CaseName = [](const auto& info) { return std::string(info.param.Callback).substr(2); };

INSTANTIATE_TEST_SUITE_P(AllMessages, UIMessageTest, ::testing::ValuesIn(UICases), CaseName);

using UIMessageWithFieldsTest = UIMessageTest;

TEST_P(UIMessageWithFieldsTest, IsDroppedWhenItsFieldsRunPastTheFrame)
{
    EXPECT_EQ(port.Inject(WithoutLastPayloadByte(GoldenFrame())), Torva::Port::PortOk);
    // Dropped with PortOk and without OnError.
    EXPECT_THAT(recorder.Log.Callbacks, IsEmpty());
}

std::vector<CUICase> CasesWithFields()
{
    std::vector<CUICase> cases;
    std::copy_if(std::begin(UICases), std::end(UICases), std::back_inserter(cases),
                 [](const CUICase& c) { return !Hex(c.Payload).empty(); });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllMessages, UIMessageWithFieldsTest, ::testing::ValuesIn(CasesWithFields()),
                         CaseName);

class UIProtocolTest : public ::testing::Test
{
protected:
    // An info reply with count entries (i, i + 1, i + 2).
    static Bytes InfoPayload(std::uint8_t count)
    {
        // Status 0 comes first, then the count byte, so InfoPayload(2) is 00000000 02 000102
        // 010203.
        Bytes payload = Hex("00000000");
        payload.push_back(count);
        for (std::uint8_t i = 0; i < count; ++i)
        {
            payload.insert(payload.end(),
                           {i, static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i + 2)});
        }
        return payload;
    }

    CTestPort port;
    CUIRecorder recorder{port};
};

TEST_F(UIProtocolTest, InfoReplyKeepsAtMost8Entries)
{
    port.Inject(BuildFrame(UIId, 1, CRpyInfo::Id, InfoPayload(10)));
    ASSERT_THAT(recorder.Log.Callbacks, ElementsAre("OnRpyInfo"));
    const auto& info = recorder.Log.LastAs<CRpyInfo>();
    EXPECT_EQ(info.Status, 0u);
    // Ten entries are sent, but Count is cut to 8 and only the first 8 triples are read. The last
    // 6 bytes stay unread, and the reply is still delivered.
    EXPECT_EQ(info.Count, 8u);
    for (std::uint32_t i = 0; i < CRpyInfo::MaxEntries; ++i)
    {
        EXPECT_EQ(info.Entries[i].Value0, i);
        EXPECT_EQ(info.Entries[i].Value1, i + 1);
        EXPECT_EQ(info.Entries[i].Value2, i + 2);
    }
}

TEST_F(UIProtocolTest, InfoReplyWritesItsCountAndAtMost8Entries)
{
    CRpyInfo info(&recorder);
    info.Status = 0;
    info.Count = 10;
    // Count 10 is written unchanged at byte 4, after the 32-bit Status, but only 8 entries follow:
    // 5 + 3 * 8 = 29 bytes.
    EXPECT_EQ(PayloadOf(WriteFrame(info)).size(), 5 + 3 * 8u);
    EXPECT_EQ(PayloadOf(WriteFrame(info))[4], 10);
}

TEST_F(UIProtocolTest, NewRepliesHoldStatus1)
{
    // Both acknowledgements and the info reply start at Status 1, and the info reply starts with
    // no entries.
    EXPECT_EQ(CAckBegin(&recorder).Status, 1u);
    EXPECT_EQ(CAckEnd(&recorder).Status, 1u);
    const CRpyInfo info(&recorder);
    EXPECT_EQ(info.Status, 1u);
    EXPECT_EQ(info.Count, 0u);
    const CReqText text(&recorder);
    EXPECT_EQ(text.GetText(), "");
    EXPECT_EQ(text.Param0, 0);
    EXPECT_EQ(CReqProgress(&recorder).Value, 0);
}

TEST_F(UIProtocolTest, TextOf40CharactersIsSentWith33)
{
    const std::string text(40, 'x');
    CReqText message(&recorder);
    message.SetText(text);
    const Bytes payload = PayloadOf(WriteFrame(message));
    // Three zero parameter bytes, then the length 0x21, which is 33, followed by 33 of the 40
    // characters.
    Bytes expected = Hex("000000 00000021");
    expected.insert(expected.end(), 33, 'x');
    EXPECT_EQ(payload, expected);
}

TEST_F(UIProtocolTest, ShorterTextClearsTheRestOfTheField)
{
    CReqText message(&recorder);
    message.SetText(std::string(33, 'x'));
    // A shorter SetText clears what the longer one left, so only 2 characters are read back and
    // written.
    message.SetText("ab");
    EXPECT_EQ(message.GetText(), "ab");
    EXPECT_EQ(PayloadOf(WriteFrame(message)), Hex("000000 00000002 6162"));
}

TEST_F(UIProtocolTest, ReceivedTextKeeps32Bytes)
{
    // Length 0x28 is 40, and 40 characters follow, 'A' through 'h'.
    Bytes payload = Hex("000000 00000028");
    for (char c = 'A'; c < 'A' + 40; ++c)
    {
        payload.push_back(static_cast<std::uint8_t>(c));
    }
    port.Inject(BuildFrame(UIId, 1, CReqText::Id, payload));
    ASSERT_THAT(recorder.Log.Callbacks, ElementsAre("OnReqText"));
    const auto& text = recorder.Log.LastAs<CReqText>();
    EXPECT_EQ(text.GetText(), std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"));
    // Only the first 32, 'A' through the backquote, are kept, and the byte after them is NUL.
    EXPECT_EQ(text.Text[32], '\0');
}

TEST_F(UIProtocolTest, ReceivedTextLongerThanTheFrameIsDropped)
{
    // The declared length 0x10 is 16, but only three characters follow.
    port.Inject(BuildFrame(UIId, 1, CReqText::Id, Hex("000000 00000010 414243")));
    EXPECT_THAT(recorder.Log.Callbacks, IsEmpty());
}

struct CFilterCase
{
    std::uint32_t Version;
    std::uint32_t MsgId;
    bool Delivered;
};

class UIDispatchFilterTest : public ::testing::TestWithParam<CFilterCase>
{
};

TEST_P(UIDispatchFilterTest, AcceptsOnlyVersion1AndKnownIds)
{
    CTestPort port;
    CUIRecorder recorder{port};
    // Empty payloads with the ids of ReqBegin and ReqEnd, which carry no fields, so only the
    // header decides dispatch.
    EXPECT_EQ(port.Inject(BuildFrame(UIId, GetParam().Version, GetParam().MsgId, {})), Torva::Port::PortOk);
    EXPECT_EQ(recorder.Log.Callbacks.size(), GetParam().Delivered ? 1u : 0u);
}

// Versions 0 and 2 are refused, as are id 8, one past ReqProgress's 7, and 0xFFFFFFFF.
INSTANTIATE_TEST_SUITE_P(Headers, UIDispatchFilterTest,
                         ::testing::Values(CFilterCase{1, CReqBegin::Id, true},
                                           CFilterCase{1, CReqEnd::Id, true},
                                           CFilterCase{0, CReqBegin::Id, false},
                                           CFilterCase{2, CReqBegin::Id, false}, CFilterCase{1, 8, false},
                                           CFilterCase{1, 0xFFFFFFFF, false}));

} // namespace
