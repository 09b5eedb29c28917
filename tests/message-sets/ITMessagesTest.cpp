/*
 * Checks every IT message against frames built from hex by helpers that do not use the code under
 * test. Each ITCases entry is written through a CITRecorder and compared with its golden frame.
 * That frame is then injected into a CTestPort and must reach exactly one named callback, whose
 * message written again gives the same bytes. A CSevenBitPort repeats the round trip in the 7-bit
 * field form and checks its payload size, and entries with a payload must be dropped when one
 * payload byte short. Fixed tests cover the version-dependent info layout, list counts above 16,
 * where received data points, and which header versions and ids are dispatched.
 */
#include "message-core/it/ITBase.h"
#include "tests/message-sets/MessageSetTest.h"

#include <algorithm>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{

using namespace Torva::Protocol::IT;
using namespace Frelk::Test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Protocol id that BuildFrame puts in the header word at offset 4; every frame injected here
// carries it and is expected to reach a CITRecorder.
constexpr std::uint32_t ITId = 2;

// Test protocol whose message callbacks each call CCallLog::Record. Record appends the callback
// name, writes the message again into Rewritten and stores a copy in Last, all while the received
// message is still valid.
class CITRecorder : public CITBase
{
public:
    // version is the local protocol version; InfoAreaLayoutFollowsTheLocalVersionNotTheHeaders
    // shows that it, not the frame header, decides how info areas are read.
    CITRecorder(Torva::Port::CPortBase& port, std::uint32_t version) : CITBase(&port, version)
    {
        port.Register(this);
    }
    // Unregisters from the port it was built with, so the port must outlive the recorder. The
    // fixtures declare their port first and the tests build their recorders after their ports, so
    // recorders go first.
    ~CITRecorder() override { GetPort()->Unregister(this); }

    // Records only the name, so Rewritten and Last keep the previous message, and any OnError
    // fails a test that expects an empty or single-entry Callbacks list.
    void OnError(const Torva::Port::CPortError&) override { Log.Callbacks.emplace_back("OnError"); }
    void OnReqIdentify(const CReqIdentify& m) override { Log.Record("OnReqIdentify", m); }
    void OnReqUpdRefChecksum(const CReqUpdRefChecksum& m) override { Log.Record("OnReqUpdRefChecksum", m); }
    void OnReqChecksum(const CReqChecksum& m) override { Log.Record("OnReqChecksum", m); }
    void OnReqMemWrite(const CReqMemWrite& m) override { Log.Record("OnReqMemWrite", m); }
    void OnReqMemDump(const CReqMemDump& m) override { Log.Record("OnReqMemDump", m); }
    void OnReqReset(const CReqReset& m) override { Log.Record("OnReqReset", m); }
    void OnReqErase(const CReqErase& m) override { Log.Record("OnReqErase", m); }
    void OnReqXfrEnd(const CReqXfrEnd& m) override { Log.Record("OnReqXfrEnd", m); }
    void OnReqXfrData(const CReqXfrData& m) override
    {
        Log.Record("OnReqXfrData", m);
        Data.assign(m.Data, m.Data + m.Length);
        // Only the address is kept, for ReceivedDataPointsIntoTheReceiveBuffer to compare with the
        // frame's storage; it is not to be read through once the callback has returned.
        DataPointer = m.Data;
    }
    void OnReqXfrBegin(const CReqXfrBegin& m) override { Log.Record("OnReqXfrBegin", m); }
    void OnQryInfo(const CQryInfo& m) override { Log.Record("OnQryInfo", m); }
    void OnAckIdentify(const CAckIdentify& m) override { Log.Record("OnAckIdentify", m); }
    void OnAckUpdRefChecksum(const CAckUpdRefChecksum& m) override { Log.Record("OnAckUpdRefChecksum", m); }
    void OnRpyChecksum(const CRpyChecksum& m) override { Log.Record("OnRpyChecksum", m); }
    void OnAckMemWrite(const CAckMemWrite& m) override { Log.Record("OnAckMemWrite", m); }
    void OnAckMemDump(const CAckMemDump& m) override { Log.Record("OnAckMemDump", m); }
    void OnAckReset(const CAckReset& m) override { Log.Record("OnAckReset", m); }
    void OnAckErase(const CAckErase& m) override { Log.Record("OnAckErase", m); }
    void OnAckXfrEnd(const CAckXfrEnd& m) override { Log.Record("OnAckXfrEnd", m); }
    void OnAckXfrData(const CAckXfrData& m) override { Log.Record("OnAckXfrData", m); }
    void OnAckXfrBegin(const CAckXfrBegin& m) override { Log.Record("OnAckXfrBegin", m); }
    void OnRpyInfo(const CRpyInfo& m) override { Log.Record("OnRpyInfo", m); }

