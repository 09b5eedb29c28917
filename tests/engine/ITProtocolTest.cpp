// The image-transfer engine against hand-made instrument replies on an in-memory port.
#include "engine/ITProtocol.h"

#include "message-core/ui/UIBase.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support-engine/EmulatorLink.h"
#include "tests/support-engine/ProgressLog.h"
#include "tests/support-gui/GuiTestSupport.h"
#include "tests/support/TestPort.h"

#include <gtest/gtest.h>
#include <memory>
#include <numeric>

namespace Frelk::Test
{
namespace
{

using namespace Torva::Protocol::IT;
namespace UI = Torva::Protocol::UI;
using EKind = CProgressLog::EKind;

// The same version is given to the engine and to m_instrument, and the info-query test checks it
// in the frame's word at byte 8.
constexpr std::uint32_t ItVersion = 2;
constexpr std::uint32_t FlashStart = 0x00100000;
constexpr std::uint32_t SectorSize = 65536;
// 3793362 / 65536 is about 57.9, so the image fills 58 sectors: 57 sectors give 3735552 bytes, and
// 58 give 3801088.
constexpr std::uint32_t CarriedSize = 3793362; // the carried container: 58 sectors

// Records each finish result in order. The other two callbacks make the test fail if the engine
// ever calls them.
class CFinishLog final : public IITFinish
{
public:
    void ITProtocolFinished(bool success) override { Results.push_back(success); }
    void CodeSectionStarted(std::uint32_t) override { ADD_FAILURE() << "CodeSectionStarted"; }
    void GetTargetInfo(int*, std::uint16_t*, std::uint16_t*) override { ADD_FAILURE() << "GetTargetInfo"; }

    std::vector<bool> Results;
};

// The bytes count up from 7 and wrap at 256, so a chunk that is reassembled shifted or out of
// order does not compare equal to the image.
Bytes Image(std::size_t size)
{
    Bytes image(size);
    std::iota(image.begin(), image.end(), std::uint8_t{7});
    return image;
}

class ITProtocolTest : public testing::Test
{
protected:
    // The old engine is destroyed before m_buffer is reassigned, so that it never outlives the
    // buffer it was lent. The new engine is then registered with the port so that injected replies
    // reach it.
    void Create(std::uint32_t bufferSize = 49152, bool display = false)
    {
        m_engine.reset();
        m_buffer.assign(bufferSize, 0);
        m_engine = std::make_unique<CITProtocol>(&m_port, &m_finish, &m_log, m_buffer.data(), bufferSize,
                                                 display, ItVersion, ShortTimeout);
        m_port.Register(m_engine.get());
    }

    void Start(Bytes image)
    {
        m_image = std::move(image);
        // The engine gets only a pointer and a size, so the bytes are kept in m_image for the
        // whole run.
        EXPECT_TRUE(m_engine->StartWholeImage(m_image.data(), static_cast<std::uint32_t>(m_image.size())));
    }

    void Reply(const Torva::Port::CMsgBase& message) { m_port.Inject(EncodeFrame(message)); }

    void ReplyInfo(std::uint32_t sectorCount, std::uint32_t sectorSize = SectorSize)
    {
        // The memory layout is one area in list 0, starting at FlashStart, with sectorCount
        // sectors of sectorSize bytes each.
        CRpyInfo reply(&m_instrument);
        reply.Lists[0].Count = 1;
        reply.Lists[0].Areas[0] = {FlashStart, sectorCount, sectorSize};
        Reply(reply);
    }

    template <class TAck> void Ack(std::uint32_t status = 0)
    {
        TAck ack(&m_instrument);
        ack.Status = status;
        Reply(ack);
    }

    // Answers the engine's last IT request as the instrument would; the pause after erasing
    // passes in the event loop.
    void Answer(std::uint32_t status = 0)
    {
        // While settling, the engine has no request outstanding; the event loop is pumped until
        // the pause ends, and nothing is sent.
        if (m_engine->GetState() == CITProtocol::Settling)
        {
            ASSERT_TRUE(
                FrelkTest::PumpUntil([this] { return m_engine->GetState() != CITProtocol::Settling; }));
            return;
        }
        // The acknowledgement is chosen by the message id of the last frame the engine sent.
        switch (IdOf(LastFrame()).MsgId)
        {
        case CReqErase::Id:
            return Ack<CAckErase>(status);
        case CReqXfrBegin::Id:
            return Ack<CAckXfrBegin>(status);
        case CReqXfrData::Id:
            return Ack<CAckXfrData>(status);
        case CReqXfrEnd::Id:
            return Ack<CAckXfrEnd>(status);
        default:
            FAIL() << "no IT request to answer";
        }
    }

