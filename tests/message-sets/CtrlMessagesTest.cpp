/*
 * Checks the control message set: every message's plain frame against golden bytes, its read-back
 * into the matching callback, its seven-bit payload size, and that truncated frames are dropped.
 * CCtrlRecorder logs each callback with the message it received, and the log's rewritten frame is
 * compared with the injected one, so reading and then writing must reproduce the frame exactly.
 * Further tests cover field order, the protocol reply's id list, initial field values, header
 * filtering by version and id, and a tool and instrument pair exchanging a query and its reply.
 */
#include "message-core/ctrl/CtrlBase.h"
#include "tests/message-sets/MessageSetTest.h"

#include <algorithm>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{

using namespace Torva::Protocol::Ctrl;
using namespace Frelk::Test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint32_t CtrlId = 7;

// Registers itself on the port it is given and unregisters on destruction, so it must not outlive
// that port; every message callback appends its name and message to Log.
class CCtrlRecorder : public CCtrlBase
{
public:
    explicit CCtrlRecorder(Torva::Port::CPortBase& port) : CCtrlBase(&port) { port.Register(this); }
    ~CCtrlRecorder() override { GetPort()->Unregister(this); }

    // Errors record only the callback name, with no message.
    void OnError(const Torva::Port::CPortError&) override { Log.Callbacks.emplace_back("OnError"); }
    void OnReqSetSerial(const CReqSetSerial& m) override { Log.Record("OnReqSetSerial", m); }
    void OnQryVersionSpec(const CQryVersionSpec& m) override { Log.Record("OnQryVersionSpec", m); }
    void OnReqBoot(const CReqBoot& m) override { Log.Record("OnReqBoot", m); }
    void OnReqReboot(const CReqReboot& m) override { Log.Record("OnReqReboot", m); }
    void OnQryProtocol(const CQryProtocol& m) override { Log.Record("OnQryProtocol", m); }
    void OnQryVersion(const CQryVersion& m) override { Log.Record("OnQryVersion", m); }
    void OnAckSetSerial(const CAckSetSerial& m) override { Log.Record("OnAckSetSerial", m); }
    void OnRpyVersionSpec(const CRpyVersionSpec& m) override { Log.Record("OnRpyVersionSpec", m); }
    void OnRpyProtocol(const CRpyProtocol& m) override { Log.Record("OnRpyProtocol", m); }
    void OnRpyVersion(const CRpyVersion& m) override { Log.Record("OnRpyVersion", m); }

    CCallLog Log;
};

// One message with distinct field values, its plain payload and the size of its 7-bit payload.
struct CCtrlCase
{
    // Expected callback name, also used for the test name after its On prefix is dropped.
    const char* Callback;
    std::uint32_t MsgId;
    // Builds the message with distinct field values and returns its written frame.
    std::function<Bytes(CCtrlBase&)> Write;
    // Plain payload as hex text; an empty string means the message has no fields.
    const char* Payload;
    // In seven-bit form 8-bit fields stay one byte, 16-bit fields take 3 and 32-bit fields 5: the
    // version reply's 1+1+3+1+1+3+3+5 gives 18 against 14 plain bytes.
    std::size_t SevenBitPayloadSize;
};

// For messages written with their initial values.
template <class TMsg> Bytes WriteDefault(CCtrlBase& protocol)
{
    return WriteFrame(TMsg(&protocol));
}