    CCallLog Log;
    Bytes Data; // copied during the callback, while the pointer is valid
    const std::uint8_t* DataPointer = nullptr;
};

// One message with distinct field values at one protocol version, its plain payload and the
// size of its 7-bit payload.
struct CITCase
{
    // Becomes the suffix of the instantiated test name through CaseName, so it must be unique
    // across ITCases, hence the V2/V3 and V1/V0 endings.
    const char* Name;
    // The single callback name expected in Log.Callbacks after the golden frame is injected.
    const char* Callback;
    std::uint32_t MsgId;
    // Used both as the recorders' local version and as the header version of the golden frame.
    std::uint32_t Version;
    // Builds the message on the given protocol and returns WriteFrame's bytes; the protocol's port
    // decides between the plain and the 7-bit form.
    std::function<Bytes(CITBase&)> Write;
    // Plain payload in hex, spaces ignored by Hex; an empty string means a message without fields
    // and keeps the case out of ITMessageWithFieldsTest.
    const char* Payload;
    // Written as a sum per field. AckXfrBegin's 16-bit Status is 2 bytes plain but 3 in this form.
    // In ReqXfrData the 32-bit length takes 5 bytes and the three data bytes take 4.
    std::size_t SevenBitPayloadSize;
};

// Only cases with an empty payload use it, so a default-built message of these types writes no
// field bytes.
template <class TMsg> Bytes WriteDefault(CITBase& protocol)
{
    return WriteFrame(TMsg(&protocol));
}

// Status is a template argument so one function pointer names both the acknowledgement and its
// value; WriteAck<CAckXfrEnd, 0xFFFF> must give the payload FFFF.
template <class TAck, std::uint32_t Status> Bytes WriteAck(CITBase& protocol)
{
    TAck ack(&protocol);
    ack.Status = Status;
    return WriteFrame(ack);
}

// Each message sends only as many of these bytes as its Length, so ReqMemWrite (Length 1) ends in
// AA and AckMemDump (Length 2) in AABB.
const std::uint8_t SampleData[] = {0xAA, 0xBB, 0xCC};

// The same fields at either protocol version; the version decides what goes on the wire.
Bytes WriteMemWrite(CITBase& protocol)
{
    CReqMemWrite m(&protocol);
    m.Word0 = 1;
    m.Word1 = 2;
    m.Long2 = 3;
    m.Long3 = 4;
    m.Length = 1;
    m.Data = SampleData;
    return WriteFrame(m);
}