    // Neither WaitInfo nor WaitDisplay is in this list, so AnswerAll stops at them. The memory
    // layout and the display must be answered by the test itself.
    bool WaitsForInstrument() const
    {
        switch (m_engine->GetState())
        {
        case CITProtocol::WaitErase:
        case CITProtocol::Settling:
        case CITProtocol::WaitXfrBegin:
        case CITProtocol::WaitXfrData:
        case CITProtocol::WaitXfrEnd:
            return true;
        default:
            return false;
        }
    }

    // Answers every request with success until the engine stops asking.
    void AnswerAll()
    {
        while (WaitsForInstrument())
        {
            Answer();
        }
    }

    // Runs the engine until it waits in the given state, answering everything before it.
    void AnswerUntil(CITProtocol::EState state, std::uint32_t sectorCount = 64)
    {
        // The layout reply is sent only when the engine is waiting for it and the target state
        // lies beyond it. A target of WaitInfo leaves the query unanswered, which the time-out
        // test relies on.
        if (m_engine->GetState() == CITProtocol::WaitInfo && state != CITProtocol::WaitInfo)
        {
            ReplyInfo(sectorCount);
        }
        while (m_engine->GetState() != state && WaitsForInstrument())
        {
            Answer();
        }
        // The loop also stops when the engine no longer waits for the instrument, and this
        // assertion catches the case where the target was skipped.
        ASSERT_EQ(m_engine->GetState(), state);
    }

    const Bytes& LastFrame() const { return m_port.LastSent().Bytes; }

    // Keeps, in sending order, the frames whose header carries this protocol id and message id.
    std::vector<Bytes> SentOf(std::int32_t protocolId, std::uint32_t msgId) const
    {
        std::vector<Bytes> frames;
        for (const CSentFrame& frame : m_port.GetSentFrames())
        {
            if (IdOf(frame.Bytes) == CFrameId{protocolId, msgId})
            {
                frames.push_back(frame.Bytes);
            }
        }
        return frames;
    }

    std::vector<CFrameId> SentIds() const
    {
        std::vector<CFrameId> ids;
        for (const CSentFrame& frame : m_port.GetSentFrames())
        {
            ids.push_back(IdOf(frame.Bytes));
        }
        return ids;
    }

    CTestPort m_port;
    CITBase m_instrument{&m_port, ItVersion}; // writes the instrument's replies; not registered
    UI::CUIBase m_display{&m_port};
    CProgressLog m_log;
    CFinishLog m_finish;
    Bytes m_buffer;
    Bytes m_image;
    std::unique_ptr<CITProtocol> m_engine;
};

TEST_F(ITProtocolTest, ChunkFillsOneFrameOfTheLargestSizeUpTo64KiB)
{
    // The chunk is the buffer size less 22, capped at 65536. So 4096 gives 4074 and 65558 gives
    // 65536, while 100000 is capped at 65536. A buffer of 23 gives 1 byte, and 22 or less gives 0.
    const struct
    {
        std::uint32_t Buffer;
        std::uint32_t Chunk;
    } cases[] = {{4096, 4074}, {49152, 49130}, {65558, 65536}, {100000, 65536}, {23, 1}, {22, 0}, {0, 0}};
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.Buffer);
        Create(test.Buffer);
        EXPECT_EQ(m_engine->GetChunkSize(), test.Chunk);
    }
}

TEST_F(ITProtocolTest, RegistersAsTheITProtocolUntilDestroyed)
{
    Create();
    EXPECT_TRUE(m_port.IsRegistered(m_engine.get()));
    // The raw pointer is kept so that registration can still be checked after the engine is
    // destroyed.
    const CITProtocol* gone = m_engine.get();
    m_engine.reset();
    EXPECT_FALSE(m_port.IsRegistered(gone));
}

TEST_F(ITProtocolTest, MessagesTooSmallForAnyImageByteFailTheRunAtOnce)
{
    // All three sizes give a chunk of 0. Start must fail the run at once, report false exactly
    // once and send no frame.
    for (const std::uint32_t buffer : {22u, 16u, 0u})
    {
        SCOPED_TRACE(buffer);
        m_finish.Results.clear();
        m_port.ClearSentFrames();
        Create(buffer);
        Start(Image(100));
        EXPECT_EQ(m_log.Last(EKind::Message),
                  ThenReplug("ERROR: Instrument accepts messages too small for a transfer."));
        EXPECT_EQ(m_finish.Results, std::vector<bool>{false});
        EXPECT_EQ(m_engine->GetState(), CITProtocol::Failed);
        EXPECT_TRUE(m_port.GetSentFrames().empty());
    }
}

TEST_F(ITProtocolTest, AskForTheMemoryLayoutFirst)
{
    Create();
    Start(Image(100));
    // Right after Start, the only frame sent is the IT info query.
    EXPECT_EQ(SentIds(), (std::vector<CFrameId>{{CITBase::ProtocolId, CQryInfo::Id}}));
    EXPECT_EQ(WordAt(LastFrame(), 8), ItVersion);
    EXPECT_EQ(m_engine->GetState(), CITProtocol::WaitInfo);
}

