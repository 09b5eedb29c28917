// Decides, frame by frame, which of the planned faults the instrument commits. Frames are told
// apart by their raw header words, so a frame the port later refuses still counts.
//
// Not thread-safe; the instrument's lock guards it.
#pragma once

#include "emulator/Faults.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>

namespace Frelk::Emulator
{

// The faults that apply to one received frame.
struct CFrameFaults
{
    std::optional<CReplyFault> Reply;
    std::optional<std::uint32_t> Status;
    bool UnplugNow = false;        // leave without handling the frame
    bool UnplugAfterReply = false; // leave once the frame's reply has been taken
};

class CFaultInjector
{
public:
    // Counts the frame and returns what the plan makes of it. A frame-count unplug fires once
    // until the injector is rearmed; the requests of the unplug's phase are counted from the last
    // rearm; the message counts keep running.
    CFrameFaults OnFrame(const CFaultPlan& plan, std::span<const std::uint8_t> frame);
    void Rearm();

private:
    struct CKey
    {
        std::int32_t ProtocolId;
        std::int32_t MsgId;
        auto operator<=>(const CKey&) const = default;
    };

    bool Selects(const CMessageSelector& selector, const CKey& key) const;
    static bool IsPlannedPhaseRequest(const CFaultPlan& plan, const CKey& key,
                                      std::span<const std::uint8_t> frame);

    // Frames received so far by exact header, with -1 standing for any value.
    std::map<CKey, std::uint32_t> m_counts;
    std::uint32_t m_phaseRequests = 0;
    bool m_countUnplugDone = false;
};

} // namespace Frelk::Emulator