// Versions stay within 0 to 4, the header versions ITDispatchFilterTest shows are dispatched;
// QryInfo uses 4, the highest.
const CITCase ITCases[] = {
    {"QryInfo", "OnQryInfo", 0, 4, WriteDefault<CQryInfo>, "", 0},
    {"RpyInfoV2", "OnRpyInfo", 1, 2,
     [](CITBase& p)
     {
         CRpyInfo m(&p);
         m.Lists[0].Count = 1;
         // Area fields in order StartAddress, SectorCount, SectorSize, Ext0, Ext1. At version 2 an
         // area is only its first three 32-bit fields, so the Ext values set here are absent from
         // the payload. The frame still matches when written again because version 2 never writes
         // them.
         m.Lists[0].Areas[0] = {0x00010000, 0x20, 0x1000, {1, 2, 3, 4, 5, 6, 7, 8}, 0xDEADBEEF};
         // Lists[1] stays at count 0, the 0000 between the area of list 0 and the count 0002 of
         // list 2.
         m.Lists[2].Count = 2;
         m.Lists[2].Areas[0] = {1, 2, 3, {}, 0};
         m.Lists[2].Areas[1] = {4, 5, 6, {}, 0};
         return WriteFrame(m);
     },
     "0001 00010000 00000020 00001000 0000 0002 00000001 00000002 00000003 00000004 00000005 00000006", 54},
    {"RpyInfoV3", "OnRpyInfo", 1, 3,
     [](CITBase& p)
     {
         CRpyInfo m(&p);
         m.Lists[0].Count = 1;
         m.Lists[0].Areas[0] = {0x00010000, 0x20, 0x1000, {1, 2, 3, 4, 5, 6, 7, 8}, 0xDEADBEEF};
         // Lists 1 and 2 keep count 0 and end the payload with two 0000 words. At version 3 the
         // area is 24 bytes, with the eight Ext0 bytes and Ext1 after the three 32-bit fields.
         return WriteFrame(m);
     },
     "0001 00010000 00000020 00001000 0102030405060708 DEADBEEF 0000 0000", 9 + 15 + 8 + 5},
    {"ReqXfrBegin", "OnReqXfrBegin", 2, 1,
     [](CITBase& p)
     {
         CReqXfrBegin m(&p);
         m.List = 0;
         m.Area = 0;
         m.Address = 0x00010000;
         // 300 is 0x12C, the last two payload bytes 01 2C; List and Area are 16-bit and take the
         // first four bytes.
         m.Length = 300;
         return WriteFrame(m);
     },
     "00 00 00 00 00 01 00 00 00 00 01 2C", 16},
    {"AckXfrBegin", "OnAckXfrBegin", 3, 0, WriteAck<CAckXfrBegin, 0>, "0000", 3},
    {"ReqXfrData", "OnReqXfrData", 4, 0,
     [](CITBase& p)
     {
         CReqXfrData m(&p);
         m.Length = sizeof SampleData;
         m.Data = SampleData;
         return WriteFrame(m);
     },
     "00000003 AABBCC", 5 + 4},
    {"AckXfrData", "OnAckXfrData", 5, 0, WriteAck<CAckXfrData, 2>, "0002", 3},
    {"ReqXfrEnd", "OnReqXfrEnd", 6, 0,
     [](CITBase& p)
     {
         CReqXfrEnd m(&p);
         // A 16-bit field: BE EF plain, 3 bytes in the 7-bit form.
         m.Checksum = 0xBEEF;
         return WriteFrame(m);
     },
     "BE EF", 3},
    {"AckXfrEnd", "OnAckXfrEnd", 7, 0, WriteAck<CAckXfrEnd, 0xFFFF>, "FFFF", 3},
    {"ReqErase", "OnReqErase", 8, 0,
     [](CITBase& p)
     {
         CReqErase m(&p);
         m.Sector = 5;
         return WriteFrame(m);
     },
     "00 00 00 00 00 00 00 05", 11},
    {"AckErase", "OnAckErase", 9, 0, WriteAck<CAckErase, 1>, "0001", 3},
    {"ReqReset", "OnReqReset", 10, 0, WriteDefault<CReqReset>, "", 0},
    {"AckReset", "OnAckReset", 11, 0, WriteAck<CAckReset, 3>, "0003", 3},
    {"ReqChecksum", "OnReqChecksum", 12, 0,
     [](CITBase& p)
     {
         CReqChecksum m(&p);
         m.Byte0 = 1;
         m.Byte1 = 2;
         // Byte0 and Byte1 keep one byte each in the 7-bit form, so the size is 1 + 1 + 5 + 5 =
         // 12.
         m.Long2 = 0x03040506;
         m.Long3 = 0x0708090A;
         return WriteFrame(m);
     },
     "01 02 03040506 0708090A", 12},
    {"RpyChecksum", "OnRpyChecksum", 13, 0,
     [](CITBase& p)
     {
         CRpyChecksum m(&p);
         m.Byte0 = 0x11;
         m.Checksum = 0x22334455;
         return WriteFrame(m);
     },
     "11 22334455", 6},
    {"ReqMemDump", "OnReqMemDump", 14, 0,
     [](CITBase& p)
     {
         CReqMemDump m(&p);
         m.Word0 = 1;
         m.Word1 = 2;
         m.Long2 = 3;
         m.Long3 = 4;
         return WriteFrame(m);
     },
     "0001 0002 00000003 00000004", 16},
    {"AckMemDump", "OnAckMemDump", 15, 0,
     [](CITBase& p)
     {
         CAckMemDump m(&p);
         m.Status = 0;
         // Two of the three SampleData bytes. In the 7-bit form Status takes 3 bytes, the 32-bit
         // length 5 and the two data bytes 3.
         m.Length = 2;
         m.Data = SampleData;
         return WriteFrame(m);
     },
     "0000 00000002 AABB", 3 + 5 + 3},
    {"ReqMemWriteV1", "OnReqMemWrite", 16, 1, WriteMemWrite, "0001 0002 00000003 00000004 00000001 AA",
     3 + 3 + 5 + 5 + 5 + 2},
    // Long3 is not on the wire at version 0.
    {"ReqMemWriteV0", "OnReqMemWrite", 16, 0, WriteMemWrite, "0001 0002 00000003 00000001 AA",
     3 + 3 + 5 + 5 + 2},
    {"AckMemWrite", "OnAckMemWrite", 17, 0,
     [](CITBase& p)
     {
         CAckMemWrite m(&p);
         m.Status = 3;
         m.Long1 = 0x01020304;
         return WriteFrame(m);
     },
     "0003 01020304", 8},
    {"ReqUpdRefChecksum", "OnReqUpdRefChecksum", 18, 0, WriteDefault<CReqUpdRefChecksum>, "", 0},
    {"AckUpdRefChecksum", "OnAckUpdRefChecksum", 19, 0, WriteAck<CAckUpdRefChecksum, 0>, "0000", 3},
    {"ReqIdentify", "OnReqIdentify", 20, 0, WriteDefault<CReqIdentify>, "", 0},
    {"AckIdentify", "OnAckIdentify", 21, 0, WriteAck<CAckIdentify, 4>, "0004", 3},
};