// Sectors erased are the image size divided by 65536, rounded up: 131072 gives 2, 131073 gives 3
// and 1 gives 1. Each erase names list 0, area 0 and the next sector, counting from 0.
TEST_F(ITProtocolTest, ErasesAsManySectorsAsTheImageNeeds)
{
    const struct
    {
        std::uint32_t ImageSize;
        std::uint32_t Sectors;
    } cases[] = {{CarriedSize, 58}, {131072, 2}, {131073, 3}, {65536, 1}, {1, 1}};
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.ImageSize);
        m_port.ClearSentFrames();
        Create();
        Start(Image(test.ImageSize));
        AnswerUntil(CITProtocol::WaitXfrBegin);
        const auto erases = SentOf(CITBase::ProtocolId, CReqErase::Id);
        ASSERT_EQ(erases.size(), test.Sectors);
        for (std::uint32_t sector = 0; sector < test.Sectors; ++sector)
        {
            const auto request = Decode<CReqErase>(erases[sector], &m_instrument);
            EXPECT_EQ(request.List, 0);
            EXPECT_EQ(request.Area, 0);
            EXPECT_EQ(request.Sector, sector);
        }
    }
}

TEST_F(ITProtocolTest, ImageLargerThanTheFlashIsRefusedBeforeErasing)
{
    Create();
    Start(Image(CarriedSize));
    // 57 sectors of 64 KiB are 3648 KB, one sector short of the 58 the image needs. The run fails
    // on the layout reply, before any erase is sent.
    ReplyInfo(57);
    EXPECT_EQ(m_log.Statuses(),
              std::vector<std::string>{ThenReplug("Error: File is too big! Memory is only 3648 KB.")});
    EXPECT_EQ(m_engine->GetState(), CITProtocol::Failed);
    EXPECT_EQ(m_finish.Results, std::vector<bool>{false});
    EXPECT_TRUE(SentOf(CITBase::ProtocolId, CReqErase::Id).empty());
}

TEST_F(ITProtocolTest, UnusableMemoryLayoutFailsCleanly)
{
    // The cases are a first list with no areas, a sector size of 0, and a count of 17 that runs
    // past the list. In each, only the info query is ever sent, so exactly one frame is sent.
    const struct
    {
        const char* Name;
        std::uint16_t Count;
        std::uint32_t SectorSize;
    } cases[] = {{"empty first list", 0, SectorSize},
                 {"sector size 0", 1, 0},
                 {"count beyond the list", 17, SectorSize}};
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.Name);
        m_finish.Results.clear();
        m_port.ClearSentFrames();
        Create();
        Start(Image(1000));
        CRpyInfo reply(&m_instrument);
        reply.Lists[0].Count = test.Count;
        reply.Lists[0].Areas[0] = {FlashStart, 64, test.SectorSize};
        Reply(reply);
        EXPECT_EQ(m_log.Last(EKind::Message),
                  ThenReplug("ERROR: Instrument reports an unusable memory layout."));
        EXPECT_EQ(m_engine->GetState(), CITProtocol::Failed);
        EXPECT_EQ(m_finish.Results, std::vector<bool>{false});
        EXPECT_EQ(m_port.GetSentFrames().size(), 1u);
    }
}

// Erasing ends where sending begins, so the gauge never goes back.
TEST_F(ITProtocolTest, GaugeClimbsToThirtyWhileErasingAndNeverGoesBack)
{
    Create();
    Start(Image(CarriedSize));
    AnswerUntil(CITProtocol::WaitXfrBegin);
    const std::vector<int> erasing = m_log.Gauge();
    // During erasing, the gauge after k acknowledged sectors is 30 * k / 58, rounded down. So k=1
    // gives 0 (0.52), k=2 gives 1, k=3 gives 1 (1.55), and k=6 gives 3. Sector 57 gives 29 (29.48)
    // and sector 58 gives 30.
    ASSERT_EQ(erasing.size(), 59u); // the start, then one value per acknowledged sector
    EXPECT_EQ(std::vector<int>(erasing.begin(), erasing.begin() + 7),
              (std::vector<int>{0, 0, 1, 1, 2, 2, 3}));
    EXPECT_EQ(erasing[57], 29);
    EXPECT_EQ(erasing[58], 30);

    AnswerAll();
    const std::vector<int> gauge = m_log.Gauge();
    // Index 59 is the first value logged for sending.
    EXPECT_EQ(gauge[59], 30) << "sending starts where erasing ended";
    EXPECT_EQ(gauge.back(), 100);
    EXPECT_TRUE(std::is_sorted(gauge.begin(), gauge.end()));
    EXPECT_EQ(m_finish.Results, std::vector<bool>{true});
}

