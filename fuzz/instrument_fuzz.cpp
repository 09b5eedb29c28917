// Arbitrary frames sent to the emulated instrument, as bulk OUT transfers, in its OS mode or its
// update mode. Input: one configuration byte (bit 0 update mode, bits 1-2 the IT version, bit 3
// the UI protocol offered, bit 4 a largest frame of 64 bytes, bit 5 a small flash), then frames,
// each one control byte (bit 0: repair Length and CRC; bit 1: an IT transfer end gets the byte
// sum of the data sent since the last transfer begin, and a repaired CRC) and a 16-bit length
// with the bytes.
//
// A synchronous host runs the instrument's scheduled work after each call. Besides the
// sanitizers it checks that the instrument judges every frame as a port would, that each effect
// (erase, write, accepted image, reboot, display) comes only from its own request, that a frame
// the port refuses changes nothing and is answered at most by an IT refusal, that IT and UI
// frames change nothing outside the update mode, that every frame it sends back is well formed,
// and that it stays on the bus.
#include "emulator/Instrument.h"
#include "fuzz/FuzzSupport.h"
#include "message-core/ByteSum.h"
#include "message-core/ctrl/CtrlBase.h"
#include "message-core/ctrl/CtrlMessages.h"
#include "message-core/it/ITBase.h"
#include "message-core/it/ITTransferMessages.h"
#include "message-core/ui/UIBase.h"
#include "message-core/ui/UIMessages.h"

#include <chrono>
#include <functional>
#include <map>

namespace
{

using namespace Frelk::Emulator;
using Frelk::Fuzz::Bytes;
using Frelk::Fuzz::CInputReader;
namespace IT = Torva::Protocol::IT;

constexpr std::int32_t ItId = IT::CITBase::ProtocolId;
constexpr std::int32_t UiId = Torva::Protocol::UI::CUIBase::ProtocolId;
constexpr std::int32_t CtrlId = Torva::Protocol::Ctrl::CCtrlBase::ProtocolId;
constexpr std::uint32_t RebootId = Torva::Protocol::Ctrl::CReqReboot::Id;
constexpr std::uint32_t UiTextId = Torva::Protocol::UI::CReqText::Id;
constexpr std::uint32_t UiProgressId = Torva::Protocol::UI::CReqProgress::Id;
// The largest frame a bulk IN read of the tool takes.
constexpr std::size_t LargestReply = 49152;
// Far more than the work a few hundred frames can schedule; more means a runaway.
constexpr int TaskLimit = 100000;

// Runs scheduled tasks in due order on a virtual clock, only when asked.
class CSyncHost final : public IInstrumentHost
{
public:
    void Schedule(std::chrono::microseconds delay, std::function<void()> task) override
    {
        m_tasks.emplace(m_now + delay, std::move(task)); // equal due times keep their order
    }
    void OnBulkInReady() override {}
    void OnInterruptReady() override {}
    void OnDetached() override {}
    void OnAttached() override {}

    void RunAll()
    {
        for (int run = 0; !m_tasks.empty(); ++run)
        {
            FUZZ_CHECK(run < TaskLimit);
            auto next = m_tasks.begin();
            m_now = next->first;
            std::function<void()> task = std::move(next->second);
            m_tasks.erase(next);
            task();
        }
    }

private:
    std::chrono::microseconds m_now{0};
    std::multimap<std::chrono::microseconds, std::function<void()>> m_tasks;
};

CInstrumentConfig ConfigFrom(std::uint8_t selector)
{
    static constexpr std::uint32_t ItVersions[] = {2, 4, 0, 3};
    CInstrumentConfig config;
    config.Mode = (selector & 1) ? ComponentUpdate : ComponentOs;
    config.ItVersion = ItVersions[(selector >> 1) & 3];
    config.OfferUi = (selector & 8) != 0;
    if (selector & 16)
    {
        config.MaxMsgSize = 64;
    }
    if (selector & 32)
    {
        config.MemoryLists[0] = {{0x00100000, 16, 256}};
    }
    return config;
}

std::uint32_t WordAt(const Bytes& frame, std::size_t at)
{
    return std::uint32_t{frame[at]} << 24 | std::uint32_t{frame[at + 1]} << 16 |
           std::uint32_t{frame[at + 2]} << 8 | frame[at + 3];
}

std::int32_t ProtocolOf(const Bytes& frame)
{
    return static_cast<std::int32_t>(WordAt(frame, 4));
}

bool IsFrameOf(const Bytes& frame, std::int32_t protocolId, std::uint32_t msgId)
{
    return frame.size() >= Torva::Port::CPortUSBBase::MinFrameSize && ProtocolOf(frame) == protocolId &&
           WordAt(frame, 12) == msgId;
}

// What a frame may change: everything but the frame log.
struct CEffects
{
    std::size_t Erases;
    std::uint64_t BytesWritten;
    std::size_t Texts;
    std::size_t Progress;
    std::uint8_t Mode;
    std::uint32_t Generation;
    bool ImageAccepted;

