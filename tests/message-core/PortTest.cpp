/*
 * Tests the port base through CTestPort and the probe protocol and message. A frame is four
 * big-endian 32-bit words (total length in bytes, protocol id, version, message id), then the
 * payload, then a big-endian 16-bit CRC over everything before it. Written frames are compared
 * byte for byte with HandFrame, which builds them independently. Received blocks are checked in a
 * fixed order: length against block size, then CRC, then protocol id, then dispatch with the
 * stream at the payload. Other tests cover the 16-slot table preset with the dummy, id-ordered
 * broadcasts, error texts, send sequence numbers and completions, and the frame observer.
 */
#include "message-core/Port.h"

#include "tests/message-core/PortProbes.h"
#include "tests/support/Crc16Reference.h"
#include "tests/support/TestPort.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

using Frelk::Test::CProbeMsg;
using Frelk::Test::CProbeProtocol;
using Frelk::Test::CTestPort;
using Torva::CBitStreamI;
using Torva::CBitStreamO;
using Torva::Port::CMsgHeader;
using Torva::Port::CPortError;
using Torva::Port::CProtocolDummy;
using Bytes = std::vector<std::uint8_t>;

void AppendU32(Bytes& bytes, std::uint32_t value)
{
    // Most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// A frame built by hand, independently of the port's writer; the CRC comes from the reference.
Bytes HandFrame(std::uint32_t protocolId, std::uint32_t version, std::uint32_t msgId, const Bytes& payload)
{
    Bytes frame;
    // Length counts the whole frame: 16 header bytes, the payload and 2 CRC bytes. For example, an
    // empty payload gives 18 = 0x12.
    AppendU32(frame, static_cast<std::uint32_t>(16 + payload.size() + 2));
    AppendU32(frame, protocolId);
    AppendU32(frame, version);
    AppendU32(frame, msgId);
    frame.insert(frame.end(), payload.begin(), payload.end());
    const std::uint16_t crc = Frelk::Test::CCrc16Reference().Compute(frame.data(), frame.size());
    // The CRC covers every earlier byte, Length included, and goes out high byte first.
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc));
    return frame;
}

std::uint32_t LengthField(const Bytes& frame)
{
    return (std::uint32_t{frame[0]} << 24) | (std::uint32_t{frame[1]} << 16) |
           (std::uint32_t{frame[2]} << 8) | frame[3];
}

class PortBase : public testing::Test
{
protected:
    // Every fixture test starts with ctrl registered, in slot 7.
    PortBase() { port.Register(&ctrl); }

    // Writes the message into a buffer of bufferSize bytes; returns the frame bytes.
    static Bytes Write(const CProbeMsg& message, std::uint32_t& result, std::size_t bufferSize = 64)
    {
        // 0xCC marks unwritten bytes; the buffer is then cut to the bytes actually written.
        Bytes buffer(bufferSize, 0xCC);
        CBitStreamO stream(buffer.data(), static_cast<std::uint32_t>(buffer.size() * 8));
        result = message.Write(stream);
        // A frame that overflows bufferSize fails the calling test.
        EXPECT_FALSE(stream.HasOverrun());
        buffer.resize(stream.GetPos() / 8);
        return buffer;
    }

    // Calls Receive directly over an exact-size copy of the block.
    std::int32_t Receive(const Bytes& block, std::uint32_t* posAfter = nullptr, bool* overrun = nullptr)
    {
        // The stream covers exactly the block's bytes and nothing beyond them.
        const Bytes copy = block;
        CBitStreamI stream(copy.data(), static_cast<std::uint32_t>(copy.size() * 8));
        // Calling Receive rather than Inject exposes the stream's position and overrun flag
        // afterwards.
        const std::int32_t code = port.Receive(stream);
        if (posAfter)
        {
            *posAfter = stream.GetPos();
        }
        if (overrun)
        {
            *overrun = stream.HasOverrun();
        }
        return code;
    }

    CTestPort port;
    CProbeProtocol ctrl{&port, 7, 0, "ctrl"};
};

struct ExampleFrame
{
    const char* name;
    std::uint32_t msgId;
    Bytes fields;
    Bytes wire;
};

class PortExampleFrames : public PortBase, public testing::WithParamInterface<ExampleFrame>
{
};