// A 4096-byte buffer gives chunks of 4074, so 10000 bytes go out as 4074, 4074 and 1852. The
// sending gauge is 30 + 70 * sent / 10000: 30 + 28.5 gives 58, 30 + 57.04 gives 87, and the end
// gives 100.
TEST_F(ITProtocolTest, ImageGoesOutInChunksThatFillOneFrameEach)
{
    Create(4096);
    Start(Image(10000));
    AnswerUntil(CITProtocol::WaitXfrBegin);
    const auto begin = Decode<CReqXfrBegin>(LastFrame(), &m_instrument);
    EXPECT_EQ(begin.List, 0);
    EXPECT_EQ(begin.Area, 0);
    EXPECT_EQ(begin.Address, FlashStart);
    EXPECT_EQ(begin.Length, 10000u);
    EXPECT_EQ(m_log.Messages(),
              (std::vector<std::string>{"Freeing space for update...", "Sending update..."}));
    // Clearing the log here leaves the gauge holding only the sending values.
    m_log.Clear();

    AnswerAll();

    std::vector<std::uint32_t> lengths;
    Bytes received;
    for (const Bytes& frame : SentOf(CITBase::ProtocolId, CReqXfrData::Id))
    {
        // Every data frame, header included, fits in the 4096-byte buffer the engine was given.
        EXPECT_LE(frame.size(), 4096u);
        const auto data = Decode<CReqXfrData>(frame, &m_instrument);
        lengths.push_back(data.Length);
        received.insert(received.end(), data.Data, data.Data + data.Length);
    }
    EXPECT_EQ(lengths, (std::vector<std::uint32_t>{4074, 4074, 1852}));
    EXPECT_EQ(received, m_image);
    EXPECT_EQ(m_log.Gauge(), (std::vector<int>{30, 58, 87, 100}));
    EXPECT_EQ(m_engine->GetState(), CITProtocol::Done);
    EXPECT_EQ(m_finish.Results, std::vector<bool>{true});
}

TEST_F(ITProtocolTest, TransferClosesWithThePlainSixteenBitSumOfTheImage)
{
    // The sum is a plain byte sum kept to 16 bits: 1+2+3 gives 6, and 300 * 255 = 76500 truncated.
    // A 30-byte buffer gives chunks of 8, so the sum runs across 38 data frames.
    const struct
    {
        const char* Name;
        Bytes Image;
        std::uint32_t Buffer;
        std::uint16_t Sum;
    } cases[] = {
        {"01 02 03", {1, 2, 3}, 49152, 0x0006},
        {"300 x FF in chunks of 8", Bytes(300, 0xFF), 30, static_cast<std::uint16_t>(300 * 255)},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.Name);
        Create(test.Buffer);
        Start(test.Image);
        AnswerUntil(CITProtocol::WaitXfrEnd);
        EXPECT_EQ(Decode<CReqXfrEnd>(LastFrame(), &m_instrument).Checksum, test.Sum);
    }
}

// Sectors 0 to 2 are acknowledged, and status 1 then refuses the fourth erase, sector 3. The
// status names that sector, no further erase goes out, and the engine waits for nothing more.
TEST_F(ITProtocolTest, FailedEraseNamesTheSectorAndStops)
{
    Create();
    Start(Image(CarriedSize));
    ReplyInfo(64);
    for (int sector = 0; sector < 3; ++sector)
    {
        Answer();
    }
    Answer(1);
    EXPECT_EQ(m_log.Statuses(), std::vector<std::string>{ThenReplug("Erase sector 3 failed")});
    EXPECT_EQ(m_engine->GetState(), CITProtocol::Failed);
    EXPECT_EQ(m_finish.Results, std::vector<bool>{false});
    EXPECT_EQ(SentOf(CITBase::ProtocolId, CReqErase::Id).size(), 4u);
    EXPECT_FALSE(WaitsForInstrument());
}

TEST_F(ITProtocolTest, RefusedTransferStepsFailWithTheirText)
{
    // With a 70000-byte image, AnswerUntil stops at each transfer step, and status 3 there fails
    // the run with that step's text.
    const struct
    {
        CITProtocol::EState Step;
        const char* Text;
    } cases[] = {
        {CITProtocol::WaitXfrBegin, "ERROR: Unable to initiate data transfer."},
        {CITProtocol::WaitXfrData, "ERROR: Instrument refused the update data."},
        {CITProtocol::WaitXfrEnd, "ERROR: Instrument did not accept the received update."},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.Text);
        m_finish.Results.clear();
        Create();
        Start(Image(70000));
        AnswerUntil(test.Step);
        Answer(3);
        EXPECT_EQ(m_log.Last(EKind::Message), ThenReplug(test.Text));
        EXPECT_EQ(m_engine->GetState(), CITProtocol::Failed);
        EXPECT_EQ(m_finish.Results, std::vector<bool>{false});
    }
}