const CCtrlCase CtrlCases[] = {
    {"OnQryVersion", 0, WriteDefault<CQryVersion>, "", 0},
    {"OnRpyVersion", 1,
     [](CCtrlBase& p)
     {
         CRpyVersion m(&p);
         m.Byte0 = 0x01;
         m.Byte1 = 0x02;
         m.Word2 = 0x0304;
         m.Mode = 4;
         m.Byte4 = 0x05;
         m.Word5 = 0x0607;
         m.Word6 = 0x0809;
         m.Long7 = 0x0A0B0C0D;
         return WriteFrame(m);
     },
     "01 02 03 04 04 05 06 07 08 09 0A 0B 0C 0D", 18},
    {"OnQryProtocol", 2, WriteDefault<CQryProtocol>, "", 0},
    {"OnRpyProtocol", 3,
     [](CCtrlBase& p)
     {
         CRpyProtocol m(&p);
         // The payload is a count, 2, followed by id and version pairs: 02 03 and 0F 7E.
         m.Supported[2] = true;
         m.Versions[2] = 3;
         m.Supported[15] = true;
         m.Versions[15] = 0x7E;
         return WriteFrame(m);
     },
     "02 02 03 0F 7E", 5},
    {"OnReqReboot", 4,
     [](CCtrlBase& p)
     {
         CReqReboot m(&p);
         m.Mode = 4;
         return WriteFrame(m);
     },
     "04", 1},
    {"OnReqBoot", 5,
     [](CCtrlBase& p)
     {
         CReqBoot m(&p);
         m.Address = 0x12345678;
         return WriteFrame(m);
     },
     "12 34 56 78", 5},
    {"OnQryVersionSpec", 6,
     [](CCtrlBase& p)
     {
         CQryVersionSpec m(&p);
         m.Item = 5;
         return WriteFrame(m);
     },
     "05", 1},
    {"OnRpyVersionSpec", 7,
     [](CCtrlBase& p)
     {
         CRpyVersionSpec m(&p);
         m.Status = 0;
         m.Version = 0x0102;
         m.Build = 0x0304;
         return WriteFrame(m);
     },
     "00 01 02 03 04", 7},
    {"OnReqSetSerial", 8,
     [](CCtrlBase& p)
     {
         CReqSetSerial m(&p);
         m.Serial = 0xA1B2C3D4;
         return WriteFrame(m);
     },
     "A1 B2 C3 D4", 5},
    {"OnAckSetSerial", 9,
     [](CCtrlBase& p)
     {
         CAckSetSerial m(&p);
         m.Status = 9;
         return WriteFrame(m);
     },
     "09", 1},
};

class CtrlMessageTest : public ::testing::TestWithParam<CCtrlCase>
{
protected:
    // The frame the protocol should produce for this case, built with the control protocol id,
    // version 0 and the case's message id.
    Bytes GoldenFrame() const { return BuildFrame(CtrlId, 0, GetParam().MsgId, Hex(GetParam().Payload)); }

    CTestPort port;
    CCtrlRecorder recorder{port};
    CSevenBitPort sevenBitPort;
    // The same recorder on a port in seven-bit mode, used by the seven-bit test.
    CCtrlRecorder sevenBitRecorder{sevenBitPort};
};

TEST_P(CtrlMessageTest, WritesItsFrame)
{
    EXPECT_EQ(GetParam().Write(recorder), GoldenFrame());
}

TEST_P(CtrlMessageTest, ReadsBackIntoItsCallback)
{
    const Bytes frame = GoldenFrame();
    EXPECT_EQ(port.Inject(frame), Torva::Port::PortOk);
    EXPECT_THAT(recorder.Log.Callbacks, ElementsAre(GetParam().Callback));
    // The recorded message, written again, must give back the injected frame.
    EXPECT_EQ(recorder.Log.Rewritten, frame);
}

using CtrlMessageWithFieldsTest = CtrlMessageTest;

// Inject still reports PortOk; the message is dropped without any callback.
TEST_P(CtrlMessageWithFieldsTest, IsDroppedWhenItsFieldsRunPastTheFrame)
{
    EXPECT_EQ(port.Inject(WithoutLastPayloadByte(GoldenFrame())), Torva::Port::PortOk);
    EXPECT_THAT(recorder.Log.Callbacks, IsEmpty());
}

TEST_P(CtrlMessageTest, SevenBitFormHasItsSizeAndReadsBack)
{
    // Written rather than taken from a golden frame, since only the size of its payload is fixed
    // here.
    const Bytes frame = GetParam().Write(sevenBitRecorder);
    EXPECT_EQ(PayloadOf(frame).size(), GetParam().SevenBitPayloadSize);
    EXPECT_EQ(sevenBitPort.Inject(frame), Torva::Port::PortOk);
    EXPECT_THAT(sevenBitRecorder.Log.Callbacks, ElementsAre(GetParam().Callback));
    EXPECT_EQ(sevenBitRecorder.Log.Rewritten, frame);
}

// Turns OnQryVersion into QryVersion for the test name.
const auto CaseName = [](const auto& info) { return std::string(info.param.Callback).substr(2); };

INSTANTIATE_TEST_SUITE_P(AllMessages, CtrlMessageTest, ::testing::ValuesIn(CtrlCases), CaseName);

// Only messages with fields, since cutting a payload byte needs a payload that has one.
std::vector<CCtrlCase> CasesWithFields()
{
    std::vector<CCtrlCase> cases;
    std::copy_if(std::begin(CtrlCases), std::end(CtrlCases), std::back_inserter(cases),
                 [](const CCtrlCase& c) { return !Hex(c.Payload).empty(); });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllMessages, CtrlMessageWithFieldsTest, ::testing::ValuesIn(CasesWithFields()),
                         CaseName);

class CtrlProtocolTest : public ::testing::Test
{
protected:
    CTestPort port;
    CCtrlRecorder recorder{port};
};