// Each case gets fresh ports and recorders, both at the case's Version, so Log starts empty in
// every test.
class ITMessageTest : public ::testing::TestWithParam<CITCase>
{
protected:
    // Expected frame from BuildFrame with the reference CRC, never from the writer under test;
    // header version and id come from the case.
    Bytes GoldenFrame() const
    {
        return BuildFrame(ITId, GetParam().Version, GetParam().MsgId, Hex(GetParam().Payload));
    }

    CTestPort port;
    // Declared after its port so it is built after it and destroyed before it.
    CITRecorder recorder{port, GetParam().Version};
    CSevenBitPort sevenBitPort;
    CITRecorder sevenBitRecorder{sevenBitPort, GetParam().Version};
};

TEST_P(ITMessageTest, WritesItsFrame)
{
    // Byte equality covers the Length word, the other header words, the payload and the CRC
    // together.
    EXPECT_EQ(GetParam().Write(recorder), GoldenFrame());
}

TEST_P(ITMessageTest, ReadsBackIntoItsCallback)
{
    const Bytes frame = GoldenFrame();
    EXPECT_EQ(port.Inject(frame), Torva::Port::PortOk);
    EXPECT_THAT(recorder.Log.Callbacks, ElementsAre(GetParam().Callback));
    // The received message written again must match the frame, so no field is lost or changed
    // between reading and writing.
    EXPECT_EQ(recorder.Log.Rewritten, frame);
}

TEST_P(ITMessageTest, SevenBitFormHasItsSizeAndReadsBack)
{
    // There is no hex reference for the 7-bit form, so the writer's own output is checked by its
    // size and by reading it back.
    const Bytes frame = GetParam().Write(sevenBitRecorder);
    EXPECT_EQ(PayloadOf(frame).size(), GetParam().SevenBitPayloadSize);
    EXPECT_EQ(sevenBitPort.Inject(frame), Torva::Port::PortOk);
    EXPECT_THAT(sevenBitRecorder.Log.Callbacks, ElementsAre(GetParam().Callback));
    EXPECT_EQ(sevenBitRecorder.Log.Rewritten, frame);
}