// Each reply is injected while the engine waits for something else. The expected number follows
// the waiting state, for example 11 in both WaitErase cases.
TEST_F(ITProtocolTest, ReplyInTheWrongStateNamesTheStateNumber)
{
    struct CCase
    {
        CITProtocol::EState Waiting;
        std::uint32_t ReplyId;
        const char* Text;
    };
    const CCase cases[] = {
        {CITProtocol::WaitErase, CRpyInfo::Id, "Unexpected CRpyInfo message. State seems broken (11)."},
        {CITProtocol::WaitInfo, CAckErase::Id, "Unexpected CAckErase message. State seems broken (9)."},
        {CITProtocol::WaitErase, CAckXfrBegin::Id,
         "Unexpected CAckXfrBegin message. State seems broken (11)."},
        {CITProtocol::WaitXfrBegin, CAckXfrData::Id,
         "Unexpected CAckXfrData message. State seems broken (12)."},
        {CITProtocol::WaitXfrData, CAckXfrEnd::Id, "Unexpected CAckXfrEnd message. State seems broken (14)."},
        {CITProtocol::WaitXfrEnd, CAckErase::Id, "Unexpected CAckErase message. State seems broken (15)."},
    };
    for (const CCase& test : cases)
    {
        SCOPED_TRACE(test.Text);
        m_finish.Results.clear();
        Create();
        Start(Image(70000));
        AnswerUntil(test.Waiting);
        switch (test.ReplyId)
        {
        case CRpyInfo::Id:
            // The layout reply uses 64 sectors, as AnswerUntil would.
            ReplyInfo(64);
            break;
        case CAckErase::Id:
            Ack<CAckErase>();
            break;
        case CAckXfrBegin::Id:
            Ack<CAckXfrBegin>();
            break;
        case CAckXfrData::Id:
            Ack<CAckXfrData>();
            break;
        case CAckXfrEnd::Id:
            Ack<CAckXfrEnd>();
            break;
        }
        EXPECT_EQ(m_log.Last(EKind::Message), ThenReplug(test.Text));
        EXPECT_EQ(m_engine->GetState(), CITProtocol::Failed);
        EXPECT_EQ(m_finish.Results, std::vector<bool>{false});
    }
}

// The first stray acknowledgement fails the run. The second is still logged, with 2 in its text,
// but it neither reports a second finish nor sends a frame. Pumping past the time-out adds no
// time-out message.
TEST_F(ITProtocolTest, FailedRunAcceptsNothingAndReportsOnlyOnce)
{
    Create();
    Start(Image(70000));
    AnswerUntil(CITProtocol::WaitErase);
    Ack<CAckXfrEnd>();
    const std::size_t sent = m_port.GetSentFrames().size();
    Ack<CAckErase>();
    EXPECT_EQ(m_log.Last(EKind::Message),
              ThenReplug("Unexpected CAckErase message. State seems broken (2)."));
    EXPECT_EQ(m_finish.Results, std::vector<bool>{false});
    EXPECT_EQ(m_port.GetSentFrames().size(), sent);
    FrelkTest::PumpFor(BeyondTimeout);
    EXPECT_EQ(m_log.Count(EKind::Message), 3); // the erase start and the two unexpected replies
}

TEST_F(ITProtocolTest, UnansweredRequestTimesOut)
{
    // AnswerUntil leaves the request of each listed step unanswered; for WaitInfo that means no
    // layout reply at all. Pumping then runs until the reply time-out reports the failure.
    const CITProtocol::EState steps[] = {CITProtocol::WaitInfo, CITProtocol::WaitErase,
                                         CITProtocol::WaitXfrBegin, CITProtocol::WaitXfrData,
                                         CITProtocol::WaitXfrEnd};
    for (const CITProtocol::EState step : steps)
    {
        SCOPED_TRACE(static_cast<int>(step));
        m_finish.Results.clear();
        m_log.Clear();
        Create();
        Start(Image(70000));
        AnswerUntil(step);
        ASSERT_TRUE(FrelkTest::PumpUntil([&] { return !m_finish.Results.empty(); }));
        EXPECT_EQ(m_log.Last(EKind::Message), ThenReplug("ERROR: Timeout: No reply from synth"));
        EXPECT_EQ(m_engine->GetState(), CITProtocol::Failed);
        EXPECT_EQ(m_finish.Results, std::vector<bool>{false});
    }
}

// After the final acknowledgement, pumping past ShortTimeout brings no late time-out, so every
// timer was stopped by the answers.
TEST_F(ITProtocolTest, AnsweredRequestsNeverTimeOut)
{
    Create();
    Start(Image(70000));
    ReplyInfo(64);
    AnswerAll();
    FrelkTest::PumpFor(BeyondTimeout);
    EXPECT_EQ(m_finish.Results, std::vector<bool>{true});
    EXPECT_FALSE(m_log.Contains(EKind::Message, "ERROR: Timeout: No reply from synth"));
}