TEST_F(CtrlProtocolTest, WritesTheKnownFramesByteForByte)
{
    // Compares whole frames, header and trailing bytes included, not just payloads.
    EXPECT_EQ(WriteFrame(CQryVersion(&recorder)), Hex("00000012 00000007 00000000 00000000 47D3"));
    CReqReboot reboot(&recorder);
    reboot.Mode = 4;
    EXPECT_EQ(WriteFrame(reboot), Hex("00000013 00000007 00000000 00000004 04 1C02"));
}

TEST_F(CtrlProtocolTest, RebootModeIsSentWithoutItsTopBit)
{
    CReqReboot reboot(&recorder);
    // Even on the plain port the mode keeps only its low seven bits: 0x84 goes out as 04.
    reboot.Mode = 0x84;
    EXPECT_EQ(PayloadOf(WriteFrame(reboot)), Hex("04"));
}

TEST_F(CtrlProtocolTest, VersionReplyFieldsReadInOrder)
{
    port.Inject(BuildFrame(CtrlId, 0, CRpyVersion::Id, Hex("01 02 03 04 04 05 06 07 08 09 0A 0B 0C 0D")));
    ASSERT_THAT(recorder.Log.Callbacks, ElementsAre("OnRpyVersion"));
    const auto& reply = recorder.Log.LastAs<CRpyVersion>();
    EXPECT_EQ(reply.Byte0, 1);
    EXPECT_EQ(reply.Byte1, 2);
    EXPECT_EQ(reply.Word2, 0x0304);
    EXPECT_EQ(reply.Mode, 4u);
    EXPECT_EQ(reply.Byte4, 5u);
    EXPECT_EQ(reply.Word5, 0x0607);
    EXPECT_EQ(reply.Word6, 0x0809);
    EXPECT_EQ(reply.Long7, 0x0A0B0C0Du);
}

TEST_F(CtrlProtocolTest, ProtocolReplyMarksListedIdsAndSkipsIdsAbove15)
{
    // Count 3 with pairs (2, 3), (0x14, 1) and (6, 1): 0x14 is 20, above 15, so that pair is
    // skipped while ids 2 and 6 are marked with their versions.
    port.Inject(BuildFrame(CtrlId, 0, CRpyProtocol::Id, Hex("03 02 03 14 01 06 01")));
    ASSERT_THAT(recorder.Log.Callbacks, ElementsAre("OnRpyProtocol"));
    const auto& reply = recorder.Log.LastAs<CRpyProtocol>();
    for (std::size_t id = 0; id < CRpyProtocol::ProtocolCount; ++id)
    {
        const bool listed = id == 2 || id == 6;
        EXPECT_EQ(reply.Supported[id], listed) << "id " << id;
        EXPECT_EQ(reply.Versions[id], id == 2 ? 3u : listed ? 1u : 0u) << "id " << id;
    }
}

TEST_F(CtrlProtocolTest, ProtocolReplyListsSupportedIdsInAscendingOrder)
{
    CRpyProtocol reply(&recorder);
    // Set in the order 6 then 2, yet written with id 2 first.
    reply.Supported[6] = true;
    reply.Versions[6] = 1;
    reply.Supported[2] = true;
    reply.Versions[2] = 0x103; // only the low 8 bits go on the wire
    EXPECT_EQ(PayloadOf(WriteFrame(reply)), Hex("02 02 03 06 01"));
}

TEST_F(CtrlProtocolTest, ProtocolReplyWithMorePairsCountedThanSentIsDropped)
{
    // The count says 5 pairs but only one follows, so the message is dropped.
    port.Inject(BuildFrame(CtrlId, 0, CRpyProtocol::Id, Hex("05 02 03")));
    EXPECT_THAT(recorder.Log.Callbacks, IsEmpty());
}

TEST_F(CtrlProtocolTest, NewMessagesHoldTheirInitialValues)
{
    // A fresh version-spec reply starts as unavailable with both numbers all ones, not zero.
    const CRpyVersionSpec versionSpec(&recorder);
    EXPECT_EQ(versionSpec.Status, CRpyVersionSpec::StatusUnavailable);
    EXPECT_EQ(versionSpec.Version, 0xFFFF);
    EXPECT_EQ(versionSpec.Build, 0xFFFF);

    const CRpyProtocol protocols(&recorder);
    for (std::size_t id = 0; id < CRpyProtocol::ProtocolCount; ++id)
    {
        EXPECT_FALSE(protocols.Supported[id]);
        EXPECT_EQ(protocols.Versions[id], 0u);
    }
    const CRpyVersion version(&recorder);
    EXPECT_EQ(version.Mode, 0u);
    EXPECT_EQ(version.Long7, 0u);
    EXPECT_EQ(CReqReboot(&recorder).Mode, 0);
    EXPECT_EQ(CReqBoot(&recorder).Address, 0u);
    EXPECT_EQ(CQryVersionSpec(&recorder).Item, 0);
    EXPECT_EQ(CReqSetSerial(&recorder).Serial, 0u);
    EXPECT_EQ(CAckSetSerial(&recorder).Status, 0);
}

