// The requests of an update that more than one part of the matrix picks faults by.
#pragma once

#include "tests/faults/PhaseRows.h"

namespace Frelk::Test
{

// Runs at plug-in (AtPlugIn), so no leading texts are expected before it. It has no refusal text,
// so a refusal is not among its standard rows. LeftInUpdateMode stays false.
inline const CRequestPhase Census{.ProtocolId = Wire::Ctrl,
                                  .MsgId = Wire::CtrlQryVersionSpec,
                                  .Phase = Emulator::EPhase::Census,
                                  .AtPlugIn = true};

// The instrument leaves the bus on this request, so no reply is waited for.
inline const CRequestPhase RebootToUpdate{
    .ProtocolId = Wire::Ctrl, .MsgId = Wire::CtrlReqReboot, .Phase = Emulator::EPhase::RebootToUpdate};

// Comes after the reboot request, so the status line has already shown RebootingToUpdate. From
// here on, a failed update leaves the instrument in update mode. It has no refusal text, so it is
// never refused.
inline const CRequestPhase ProtocolQuery{.ProtocolId = Wire::Ctrl,
                                         .MsgId = Wire::CtrlQryProtocol,
                                         .Phase = Emulator::EPhase::ProtocolQuery,
                                         .Before = {Text::RebootingToUpdate},
                                         .LeftInUpdateMode = true};

// Its leading texts come from UpToErase(). Like the protocol query, it has no refusal text, so its
// standard rows skip the refusal.
inline const CRequestPhase Erase{.ProtocolId = Wire::It,
                                 .MsgId = Wire::ItErase,
                                 .Phase = Emulator::EPhase::Erase,
                                 .Before = UpToErase(),
                                 .LeftInUpdateMode = true};

// TransferBegin, TransferData and TransferEnd share UpToTransfer() as their leading texts. Each
// carries a refusal text, so StandardRows adds a refused row for each of them.
inline const CRequestPhase TransferBegin{.ProtocolId = Wire::It,
                                         .MsgId = Wire::ItXfrBegin,
                                         .Phase = Emulator::EPhase::TransferBegin,
                                         .Before = UpToTransfer(),
                                         .RefusedText = "ERROR: Unable to initiate data transfer.",
                                         .LeftInUpdateMode = true};

// Repeats once per chunk. Rows pick which chunk by occurrence: 1, 3 or 5 of the small container,
// or 78 of the carried one.
inline const CRequestPhase TransferData{.ProtocolId = Wire::It,
                                        .MsgId = Wire::ItXfrData,
                                        .Phase = Emulator::EPhase::TransferData,
                                        .Before = UpToTransfer(),
                                        .RefusedText = "ERROR: Instrument refused the update data.",
                                        .LeftInUpdateMode = true};

// Closes the transfer. StandardRows strikes at its first occurrence.
inline const CRequestPhase TransferEnd{.ProtocolId = Wire::It,
                                       .MsgId = Wire::ItXfrEnd,
                                       .Phase = Emulator::EPhase::TransferEnd,
                                       .Before = UpToTransfer(),
                                       .RefusedText = "ERROR: Instrument did not accept the received update.",
                                       .LeftInUpdateMode = true};

} // namespace Frelk::Test