TEST_F(ITProtocolTest, PortErrorFailsARunningTransfer)
{
    Create();
    Start(Image(70000));
    AnswerUntil(CITProtocol::WaitXfrData);
    // The report carries the error code followed by the port's own text for it. Pumping afterwards
    // adds no time-out, which leaves exactly three messages.
    m_port.BroadcastError({19, 0});
    EXPECT_EQ(m_log.Last(EKind::Message), ThenReplug("CITProtocol::OnError 19 (Test transport error 19)"));
    EXPECT_EQ(m_engine->GetState(), CITProtocol::Failed);
    EXPECT_EQ(m_finish.Results, std::vector<bool>{false});
    FrelkTest::PumpFor(BeyondTimeout);
    EXPECT_EQ(m_log.Count(EKind::Message), 3); // erasing, sending and the error; no time-out
}

TEST_F(ITProtocolTest, PortErrorAfterTheFinalAcknowledgementIsIgnored)
{
    Create();
    Start(Image(70000));
    ReplyInfo(64);
    AnswerAll();
    const std::size_t entries = m_log.Entries().size();
    // Once the run is Done, port errors add no log entry and change neither the state nor the
    // single true result.
    m_port.BroadcastError({19, 0});
    m_port.BroadcastError({21, 0});
    EXPECT_EQ(m_log.Entries().size(), entries);
    EXPECT_EQ(m_engine->GetState(), CITProtocol::Done);
    EXPECT_EQ(m_finish.Results, std::vector<bool>{true});
}

// The update engine reports a lost instrument itself; the transfer only stops.
TEST_F(ITProtocolTest, InstrumentLeavingEndsTheRunWithoutAReport)
{
    Create();
    Start(Image(70000));
    AnswerUntil(CITProtocol::WaitErase);
    const std::size_t entries = m_log.Entries().size();
    // Closing the port fails the run, but it adds no log entry and reports no finish, even after
    // the time-out would have fired.
    m_port.BroadcastClose();
    EXPECT_EQ(m_engine->GetState(), CITProtocol::Failed);
    FrelkTest::PumpFor(BeyondTimeout);
    EXPECT_EQ(m_log.Entries().size(), entries);
    EXPECT_TRUE(m_finish.Results.empty());
}

// The instrument settles after its last erase: the pause runs in the event loop, and only then
// does the transfer begin. What happens meanwhile (the instrument leaving, a stray reply) ends the
// run as anywhere else, and the pause then starts nothing.
TEST_F(ITProtocolTest, ThePauseAfterErasingWaitsInTheEventLoop)
{
    Create();
    Start(Image(70000));
    AnswerUntil(CITProtocol::Settling);
    // Settling is reached after the last erase acknowledgement, and no transfer begin has been
    // sent yet.
    EXPECT_TRUE(SentOf(CITBase::ProtocolId, CReqXfrBegin::Id).empty());

    ASSERT_TRUE(FrelkTest::PumpUntil([this] { return m_engine->GetState() == CITProtocol::WaitXfrBegin; }));
    EXPECT_EQ(SentOf(CITBase::ProtocolId, CReqXfrBegin::Id).size(), 1u);
}

// Happen is a plain function pointer, so each case uses a capture-free lambda. That lambda casts
// the fixture down to reach the helpers of ITProtocolPauseTest. A null Message means no report is
// expected.
struct CDuringPauseCase
{
    const char* Name;
    void (*Happen)(ITProtocolTest& test);
    const char* Message; // nothing: no report
};

// These wrappers make the protected port and Ack helpers reachable from the case functions, which
// are not members.
class ITProtocolPauseTest : public ITProtocolTest, public testing::WithParamInterface<CDuringPauseCase>
{
public:
    void CloseThePort() { m_port.BroadcastClose(); }
    void AckAnotherErase() { Ack<CAckErase>(); }
};

TEST_P(ITProtocolPauseTest, WhatHappensDuringThePauseEndsTheRunAndTheTransferNeverBegins)
{
    Create();
    Start(Image(70000));
    AnswerUntil(CITProtocol::Settling);
    const std::size_t entries = m_log.Entries().size();

    // The event is made to happen during the pause. Pumping past the time-out lets the pause end
    // and any timer fire, and the transfer begin must still never be sent.
    GetParam().Happen(*this);
    FrelkTest::PumpFor(BeyondTimeout);

    EXPECT_EQ(m_engine->GetState(), CITProtocol::Failed);
    EXPECT_TRUE(SentOf(CITBase::ProtocolId, CReqXfrBegin::Id).empty());
    if (GetParam().Message == nullptr)
    {
        EXPECT_EQ(m_log.Entries().size(), entries);
        EXPECT_TRUE(m_finish.Results.empty());
    }
    else
    {
        EXPECT_EQ(m_log.Last(EKind::Message), ThenReplug(GetParam().Message));
        EXPECT_EQ(m_finish.Results, std::vector<bool>{false});
    }
}

