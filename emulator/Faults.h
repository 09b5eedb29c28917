// Faults the emulated instrument commits on purpose, each chosen per test. Requests are picked
// by protocol id, message id and occurrence; the protocol ids are those of the wire frame
// (7 Ctrl, 2 IT, 6 UI).
#pragma once

#include "emulator/FirmwareVersion.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace Frelk::Emulator
{

// The Occurrence-th received frame (counted from 1, over the instrument's whole life) whose
// header matches; -1 matches any protocol or message.
struct CMessageSelector
{
    std::int32_t ProtocolId = -1;
    std::int32_t MsgId = -1;
    std::uint32_t Occurrence = 1;

    bool operator==(const CMessageSelector&) const = default;
};

enum class EReplyFault
{
    NoReply,     // the request is handled but its reply is never sent
    Delay,       // the reply goes out Delay later than it would
    CorruptCrc,  // the reply's CRC has one bit flipped
    WrongLength, // the reply's Length field differs from its byte count
};

struct CReplyFault
{
    CMessageSelector When;
    EReplyFault Kind = EReplyFault::NoReply;
    std::chrono::microseconds Delay{0};
};

// The reply to the selected request carries this status instead of 0; the request is refused.
struct CStatusFault
{
    CMessageSelector When;
    std::uint32_t Status = 1;
};

// Points of an update at which the instrument can be told to leave the bus: it leaves on
// receiving the chosen request of the phase (the first by default), without answering it.
enum class EPhase
{
    Census,         // Ctrl CQryVersionSpec
    VersionQuery,   // Ctrl CQryVersion
    RebootToUpdate, // Ctrl CReqReboot into update mode
    ProtocolQuery,  // Ctrl CQryProtocol
    Info,           // IT CQryInfo
    Erase,          // IT CReqErase
    TransferBegin,  // IT CReqXfrBegin
    TransferData,   // IT CReqXfrData
    TransferEnd,    // IT CReqXfrEnd
    RestartToOs,    // Ctrl CReqReboot into the OS
};

struct CFaultPlan
{
    std::vector<CReplyFault> ReplyFaults;
    std::vector<CStatusFault> StatusFaults;
    std::optional<std::uint32_t> FailEraseOfSector; // non-zero status when this sector is erased

    std::optional<std::uint32_t> UnplugAfterFrames; // leaves once the reply to this frame is taken
    std::optional<EPhase> UnplugAtPhase;
    std::uint32_t UnplugAtOccurrence = 1; // the phase's request, counted from 1 since the plan was set

    bool StayInOsOnUpdateReboot = false;                 // comes back from "reboot to 4" in mode 0
    bool WithholdIt = false;                             // the protocol reply leaves IT out
    std::optional<CFirmwareVersion> VersionAfterRestart; // reported after the OS restart
    bool StayAwayAfterReboot = false;                    // leaves on a reboot and never comes back
    std::optional<std::uint8_t> StayAwayAfterRebootInto; // the same, only on a reboot into this mode
    bool HeldByAnotherApplication = false;               // the bus refuses to open it
    std::vector<std::uint8_t> FailingVendorRequests;     // vendor requests that stall
    bool FailDeviceDescriptor = false;                   // GET_DESCRIPTOR(device) stalls
};

// Shorthands for the faults the tests use most.
namespace Faults
{
CReplyFault NoReplyTo(std::int32_t protocolId, std::int32_t msgId, std::uint32_t occurrence = 1);
CReplyFault DelayReplyTo(std::int32_t protocolId, std::int32_t msgId, std::chrono::microseconds delay,
                         std::uint32_t occurrence = 1);
CStatusFault RefuseTransferBegin();
CStatusFault RefuseDataChunk(std::uint32_t chunk); // chunk counted from 1
CStatusFault RefuseTransferEnd();
CStatusFault RefuseUiInfo();
CReplyFault NoUiBeginReply();
CReplyFault NoUiEndReply();
} // namespace Faults

} // namespace Frelk::Emulator