// Names the instances after CITCase::Name, as in AllMessages/ITMessageTest.WritesItsFrame/QryInfo.
const auto CaseName = [](const auto& info) { return std::string(info.param.Name); };

INSTANTIATE_TEST_SUITE_P(AllMessages, ITMessageTest, ::testing::ValuesIn(ITCases), CaseName);

using ITMessageWithFieldsTest = ITMessageTest;

TEST_P(ITMessageWithFieldsTest, IsDroppedWhenItsFieldsRunPastTheFrame)
{
    // PortOk is still returned: a message whose fields run past the frame is dropped without
    // OnError, which would otherwise appear in Callbacks.
    EXPECT_EQ(port.Inject(WithoutLastPayloadByte(GoldenFrame())), Torva::Port::PortOk);
    EXPECT_THAT(recorder.Log.Callbacks, IsEmpty());
}

// Keeps cases with a non-empty payload; for the others WithoutLastPayloadByte would cut into the
// 16-byte header instead.
std::vector<CITCase> CasesWithFields()
{
    std::vector<CITCase> cases;
    std::copy_if(std::begin(ITCases), std::end(ITCases), std::back_inserter(cases),
                 [](const CITCase& c) { return !Hex(c.Payload).empty(); });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllMessages, ITMessageWithFieldsTest, ::testing::ValuesIn(CasesWithFields()),
                         CaseName);

class ITProtocolTest : public ::testing::Test
{
protected:
    CTestPort port;
};

// The hand-built payload 00 01 is one 16-bit Status, and the test checks that it arrives as 1 in
// the delivered CAckErase.
TEST_F(ITProtocolTest, EraseAcknowledgementWithStatus1ReportsAFailure)
{
    CITRecorder recorder{port, 0};
    port.Inject(BuildFrame(ITId, 0, CAckErase::Id, Hex("00 01")));
    ASSERT_THAT(recorder.Log.Callbacks, ElementsAre("OnAckErase"));
    // LastAs uses any_cast, which throws bad_any_cast if Last holds another type; the ASSERT above
    // ends the test first if the wrong callback ran.
    EXPECT_EQ(recorder.Log.LastAs<CAckErase>().Status, 1u);
}

// A fresh CAckXfrBegin starts at CAckBase::StatusUnset and a fresh CAckErase at 21. The ids match
// the MsgId column of ITCases (AckErase 9, AckIdentify 21).
TEST_F(ITProtocolTest, AcknowledgementsHoldStatus21UntilRead)
{
    CITRecorder recorder{port, 0};
    EXPECT_EQ(CAckXfrBegin(&recorder).Status, CAckBase::StatusUnset);
    EXPECT_EQ(CAckErase(&recorder).Status, 21u);
    EXPECT_EQ(CAckErase(&recorder).GetMsgId(), 9u);
    EXPECT_EQ(CAckIdentify(&recorder).GetMsgId(), 21u);
}

TEST_F(ITProtocolTest, InfoAreaLayoutFollowsTheLocalVersionNotTheHeaders)
{
    // Written for version 3: one 24-byte area, then two empty lists.
    const Bytes payload = Hex("0001 00010000 00000020 00001000 0102030405060708 DEADBEEF 0000 0000");
    // The local version is 2 while the frame header says 3.
    CITRecorder recorder{port, 2};
    port.Inject(BuildFrame(ITId, 3, CRpyInfo::Id, payload));
    ASSERT_THAT(recorder.Log.Callbacks, ElementsAre("OnRpyInfo"));
    const auto& info = recorder.Log.LastAs<CRpyInfo>();
    EXPECT_EQ(info.Lists[0].Areas[0].StartAddress, 0x00010000u);
    EXPECT_EQ(info.Lists[0].Areas[0].SectorSize, 0x1000u);
    EXPECT_EQ(info.Lists[0].Areas[0].Ext1, 0u);
    // At version 2 the area ends after 12 bytes, so Ext0 is taken as the next counts.
    EXPECT_EQ(info.Lists[1].Count, 0x0102);
    EXPECT_EQ(info.Lists[2].Count, 0x0304);
    // 0x0102 is 258, above the 16-area limit, so list 1 holds no areas and list 2's count comes
    // from the next two bytes. The twelve bytes after that are left unread, and the message is
    // still delivered.
    EXPECT_EQ(info.Lists[1].HeldAreas(), 0);
}