    explicit CEffects(const CInstrumentObservation& seen)
        : Erases(seen.ErasedSectors.size()), BytesWritten(seen.BytesWritten), Texts(seen.DisplayTexts.size()),
          Progress(seen.ProgressValues.size()), Mode(seen.Mode), Generation(seen.Generation),
          ImageAccepted(seen.ImageAccepted)
    {
    }
    bool operator==(const CEffects&) const = default;
};

class CInstrumentRun
{
public:
    explicit CInstrumentRun(std::uint8_t selector)
        : m_config(ConfigFrom(selector)), m_instrument(m_host, m_config)
    {
    }

    void Send(std::uint8_t control, Bytes frame)
    {
        const bool fixSum = (control & 2) && IsFrameOf(frame, ItId, IT::CReqXfrEnd::Id) && frame.size() == 20;
        if (fixSum)
        {
            frame[16] = static_cast<std::uint8_t>(m_dataSum >> 8);
            frame[17] = static_cast<std::uint8_t>(m_dataSum);
        }
        if ((control & 1) || fixSum)
        {
            frame = Frelk::Fuzz::Repaired(std::move(frame));
        }
        FUZZ_CHECK(m_instrument.IsAttached());
        const CInstrumentObservation before = m_instrument.Observe();
        const bool taken = m_instrument.BulkOut(frame);
        FUZZ_CHECK(taken == (frame.size() <= m_config.MaxMsgSize));
        m_host.RunAll();
        const std::vector<Bytes> replies = DrainReplies();
        if (taken)
        {
            CheckJudged(frame, before, replies);
            TrackTransfer(frame);
        }
    }

private:
    std::vector<Bytes> DrainReplies()
    {
        std::vector<Bytes> replies;
        while (auto reply = m_instrument.TakeBulkIn())
        {
            FUZZ_CHECK(Frelk::Fuzz::ExpectedFrameCode(*reply) == 0);
            FUZZ_CHECK(reply->size() <= LargestReply);
            const std::int32_t protocolId = ProtocolOf(*reply);
            FUZZ_CHECK(protocolId == CtrlId || protocolId == ItId || protocolId == UiId);
            replies.push_back(std::move(*reply));
        }
        return replies;
    }

    void CheckJudged(const Bytes& frame, const CInstrumentObservation& before,
                     const std::vector<Bytes>& replies)
    {
        const CInstrumentObservation after = m_instrument.Observe();
        FUZZ_CHECK(after.Frames.size() == before.Frames.size() + 1);
        const std::int32_t code = after.Frames.back().PortResult;
        FUZZ_CHECK(code == Frelk::Fuzz::ExpectedFrameCode(frame));
        const bool served = code == 0 && (before.Mode == ComponentUpdate || ProtocolOf(frame) == CtrlId);
        CheckCauses(frame, before, after, served);
        if (!served)
        {
            FUZZ_CHECK(CEffects(after) == CEffects(before));
            FUZZ_CHECK(replies.size() <= 1);
            for (const Bytes& reply : replies)
            {
                FUZZ_CHECK(ProtocolOf(reply) == ItId && code != 0);
            }
        }
    }

    // Every effect has one kind of request as its only cause, and only a request that was served.
    static void CheckCauses(const Bytes& frame, const CInstrumentObservation& before,
                            const CInstrumentObservation& after, bool served)
    {
        auto causedBy = [&](std::int32_t protocolId, std::uint32_t msgId)
        { return served && IsFrameOf(frame, protocolId, msgId); };
        const CEffects was(before);
        const CEffects is(after);
        FUZZ_CHECK(is.Erases == was.Erases || causedBy(ItId, IT::CReqErase::Id));
        FUZZ_CHECK(is.BytesWritten == was.BytesWritten || causedBy(ItId, IT::CReqXfrData::Id));
        FUZZ_CHECK(!is.ImageAccepted || was.ImageAccepted || causedBy(ItId, IT::CReqXfrEnd::Id));
        FUZZ_CHECK((is.Mode == was.Mode && is.Generation == was.Generation) || causedBy(CtrlId, RebootId));
        FUZZ_CHECK(is.Texts == was.Texts || causedBy(UiId, UiTextId));
        FUZZ_CHECK(is.Progress == was.Progress || causedBy(UiId, UiProgressId));
    }

    // The byte sum of the data a running transfer has been sent, for bit 1 of the control byte.
    void TrackTransfer(const Bytes& frame)
    {
        if (Frelk::Fuzz::ExpectedFrameCode(frame) != 0)
        {
            return;
        }
        if (IsFrameOf(frame, ItId, IT::CReqXfrBegin::Id))
        {
            m_dataSum = 0;
        }
        else if (IsFrameOf(frame, ItId, IT::CReqXfrData::Id) && frame.size() >= 22)
        {
            m_dataSum = Torva::ByteSum16(&frame[20], frame.size() - 22, m_dataSum);
        }
    }

    CSyncHost m_host;
    CInstrumentConfig m_config;
    CEmulatedInstrument m_instrument;
    std::uint16_t m_dataSum = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CInputReader input(data, size);
    CInstrumentRun run(input.Byte());
    while (!input.Empty())
    {
        const std::uint8_t control = input.Byte();
        run.Send(control, input.Piece());
    }
    return 0;
}