TEST(CtrlSevenBitTest, VersionReplyKeepsEveryTopBitClear)
{
    CSevenBitPort port;
    CCtrlRecorder recorder{port};
    CRpyVersion reply(&recorder);
    // In seven-bit mode 8-bit fields lose their top bit, so 0xFF becomes 7F, 0x81 becomes 01 and
    // Mode 0x84 becomes 04, while 16- and 32-bit fields are split into 3 and 5 bytes.
    reply.Byte0 = 0xFF;
    reply.Byte1 = 0x81;
    reply.Word2 = 0xABCD;
    reply.Mode = 0x84;
    reply.Byte4 = 0x05;
    reply.Word5 = 0xFFFF;
    reply.Word6 = 0;
    reply.Long7 = 0x12345678;
    EXPECT_EQ(PayloadOf(WriteFrame(reply)), Hex("7F 01 557320 04 05 7F7F60 000000 090D0A6740"));
}

struct CFilterCase
{
    // Header version; only 0 is accepted.
    std::uint32_t Version;
    std::uint32_t MsgId;
    bool Delivered;
};

class CtrlDispatchFilterTest : public ::testing::TestWithParam<CFilterCase>
{
};

TEST_P(CtrlDispatchFilterTest, AcceptsOnlyVersion0AndKnownIds)
{
    CTestPort port;
    CCtrlRecorder recorder{port};
    // Inject returns PortOk whether or not the message reaches a callback.
    EXPECT_EQ(port.Inject(BuildFrame(CtrlId, GetParam().Version, GetParam().MsgId, {})), Torva::Port::PortOk);
    EXPECT_EQ(recorder.Log.Callbacks.size(), GetParam().Delivered ? 1u : 0u);
}

// Ids 10 and 0xFFFFFFFF lie outside the message set, and versions 1 and 0xFFFFFFFF are refused
// even with a known id.
INSTANTIATE_TEST_SUITE_P(Headers, CtrlDispatchFilterTest,
                         ::testing::Values(CFilterCase{0, CQryVersion::Id, true},
                                           CFilterCase{0, CQryProtocol::Id, true},
                                           CFilterCase{1, CQryVersion::Id, false},
                                           CFilterCase{0xFFFFFFFF, CQryVersion::Id, false},
                                           CFilterCase{0, 10, false}, CFilterCase{0, 0xFFFFFFFF, false}));

// The instrument side uses the same classes: it answers a query that the tool sent.
class CInstrumentCtrl : public CCtrlBase
{
public:
    // Registers itself like CCtrlRecorder and must likewise not outlive its port.
    explicit CInstrumentCtrl(Torva::Port::CPortBase& port) : CCtrlBase(&port) { port.Register(this); }
    ~CInstrumentCtrl() override { GetPort()->Unregister(this); }

    // Answers from inside the dispatch of the query; the reply goes out through this protocol's
    // own port to the joined tool port.
    void OnQryVersion(const CQryVersion&) override
    {
        CRpyVersion reply(this);
        reply.Mode = 4;
        reply.Long7 = 0xCAFEF00D;
        Bytes buffer(64);
        Torva::CBitStreamO stream(buffer.data(), static_cast<std::uint32_t>(buffer.size() * 8));
        reply.Write(stream);
        Send(stream);
    }
};

TEST(CtrlConversationTest, InstrumentAnswersTheToolsQuery)
{
    CTestPort toolPort;
    CTestPort instrumentPort;
    // Frames sent on either port are delivered to the other.
    toolPort.ConnectPeer(instrumentPort);
    CCtrlRecorder tool{toolPort};
    CInstrumentCtrl instrument{instrumentPort};

    Bytes buffer(64);
    Torva::CBitStreamO stream(buffer.data(), static_cast<std::uint32_t>(buffer.size() * 8));
    CQryVersion(&tool).Write(stream);
    tool.Send(stream);

    // The tool only sends the query; the reply reaches it through the instrument's OnQryVersion.
    ASSERT_THAT(tool.Log.Callbacks, ElementsAre("OnRpyVersion"));
    EXPECT_EQ(tool.Log.LastAs<CRpyVersion>().Mode, 4u);
    EXPECT_EQ(tool.Log.LastAs<CRpyVersion>().Long7, 0xCAFEF00Du);
}

} // namespace