TEST_F(ITProtocolTest, InfoListCountAbove16ReadsNoAreas)
{
    CITRecorder recorder{port, 0};
    // Count 0x0011 is 17, so list 0 reads no areas. The next word 0001 is list 1's count, followed
    // by its 12-byte version 0 area and then list 2's count 0000.
    port.Inject(BuildFrame(ITId, 0, CRpyInfo::Id, Hex("0011 0001 00000100 00000002 00000400 0000")));
    ASSERT_THAT(recorder.Log.Callbacks, ElementsAre("OnRpyInfo"));
    const auto& info = recorder.Log.LastAs<CRpyInfo>();
    EXPECT_EQ(info.Lists[0].Count, 17);
    EXPECT_EQ(info.Lists[0].HeldAreas(), 0);
    // Nothing is stored into the areas of list 0, so they keep their zero defaults while Count
    // keeps 17.
    EXPECT_EQ(info.Lists[0].Areas[0].StartAddress, 0u);
    EXPECT_EQ(info.Lists[1].Count, 1);
    EXPECT_EQ(info.Lists[1].Areas[0].StartAddress, 0x100u);
    EXPECT_EQ(info.Lists[1].Areas[0].SectorCount, 2u);
    EXPECT_EQ(info.Lists[1].Areas[0].SectorSize, 0x400u);
    EXPECT_EQ(info.Lists[2].Count, 0);
}

TEST_F(ITProtocolTest, InfoWithAListCountAbove16WritesNoAreasForIt)
{
    CITRecorder recorder{port, 0};
    CRpyInfo info(&recorder);
    info.Lists[0].Count = 0xFFFF;
    info.Lists[0].Areas.fill({1, 2, 3, {}, 0});
    // The count is written as it stands but none of the filled areas is, leaving six bytes: the
    // three counts.
    EXPECT_EQ(PayloadOf(WriteFrame(info)), Hex("FFFF 0000 0000"));
}

TEST_F(ITProtocolTest, FullInfoOf16AreasPerListReadsBack)
{
    CITRecorder recorder{port, 3};
    CRpyInfo info(&recorder);
    for (std::uint32_t list = 0; list < CRpyInfo::ListCount; ++list)
    {
        // MaxAreas in each of the ListCount lists gives the largest info reply these fields can
        // describe.
        info.Lists[list].Count = CMemoryList::MaxAreas;
        for (std::uint32_t area = 0; area < CMemoryList::MaxAreas; ++area)
        {
            info.Lists[list].Areas[area] = {list, area, list * area, {1, 2, 3, 4, 5, 6, 7, 8}, area};
        }
    }
    const Bytes frame = WriteFrame(info);
    // Three lists of a 2-byte count and 16 areas of 24 bytes at version 3 give 3 * 386 = 1158
    // bytes, which WriteFrame checks were written without overrun.
    EXPECT_EQ(PayloadOf(frame).size(), 3 * (2 + 16 * 24u));
    port.Inject(frame);
    ASSERT_THAT(recorder.Log.Callbacks, ElementsAre("OnRpyInfo"));
    EXPECT_EQ(recorder.Log.Rewritten, frame);
}

TEST_F(ITProtocolTest, ReceivedDataPointsIntoTheReceiveBuffer)
{
    CITRecorder recorder{port, 0};
    const Bytes frame = BuildFrame(ITId, 0, CReqXfrData::Id, Hex("00000004 01020304"));
    // Receive is given a stream over the frame's own storage instead of Inject, so the Data
    // pointer handed to the callback can be compared with the frame's addresses.
    Torva::CBitStreamI stream(frame.data(), static_cast<std::uint32_t>(frame.size() * 8));
    EXPECT_EQ(port.Receive(stream), Torva::Port::PortOk);
    ASSERT_THAT(recorder.Log.Callbacks, ElementsAre("OnReqXfrData"));
    // Data starts after the 16-byte header and the 4-byte length word, 20 bytes into the frame, so
    // the received data is not copied before the callback.
    EXPECT_EQ(recorder.DataPointer, frame.data() + FrameHeaderSize + 4);
    EXPECT_EQ(recorder.Data, Hex("01020304"));
}

