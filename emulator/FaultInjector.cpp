/*
 * Decides, frame by frame, which faults of a plan apply to the frame the instrument has just
 * received. Each frame raises counters under its exact key and three wildcard keys, with -1
 * standing for any protocol or message. A reply or status fault is chosen when its selector
 * matches the key and the counter under the selector's own key equals its Occurrence. Unplugging
 * comes either from counting requests of a planned phase or, once, from a total frame count. Rearm
 * resets the phase count and the one-shot flag but not the frame counters.
 */
#include "emulator/FaultInjector.h"

#include "emulator/RawFrame.h"

#include <algorithm>

namespace Frelk::Emulator
{

namespace
{

constexpr std::int32_t CtrlProtocol = 7;
constexpr std::int32_t ItProtocol = 2;
constexpr std::int32_t CtrlQryVersion = 0;
constexpr std::int32_t CtrlQryProtocol = 2;
constexpr std::int32_t CtrlReqReboot = 4;
constexpr std::int32_t CtrlQryVersionSpec = 6;
// Frames without a readable header are keyed by NoHeader, kept apart from the -1 wildcard.
constexpr std::int32_t NoHeader = -2;

struct CPhaseRequest
{
    std::int32_t ProtocolId;
    std::int32_t MsgId;
    std::int32_t RebootMode; // -1 for messages other than CReqReboot
};

CPhaseRequest RequestOf(EPhase phase)
{
    switch (phase)
    {
    case EPhase::Census:
        return {CtrlProtocol, CtrlQryVersionSpec, -1};
    case EPhase::VersionQuery:
        return {CtrlProtocol, CtrlQryVersion, -1};
    case EPhase::RebootToUpdate:
        // The two reboot phases share a message and differ only in the reboot mode: 4 here, 0 for
        // RestartToOs.
        return {CtrlProtocol, CtrlReqReboot, 4};
    case EPhase::ProtocolQuery:
        return {CtrlProtocol, CtrlQryProtocol, -1};
    case EPhase::Info:
        return {ItProtocol, 0, -1};
    case EPhase::Erase:
        return {ItProtocol, 8, -1};
    case EPhase::TransferBegin:
        return {ItProtocol, 2, -1};
    case EPhase::TransferData:
        return {ItProtocol, 4, -1};
    case EPhase::TransferEnd:
        return {ItProtocol, 6, -1};
    case EPhase::RestartToOs:
        return {CtrlProtocol, CtrlReqReboot, 0};
    }
    return {NoHeader, NoHeader, -1};
}

} // namespace

void CFaultInjector::Rearm()
{
    m_phaseRequests = 0;
    m_countUnplugDone = false;
}

CFrameFaults CFaultInjector::OnFrame(const CFaultPlan& plan, std::span<const std::uint8_t> frame)
{
    const auto header = PeekHeader(frame);
    const CKey key{header ? header->ProtocolId : NoHeader,
                   header ? static_cast<std::int32_t>(header->MsgId) : NoHeader};
    // An IT message 4 raises {2,4}, {2,-1}, {-1,4} and {-1,-1}; the last counts every frame.
    for (const CKey& counted : {key, CKey{key.ProtocolId, -1}, CKey{-1, key.MsgId}, CKey{-1, -1}})
    {
        ++m_counts[counted];
    }

    CFrameFaults faults;
    // The first matching fault in plan order wins, for replies and statuses alike.
    const auto reply = std::find_if(plan.ReplyFaults.begin(), plan.ReplyFaults.end(),
                                    [&](const CReplyFault& fault) { return Selects(fault.When, key); });
    if (reply != plan.ReplyFaults.end())
    {
        faults.Reply = *reply;
    }
    const auto status = std::find_if(plan.StatusFaults.begin(), plan.StatusFaults.end(),
                                     [&](const CStatusFault& fault) { return Selects(fault.When, key); });
    if (status != plan.StatusFaults.end())
    {
        faults.Status = status->Status;
    }
    // The phase counter grows only for matching frames, because of the short circuit; it is
    // pre-incremented, so an UnplugAtOccurrence of 3 unplugs on the third such request.
    if (IsPlannedPhaseRequest(plan, key, frame) && ++m_phaseRequests == plan.UnplugAtOccurrence)
    {
        faults.UnplugNow = true;
    }
    // The flag makes this fire only once, and >= lets it fire even when the count is already past
    // the limit.
    if (!m_countUnplugDone && plan.UnplugAfterFrames && m_counts[CKey{-1, -1}] >= *plan.UnplugAfterFrames)
    {
        faults.UnplugAfterReply = m_countUnplugDone = true;
    }
    return faults;
}

bool CFaultInjector::Selects(const CMessageSelector& selector, const CKey& key) const
{
    if ((selector.ProtocolId != -1 && selector.ProtocolId != key.ProtocolId) ||
        (selector.MsgId != -1 && selector.MsgId != key.MsgId))
    {
        return false;
    }
    // Occurrence is compared with the counter under the selector's own key, already raised for
    // this frame: a selector {2, -1} with Occurrence 3 fires on the third IT frame of any message.
    const auto count = m_counts.find(CKey{selector.ProtocolId, selector.MsgId});
    return count != m_counts.end() && count->second == selector.Occurrence;
}

bool CFaultInjector::IsPlannedPhaseRequest(const CFaultPlan& plan, const CKey& key,
                                           std::span<const std::uint8_t> frame)
{
    if (!plan.UnplugAtPhase)
    {
        return false;
    }
    const CPhaseRequest request = RequestOf(*plan.UnplugAtPhase);
    if (key.ProtocolId != request.ProtocolId || key.MsgId != request.MsgId)
    {
        return false;
    }
    // The reboot mode is the first byte after the raw header, with the top bit masked off as the
    // Ctrl server does; a frame no longer than the header never matches.
    return request.RebootMode < 0 ||
           (frame.size() > RawHeaderSize && (frame[RawHeaderSize] & 0x7F) == request.RebootMode);
}

} // namespace Frelk::Emulator