// Each instantiated test takes its name from the case's Name.
INSTANTIATE_TEST_SUITE_P(
    Events, ITProtocolPauseTest,
    testing::Values(CDuringPauseCase{"InstrumentLeaves",
                                     [](ITProtocolTest& test)
                                     { static_cast<ITProtocolPauseTest&>(test).CloseThePort(); },
                                     nullptr},
                    CDuringPauseCase{"StrayReply",
                                     [](ITProtocolTest& test)
                                     { static_cast<ITProtocolPauseTest&>(test).AckAnotherErase(); },
                                     "Unexpected CAckErase message. State seems broken (10)."}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- with the instrument's display ----------------------------------------------------------

class ITProtocolDisplayTest : public ITProtocolTest
{
protected:
    // Creates an engine with display use turned on and the default 49152-byte buffer, giving
    // chunks of 49130.
    void StartWithDisplay(Bytes image)
    {
        Create(49152, true);
        Start(std::move(image));
    }

    void ReplyDisplayInfo(std::uint32_t status, std::vector<UI::CInfoEntry> entries)
    {
        UI::CRpyInfo reply(&m_display);
        reply.Status = status;
        // Count is the number of entries given; they are copied into the front of the reply's
        // entry array.
        reply.Count = static_cast<std::uint32_t>(entries.size());
        std::copy(entries.begin(), entries.end(), reply.Entries.begin());
        Reply(reply);
    }

    template <class TAck> void DisplayAck(std::uint32_t status = 0)
    {
        TAck ack(&m_display);
        ack.Status = status;
        Reply(ack);
    }

    // What the display was sent, as "text:..." and "progress:n" lines.
    std::vector<std::string> DisplayContent()
    {
        std::vector<std::string> content;
        for (const CSentFrame& frame : m_port.GetSentFrames())
        {
            const CFrameId id = IdOf(frame.Bytes);
            if (id == CFrameId{UI::CUIBase::ProtocolId, UI::CReqText::Id})
            {
                content.push_back("text:" +
                                  std::string(Decode<UI::CReqText>(frame.Bytes, &m_display).GetText()));
            }
            else if (id == CFrameId{UI::CUIBase::ProtocolId, UI::CReqProgress::Id})
            {
                content.push_back("progress:" +
                                  std::to_string(Decode<UI::CReqProgress>(frame.Bytes, &m_display).Value));
            }
        }
        return content;
    }
};

// With a display, the UI info query comes first and the engine waits in WaitDisplay. The info
// reply brings a UI begin request, and only that request's acknowledgement brings the IT info
// query.
TEST_F(ITProtocolDisplayTest, DisplayIsClaimedBeforeTheMemoryLayoutIsAsked)
{
    StartWithDisplay(Image(1000));
    EXPECT_EQ(m_engine->GetState(), CITProtocol::WaitDisplay);
    EXPECT_EQ(SentIds(), (std::vector<CFrameId>{{UI::CUIBase::ProtocolId, UI::CQryInfo::Id}}));
    ReplyDisplayInfo(0, {{1, 0, 0}, {0, 2, 0}});
    EXPECT_EQ(IdOf(LastFrame()), (CFrameId{UI::CUIBase::ProtocolId, UI::CReqBegin::Id}));
    DisplayAck<UI::CAckBegin>();
    EXPECT_EQ(IdOf(LastFrame()), (CFrameId{CITBase::ProtocolId, CQryInfo::Id}));
    EXPECT_EQ(m_engine->GetState(), CITProtocol::WaitInfo);
}

TEST_F(ITProtocolDisplayTest, DisplayWithATextLineShowsTextsAndTheWindowsPercentages)
{
    StartWithDisplay(Image(100000)); // 2 sectors, chunks of 49130, 49130 and 1740 bytes
    ReplyDisplayInfo(0, {{1, 0, 0}, {0, 2, 0}});
    DisplayAck<UI::CAckBegin>();
    ReplyInfo(64);
    AnswerAll();
    // During erasing, the gauge is 30 * k / 2 over 2 sectors, giving 0, 15 and 30. During sending
    // it is 30 + 70 * sent / 100000: 30 + 34.39 gives 64, 30 + 68.78 gives 98, and the end gives
    // 100. The display gets the same values.
    EXPECT_EQ(DisplayContent(), (std::vector<std::string>{"text:Erasing...", "progress:0", "progress:15",
                                                          "progress:30", "text:Receiving...", "progress:30",
                                                          "progress:64", "progress:98", "progress:100"}));
    EXPECT_EQ(m_log.Gauge(), (std::vector<int>{0, 15, 30, 30, 64, 98, 100}));

    // The display is handed back before the transfer reports.
    EXPECT_EQ(IdOf(LastFrame()), (CFrameId{UI::CUIBase::ProtocolId, UI::CReqEnd::Id}));
    // The finish result waits for the display's end acknowledgement.
    EXPECT_TRUE(m_finish.Results.empty());
    DisplayAck<UI::CAckEnd>();
    EXPECT_EQ(m_finish.Results, std::vector<bool>{true});
}

TEST_F(ITProtocolDisplayTest, DisplayWithoutATextLineShowsProgressOnly)
{
    // 131072 bytes go out as 49130, 49130 and 32812. The sending gauge is 30 + 70 * 49130 / 131072
    // = 30 + 26.24, giving 56, then 30 + 52.48, giving 82.
    StartWithDisplay(Image(2 * SectorSize)); // chunks of 49130, 49130 and 32812 bytes
    ReplyDisplayInfo(0, {{1, 0, 0}});
    DisplayAck<UI::CAckBegin>();
    ReplyInfo(64);
    AnswerAll();
    // A nonzero status on the end acknowledgement still lets the run finish with success.
    DisplayAck<UI::CAckEnd>(5);
    EXPECT_EQ(DisplayContent(),
              (std::vector<std::string>{"progress:0", "progress:15", "progress:30", "progress:30",
                                        "progress:56", "progress:82", "progress:100"}));
    EXPECT_EQ(m_finish.Results, std::vector<bool>{true});
}

TEST_F(ITProtocolDisplayTest, RefusedDisplayInfoLetsTheTransferGoOnWithoutTheDisplay)
{
    StartWithDisplay(Image(1000));
    // Status 1 on the display info makes the engine skip the display. It goes straight to the IT
    // info query and later sends no text, progress or end request to the display.
    ReplyDisplayInfo(1, {{0, 2, 0}});
    EXPECT_EQ(SentIds(), (std::vector<CFrameId>{{UI::CUIBase::ProtocolId, UI::CQryInfo::Id},
                                                {CITBase::ProtocolId, CQryInfo::Id}}));
    ReplyInfo(64);
    AnswerAll();
    EXPECT_TRUE(DisplayContent().empty());
    EXPECT_TRUE(SentOf(UI::CUIBase::ProtocolId, UI::CReqEnd::Id).empty());
    EXPECT_EQ(m_finish.Results, std::vector<bool>{true});
}

// A display that never answers holds the update up only for one reply time-out.
TEST_F(ITProtocolDisplayTest, UnansweredDisplayRequestsDoNotHoldTheUpdate)
{
    // The display is left unanswered at its info, begin or end request in turn. Each run must
    // still finish with success, held up only by the display's wait and with no instrument
    // time-out message.
    const char* steps[] = {"info", "begin", "end"};
    for (const char* step : steps)
    {
        SCOPED_TRACE(step);
        m_finish.Results.clear();
        m_port.ClearSentFrames();
        StartWithDisplay(Image(1000));
        if (std::string(step) != "info")
        {
            ReplyDisplayInfo(0, {{0, 2, 0}});
            if (std::string(step) == "end")
            {
                DisplayAck<UI::CAckBegin>();
            }
        }
        ASSERT_TRUE(FrelkTest::PumpUntil([&] { return m_engine->GetState() != CITProtocol::WaitDisplay; }));
        // For "info" and "begin", the display wait ends by time-out. For "end", the begin
        // acknowledgement has already moved the engine to WaitInfo, and the unanswered end request
        // comes after the transfer.
        if (m_engine->GetState() == CITProtocol::WaitInfo)
        {
            ReplyInfo(64);
            AnswerAll();
        }
        ASSERT_TRUE(FrelkTest::PumpUntil([&] { return !m_finish.Results.empty(); }));
        EXPECT_EQ(m_finish.Results, std::vector<bool>{true});
        EXPECT_EQ(m_engine->GetState(), CITProtocol::Done);
        EXPECT_FALSE(m_log.Contains(EKind::Message, "ERROR: Timeout: No reply from synth"));
    }
}

TEST_F(ITProtocolDisplayTest, DisplayCompletionOutsideItsWaitIsUnexpected)
{
    StartWithDisplay(Image(1000));
    ReplyDisplayInfo(0, {{0, 2, 0}});
    DisplayAck<UI::CAckBegin>();
    // Calling AfterUIBegin while the engine already waits for the IT layout fails the run with 9
    // in its text.
    m_engine->AfterUIBegin(false);
    EXPECT_EQ(m_log.Last(EKind::Message), ThenReplug("Unexpected AfterUIBegin. State seems broken (9)."));
    EXPECT_EQ(m_finish.Results, std::vector<bool>{false});
    // The second stray call comes after the run has failed, and its report names 2, as the stray
    // reply in the failed-run test does.
    m_engine->OnInfoRecevied(false, 0, nullptr);
    EXPECT_EQ(m_log.Last(EKind::Message), ThenReplug("Unexpected OnInfoRecevied. State seems broken (2)."));
}

} // namespace
} // namespace Frelk::Test