TEST_F(ITProtocolTest, DataLongerThanTheFrameIsDropped)
{
    CITRecorder recorder{port, 0};
    // Both declared lengths, FFFFFFFF and 7, exceed the 4 data bytes that follow; neither frame
    // reaches OnReqXfrData or OnError.
    port.Inject(BuildFrame(ITId, 0, CReqXfrData::Id, Hex("FFFFFFFF 01020304")));
    port.Inject(BuildFrame(ITId, 0, CReqXfrData::Id, Hex("00000007 01020304")));
    EXPECT_THAT(recorder.Log.Callbacks, IsEmpty());
}

TEST_F(ITProtocolTest, SevenBitDataIsDecodedAndTooLongDataDropped)
{
    CSevenBitPort sevenBitPort;
    CITRecorder recorder{sevenBitPort, 0};
    // 300 bytes go through the 7-bit form and must arrive equal to what was sent.
    const Bytes data(300, 0xA5);
    CReqXfrData message(&recorder);
    message.Length = static_cast<std::uint32_t>(data.size());
    message.Data = data.data();
    const Bytes frame = WriteFrame(message);
    sevenBitPort.Inject(frame);
    ASSERT_THAT(recorder.Log.Callbacks, ElementsAre("OnReqXfrData"));
    EXPECT_EQ(recorder.Data, data);

    // 2000 bytes do not fit the 7-bit decode buffer.
    const Bytes tooLong(2000, 0x11);
    message.Length = static_cast<std::uint32_t>(tooLong.size());
    message.Data = tooLong.data();
    sevenBitPort.Inject(WriteFrame(message));
    // Still only the first entry: the frame too long to decode is dropped with no callback and no
    // OnError.
    EXPECT_THAT(recorder.Log.Callbacks, ElementsAre("OnReqXfrData"));
}

TEST_F(ITProtocolTest, DataWithoutAPointerIsSentEmpty)
{
    CITRecorder recorder{port, 0};
    CReqXfrData message(&recorder);
    message.Length = 5;
    // With Data null the length is written as 0 and no bytes follow, whatever Length holds.
    EXPECT_EQ(PayloadOf(WriteFrame(message)), Hex("00000000"));
}

struct CFilterCase
{
    std::uint32_t Version;
    std::uint32_t MsgId;
    // Whether one callback is expected or none.
    bool Delivered;
};

class ITDispatchFilterTest : public ::testing::TestWithParam<CFilterCase>
{
};

TEST_P(ITDispatchFilterTest, AcceptsVersions0To4AndKnownIds)
{
    CTestPort port;
    CITRecorder recorder{port, 0};
    // The empty payloads go with ids of messages that have no fields, so a dispatched frame is
    // read fully. PortOk comes back whether or not the frame is dispatched.
    EXPECT_EQ(port.Inject(BuildFrame(ITId, GetParam().Version, GetParam().MsgId, {})), Torva::Port::PortOk);
    EXPECT_EQ(recorder.Log.Callbacks.size(), GetParam().Delivered ? 1u : 0u);
}

// Header versions 0 to 4 pass, while 5 and 0xFFFFFFFF do not. Id 22 is one past AckIdentify's 21,
// and 0x80000000 is far beyond it.
INSTANTIATE_TEST_SUITE_P(
    Headers, ITDispatchFilterTest,
    ::testing::Values(CFilterCase{0, CQryInfo::Id, true}, CFilterCase{1, CQryInfo::Id, true},
                      CFilterCase{2, CQryInfo::Id, true}, CFilterCase{3, CQryInfo::Id, true},
                      CFilterCase{4, CQryInfo::Id, true}, CFilterCase{4, CReqIdentify::Id, true},
                      CFilterCase{5, CQryInfo::Id, false}, CFilterCase{0xFFFFFFFF, CQryInfo::Id, false},
                      CFilterCase{0, 22, false}, CFilterCase{0, 0x80000000, false}));

} // namespace