TEST_P(PortExampleFrames, WrittenByteForByte)
{
    const ExampleFrame& e = GetParam();
    std::uint32_t result = 0;
    const Bytes frame = Write(CProbeMsg(&ctrl, e.msgId, e.fields), result);
    EXPECT_EQ(frame, e.wire);
    EXPECT_EQ(result, e.wire.size());
    // The byte count Write returns must equal both the frame size and its own Length field.
    EXPECT_EQ(LengthField(frame), result);
}

TEST_P(PortExampleFrames, AcceptedAndDispatchedAtThePayload)
{
    const ExampleFrame& e = GetParam();
    // Prefilling with 0xEE proves ReadMessage overwrote every byte.
    CProbeMsg received(&ctrl, e.msgId, Bytes(e.fields.size(), 0xEE));
    bool read = false;
    ctrl.OnDispatch = [&](CBitStreamI& frame, const CMsgHeader&)
    { read = ctrl.ReadMessage(received, frame); };

    EXPECT_EQ(port.Inject(e.wire), 0);
    ASSERT_EQ(ctrl.Dispatched.size(), 1u);
    const CMsgHeader& header = ctrl.Dispatched[0].Header;
    EXPECT_EQ(header.ProtocolId, 7);
    EXPECT_EQ(header.Version, 0u);
    EXPECT_EQ(header.MsgId, e.msgId);
    EXPECT_FALSE(header.SevenBit);
    EXPECT_EQ(header.PayloadSize, e.fields.size());
    // 128 bits is the 16-byte header, so Dispatch gets the stream already at the payload.
    EXPECT_EQ(ctrl.Dispatched[0].StreamPos, 128u);
    EXPECT_TRUE(read);
    EXPECT_EQ(received.Bytes, e.fields);
    EXPECT_EQ(received.Header.MsgId, e.msgId);
    EXPECT_TRUE(ctrl.Errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ctrl, PortExampleFrames,
    testing::Values(
        ExampleFrame{"QryVersion", 0, {}, {0, 0, 0, 0x12, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0x47, 0xD3}},
        ExampleFrame{
            "ReqRebootMode4", 4, {4}, {0, 0, 0, 0x13, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 4, 4, 0x1C, 0x02}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PortBase, HeaderWriterClearsTheSevenBitFlag)
{
    std::uint32_t result = 0;
    const Bytes frame = Write(CProbeMsg(&ctrl, 5, {}, true, 0x01020304), result);
    // The word requested seven-bit comes out as its four plain big-endian bytes.
    EXPECT_EQ(frame, HandFrame(7, 0, 5, {1, 2, 3, 4}));
}

TEST_F(PortBase, WrittenVersionIsTheProtocols)
{
    CProbeProtocol it(&port, 2, 4);
    std::uint32_t result = 0;
    // The frame carries protocol 2 and version 4 from the message's protocol; the protocol is
    // never registered.
    EXPECT_EQ(Write(CProbeMsg(&it, 8, {9}), result), HandFrame(2, 4, 8, {9}));
}

TEST_F(PortBase, ReadHeaderCopiesTheRecordWithoutMovingTheStream)
{
    ctrl.OnDispatch = [&](CBitStreamI& frame, const CMsgHeader&)
    {
        CMsgHeader copy;
        port.ReadHeader(&ctrl, frame, 0, &copy);
        // A null destination is accepted, and neither call moves the stream from 128.
        port.ReadHeader(&ctrl, frame, 0, nullptr);
        EXPECT_EQ(frame.GetPos(), 128u);
        EXPECT_EQ(copy.MsgId, 0x01020304u);
        EXPECT_EQ(copy.Version, 0x0A0B0C0Du);
        // The frame is 21 bytes, minus 18 of header and CRC, leaving 3.
        EXPECT_EQ(copy.PayloadSize, 3u);
    };
    EXPECT_EQ(port.Inject(HandFrame(7, 0x0A0B0C0D, 0x01020304, {1, 2, 3})), 0);
    EXPECT_EQ(ctrl.Dispatched.size(), 1u);
}

// A Length field that disagrees with the block size wins over every other fault.
struct LengthCase
{
    const char* name;
    std::int32_t lengthDelta;
    bool breakCrc;
    bool badProtocol;
};

class PortLengthMismatch : public PortBase, public testing::WithParamInterface<LengthCase>
{
};

TEST_P(PortLengthMismatch, ReportsBufferSizeErrorWithoutDispatch)
{
    const LengthCase& c = GetParam();
    Bytes frame = HandFrame(c.badProtocol ? 16 : 7, 0, 4, {4});
    // Shifts the low byte of Length by one, so 19 becomes 20 or 18, neither matching the 19-byte
    // block.
    frame[3] = static_cast<std::uint8_t>(frame[3] + c.lengthDelta);
    if (c.breakCrc)
    {
        // Flipping the lowest bit of the last CRC byte breaks the CRC. With id 16 outside the
        // table as well, the length error must still be the one reported.
        frame.back() ^= 0x01;
    }
    EXPECT_EQ(port.Inject(frame), Torva::Port::PortBufferSizeError);
    EXPECT_TRUE(ctrl.Dispatched.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PortLengthMismatch,
                         testing::Values(LengthCase{"OneMore", 1, false, false},
                                         LengthCase{"OneLess", -1, false, false},
                                         LengthCase{"OneMoreAndBadCrc", 1, true, false},
                                         LengthCase{"OneLessBadCrcBadProtocol", -1, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Blocks too short for a frame are refused before a single field is read, even when their
// Length field names their own size.
TEST_F(PortBase, BlocksShorterThanAFrameAreBufferSizeErrors)
{
    for (std::size_t size = 0; size < 18; ++size)
    {
        Bytes block(size, 0);
        if (size >= 4)
        {
            // From 4 bytes on, Length names the block's own size, so only the minimum frame size
            // can refuse it.
            block[3] = static_cast<std::uint8_t>(size);
        }
        // The sentinels 99 and true show that Receive wrote the real position (0) and flag
        // (false): nothing was read.
        std::uint32_t pos = 99;
        bool overrun = true;
        EXPECT_EQ(Receive(block, &pos, &overrun), Torva::Port::PortBufferSizeError) << size;
        EXPECT_EQ(pos, 0u) << size;
        EXPECT_FALSE(overrun) << size;
    }
    EXPECT_TRUE(ctrl.Dispatched.empty());
}

TEST_F(PortBase, EveryFlippedBitIsCaught)
{
    const Bytes good = HandFrame(7, 0, 4, {4});
    for (std::size_t bit = 0; bit < good.size() * 8; ++bit)
    {
        Bytes frame = good;
        frame[bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
        // Bits 0..31 are the Length field, so a flip there is a size mismatch; any later flip in
        // the 152-bit frame is a CRC error.
        const std::int32_t expected = bit < 32 ? Torva::Port::PortBufferSizeError : Torva::Port::PortCrcError;
        ASSERT_EQ(Receive(frame), expected) << "bit " << bit;
    }
    EXPECT_TRUE(ctrl.Dispatched.empty());
}

class PortUnknownProtocol : public PortBase, public testing::WithParamInterface<std::uint32_t>
{
};

TEST_P(PortUnknownProtocol, IsReportedAfterTheCrcCheck)
{
    Bytes frame = HandFrame(GetParam(), 0, 0, {});
    EXPECT_EQ(Receive(frame), Torva::Port::PortUnknownProtocol);
    frame.back() ^= 0x80;
    // Flipping the CRC's top bit turns the same frame into a CRC error, so the CRC is checked
    // before the id.
    EXPECT_EQ(Receive(frame), Torva::Port::PortCrcError);
}

INSTANTIATE_TEST_SUITE_P(Ids, PortUnknownProtocol,
                         testing::Values(16u, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu));

TEST_F(PortBase, FramesForFreePlacesVanishAsSuccess)
{
    // These ids lie inside the table but hold no probe, so the frames return 0 and produce no
    // dispatch or error.
    for (std::uint32_t id : {0u, 3u, 15u})
    {
        EXPECT_EQ(port.Inject(HandFrame(id, 0, 0, {1, 2})), 0) << id;
    }
    EXPECT_TRUE(ctrl.Dispatched.empty());
    EXPECT_TRUE(ctrl.Errors.empty());
}

TEST_F(PortBase, ReceiveErrorsReachEveryProtocolWithDetailZero)
{
    CProbeProtocol ui(&port, 6, 1);
    port.Register(&ui);
    Bytes frame = HandFrame(7, 0, 0, {});
    frame.back() ^= 1;
    // A receive error is broadcast to every registered protocol, with Detail 0.
    EXPECT_EQ(port.Inject(frame), Torva::Port::PortCrcError);
    for (const CProbeProtocol* protocol : {&ctrl, &ui})
    {
        ASSERT_EQ(protocol->Errors.size(), 1u);
        EXPECT_EQ(protocol->Errors[0].Code, Torva::Port::PortCrcError);
        EXPECT_EQ(protocol->Errors[0].Detail, 0);
    }
}

// Fields that run past the frame overrun the trailer read, so the message is refused; extra
// payload bytes are left unread.
struct PayloadCase
{
    const char* name;
    Bytes payload;
    bool accepted;
};

class PortPayloadLength : public PortBase, public testing::WithParamInterface<PayloadCase>
{
};

TEST_P(PortPayloadLength, MessageIsReadOnlyWhenItsFieldsFit)
{
    // The message needs 5 payload bytes: one byte, then the word as 4 plain bytes.
    CProbeMsg message(&ctrl, 1, {0}, true);
    // read starts opposite to the expected result, so the check proves ReadMessage set it.
    bool read = !GetParam().accepted;
    ctrl.OnDispatch = [&](CBitStreamI& frame, const CMsgHeader&) { read = ctrl.ReadMessage(message, frame); };
    // Inject returns 0 even when ReadMessage fails, because the port only judges the frame.
    EXPECT_EQ(port.Inject(HandFrame(7, 0, 1, GetParam().payload)), 0);
    ASSERT_EQ(ctrl.Dispatched.size(), 1u);
    EXPECT_EQ(read, GetParam().accepted);
    if (GetParam().accepted)
    {
        EXPECT_EQ(message.Bytes[0], 0xA0);
        EXPECT_EQ(message.Word, 0xA1A2A3A4u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortPayloadLength,
    testing::Values(PayloadCase{"Empty", {}, false}, PayloadCase{"OneShort", {1, 2, 3, 4}, false},
                    PayloadCase{"Exact", {0xA0, 0xA1, 0xA2, 0xA3, 0xA4}, true},
                    PayloadCase{"Longer", {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PortBase, RegisterReturnsTheIdAndReplaces)
{
    CProbeProtocol first(&port, 2);
    CProbeProtocol second(&port, 2);
    EXPECT_EQ(port.Register(&first), 2);
    EXPECT_TRUE(port.IsRegistered(&first));
    // A second protocol with the same id takes the slot; Register returns that id.
    EXPECT_EQ(port.Register(&second), 2);
    EXPECT_FALSE(port.IsRegistered(&first));
    EXPECT_TRUE(port.IsRegistered(&second));

    port.Unregister(&first); // empties the place even though the second one holds it
    EXPECT_FALSE(port.IsRegistered(&second));
    // Slot 2 is now free, so its frame vanishes as success and neither probe sees it.
    EXPECT_EQ(port.Inject(HandFrame(2, 0, 0, {})), 0);
    EXPECT_TRUE(first.Dispatched.empty());
    EXPECT_TRUE(second.Dispatched.empty());
    EXPECT_TRUE(port.IsRegistered(&ctrl));
}

TEST_F(PortBase, IdsOutsideTheTableAreNotRegistered)
{
    CProbeProtocol tooHigh(&port, 16);
    CProbeProtocol negative(&port, -1);
    // Ids outside 0..15 and null are refused with -1; Unregister of them changes nothing, and ctrl
    // keeps its slot.
    EXPECT_EQ(port.Register(&tooHigh), -1);
    EXPECT_EQ(port.Register(&negative), -1);
    EXPECT_EQ(port.Register(nullptr), -1);
    port.Unregister(&tooHigh);
    port.Unregister(nullptr);
    EXPECT_FALSE(port.IsRegistered(&tooHigh));
    EXPECT_FALSE(port.IsRegistered(nullptr));
    EXPECT_TRUE(port.IsRegistered(&ctrl));
}

TEST(PortTable, StartsWithTheDummyEverywhere)
{
    CTestPort port;
    CProtocolDummy& dummy = CProtocolDummy::Instance();
    EXPECT_EQ(dummy.GetId(), 0);
    EXPECT_TRUE(port.IsRegistered(&dummy));
    EXPECT_EQ(&dummy, &CProtocolDummy::Instance());
    // Every slot of a fresh port holds the single dummy instance, so frames for all 16 ids return
    // 0 and the broadcasts reach only it.
    for (std::uint32_t id = 0; id < 16; ++id)
    {
        EXPECT_EQ(port.Inject(HandFrame(id, 0, 0, {})), 0) << id;
    }
    port.BroadcastOpen();
    port.BroadcastClose();
    port.BroadcastError(CPortError{13, 1});
}

TEST(PortTable, BroadcastsGoToEveryProtocolInIdOrder)
{
    CTestPort port;
    std::vector<std::string> log;
    CProbeProtocol ctrl(&port, 7, 0, "ctrl", &log);
    CProbeProtocol it(&port, 2, 4, "it", &log);
    CProbeProtocol ui(&port, 6, 1, "ui", &log);
    for (CProbeProtocol* protocol : {&ctrl, &it, &ui})
    {
        port.Register(protocol);
    }
    port.BroadcastOpen();
    port.BroadcastClose();
    port.BroadcastError(CPortError{14, -5});
    // Registered as ctrl (7), it (2), ui (6), but called in id order 2, 6, 7.
    EXPECT_EQ(log, (std::vector<std::string>{"it:open", "ui:open", "ctrl:open", "it:close", "ui:close",
                                             "ctrl:close", "it:error", "ui:error", "ctrl:error"}));
    ASSERT_EQ(ui.Errors.size(), 1u);
    EXPECT_EQ(ui.Errors[0].Code, 14);
    EXPECT_EQ(ui.Errors[0].Detail, -5);

    port.Unregister(&ui);
    log.clear();
    port.BroadcastOpen();
    // After Unregister, ui gets no further broadcasts.
    EXPECT_EQ(log, (std::vector<std::string>{"it:open", "ctrl:open"}));
}

struct ErrorTextCase
{
    std::int32_t code;
    const char* text;
};

class PortErrorText : public PortBase, public testing::WithParamInterface<ErrorTextCase>
{
};

TEST_P(PortErrorText, TextOfCode)
{
    const CPortError error{GetParam().code, 3};
    // Detail 3 does not affect the text, and the protocol gives the same text as its port. Codes
    // 1..7 have fixed texts; 13 and 40 come from the test transport; every other code reads
    // Unknown error N.
    EXPECT_EQ(port.GetErrorText(error), GetParam().text);
    EXPECT_EQ(ctrl.GetErrorText(error), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, PortErrorText,
    testing::Values(ErrorTextCase{1, "Port failure"}, ErrorTextCase{2, "Message CRC error"},
                    ErrorTextCase{3, "Buffer size error"}, ErrorTextCase{4, "Unknown protocol"},
                    ErrorTextCase{5, "Unregistered protocol"}, ErrorTextCase{6, "Send failed"},
                    ErrorTextCase{7, "Unknown message"}, ErrorTextCase{13, "Test transport error 13"},
                    ErrorTextCase{40, "Test transport error 40"}, ErrorTextCase{0, "Unknown error 0"},
                    ErrorTextCase{8, "Unknown error 8"}, ErrorTextCase{-1, "Unknown error -1"}));

TEST(PortlessProtocol, KeepsFrameTextsAndRefusesToFrameOrSend)
{
    CProbeProtocol loose(nullptr, 7);
    EXPECT_EQ(loose.GetErrorText(CPortError{2, 0}), "Message CRC error");
    // Without a port, frame codes keep their texts but a transport code gives an empty string.
    EXPECT_EQ(loose.GetErrorText(CPortError{13, 0}), "");

    Bytes buffer(32, 0);
    CBitStreamO stream(buffer.data(), 32 * 8);
    CProbeMsg(&loose, 0).Write(stream);
    // Writing through a portless protocol overruns the stream, and Send refuses it with -1.
    EXPECT_TRUE(stream.HasOverrun());
    EXPECT_EQ(loose.Send(stream), -1);
}

TEST_F(PortBase, SendHandsTheFrameToThePortWithItsProtocol)
{
    Bytes buffer(64, 0);
    for (std::int32_t expected : {0, 1})
    {
        CBitStreamO stream(buffer.data(), 64 * 8);
        CProbeMsg(&ctrl, 4, {4}).Write(stream);
        // Send returns the port's sequence number: 0, then 1.
        EXPECT_EQ(ctrl.Send(stream), expected);
    }
    ASSERT_EQ(port.GetSentFrames().size(), 2u);
    EXPECT_EQ(port.LastSent().Bytes, HandFrame(7, 0, 4, {4}));
    EXPECT_EQ(port.LastSent().Protocol, &ctrl);
    EXPECT_EQ(port.LastSent().Sequence, 1);
    EXPECT_FALSE(port.LastSent().Sync);
}

// A frame written into a buffer exactly its size is whole; one byte less and it is never sent,
// rather than going out truncated under a valid CRC.
TEST_F(PortBase, FrameThatDoesNotFitItsBufferIsNeverSent)
{
    // The payload is 10 bytes, so the frame is 16 + 10 + 2 = 28 bytes.
    const CProbeMsg message(&ctrl, 1, Bytes(10, 0x5A));
    for (const std::size_t size : {std::size_t{28}, std::size_t{27}})
    {
        Bytes buffer(size, 0);
        CBitStreamO stream(buffer.data(), static_cast<std::uint32_t>(size * 8));
        const std::uint32_t length = message.Write(stream);
        if (size == 28)
        {
            EXPECT_EQ(length, 28u);
            EXPECT_EQ(buffer, HandFrame(7, 0, 1, Bytes(10, 0x5A)));
            EXPECT_EQ(ctrl.Send(stream), 0);
        }
        else
        {
            EXPECT_TRUE(stream.HasOverrun());
            EXPECT_EQ(ctrl.Send(stream), -1);
        }
    }
    // Only the 28-byte frame reached the port.
    EXPECT_EQ(port.GetSentFrames().size(), 1u);
}

TEST_F(PortBase, CompletedSendsReachOnlyRegisteredSenders)
{
    CProbeProtocol it(&port, 2, 4);
    port.Register(&it);
    Bytes buffer(64, 0);
    // These sends get sequences 0 (ctrl), 1 (it) and 2 (ctrl).
    for (CProbeProtocol* sender : {&ctrl, &it, &ctrl})
    {
        CBitStreamO stream(buffer.data(), 64 * 8);
        CProbeMsg(sender, 0).Write(stream);
        sender->Send(stream);
    }
    EXPECT_TRUE(ctrl.Sent.empty()); // nothing is completed until the transport says so
    port.Unregister(&it);
    // Completion goes only to protocols still registered, so ctrl gets 0 and 2 and it gets none.
    // The second call finds nothing pending.
    port.CompletePendingSends();
    EXPECT_EQ(ctrl.Sent, (std::vector<std::uint32_t>{0, 2}));
    EXPECT_TRUE(it.Sent.empty());
    port.CompletePendingSends();
    EXPECT_EQ(ctrl.Sent.size(), 2u);
}

// A port with a frame observer reports each frame sent through a protocol and each frame it
// dispatches, by protocol, message id and size; frames that fail the checks are not reported.
class CRecordingFrameObserver final : public Torva::Port::IFrameObserver
{
public:
    void OnFrame(Torva::Port::EFrameDirection direction, std::uint32_t protocolId, std::uint32_t msgId,
                 std::uint32_t size, std::int32_t result) override
    {
        // Stores every callback in arrival order for the comparison below.
        Frames.push_back({direction, protocolId, msgId, size, result});
    }

    struct CFrame
    {
        Torva::Port::EFrameDirection Direction;
        std::uint32_t ProtocolId, MsgId, Size;
        std::int32_t Result;
        bool operator==(const CFrame&) const = default;
    };
    std::vector<CFrame> Frames;
};

TEST_F(PortBase, AFrameObserverSeesSentAndDispatchedFramesOnly)
{
    using Torva::Port::EFrameDirection;
    CRecordingFrameObserver observer;
    std::uint32_t result = 0;
    // frame is injected later; send writes and sends the same message through ctrl.
    const Bytes frame = Write(CProbeMsg(&ctrl, 9, {1, 2, 3}), result);
    const auto send = [this]
    {
        Bytes buffer(64, 0);
        CBitStreamO stream(buffer.data(), 64 * 8);
        CProbeMsg(&ctrl, 9, {1, 2, 3}).Write(stream);
        ctrl.Send(stream);
    };

    send();
    EXPECT_TRUE(observer.Frames.empty()) << "no observer was set";

    port.SetFrameObserver(&observer);
    send();
    // The failing send is still reported, with Result -1. The earlier observed send reports 1, its
    // sequence number, because the unobserved first send took 0.
    port.SetSendFailure(13);
    send();
    port.SetSendFailure(0);
    EXPECT_EQ(port.Inject(frame), 0);
    Bytes corrupt = frame;
    // Byte 17 is the second payload byte of the 21-byte frame. The flip causes a CRC error, and
    // the observer never sees that frame.
    corrupt[17] ^= 0x01;
    EXPECT_NE(port.Inject(corrupt), 0);

    const auto size = static_cast<std::uint32_t>(frame.size());
    EXPECT_EQ(observer.Frames, (std::vector<CRecordingFrameObserver::CFrame>{
                                   {EFrameDirection::Sent, 7, 9, size, 1},
                                   {EFrameDirection::Sent, 7, 9, size, -1},
                                   {EFrameDirection::Received, 7, 9, size, 0},
                               }));
}

} // namespace
