// Builds the matrix's rows: the faults a request can meet (no reply, a late or slow reply, a
// damaged reply, a refusal, the instrument leaving) and what the user reads for each, so that
// each phase states only its request, its leading texts and the rows it wants.
#pragma once

#include "tests/faults/FaultMatrix.h"

#include <optional>

namespace Frelk::Test
{

// Configurations of the rows: one fault of the default instrument each.
CConfigure NoReply(Emulator::CMessageSelector request);
// The reply comes half a time-out after the time-out, respectively well within it.
CConfigure LateReply(Emulator::CMessageSelector request);
CConfigure SlowReply(Emulator::CMessageSelector request);
CConfigure CorruptCrc(Emulator::CMessageSelector request);
CConfigure WrongLength(Emulator::CMessageSelector request);
CConfigure Refuse(Emulator::CMessageSelector request);
CConfigure FailErase(std::uint32_t sector);
CConfigure UnplugAt(Emulator::EPhase phase, std::uint32_t occurrence = 1);
CConfigure UnplugAfter(std::uint32_t frames);

// One request of an update and what the status line shows around it.
struct CRequestPhase
{
    std::int32_t ProtocolId = -1;
    std::int32_t MsgId = -1;
    std::optional<Emulator::EPhase> Phase{}; // where the instrument can be told to leave
    Texts Before{};                          // what the status line showed before the request
    std::string RefusedText{};               // what a refusal reads; empty: it cannot be refused
    bool LeftInUpdateMode = false;           // as the row struct's field
    bool AtPlugIn = false;
};

enum class EFault
{
    NoReply,
    LateReply,
    SlowReply,
    CorruptCrc,
    WrongLength,
    Refused,
    Unplug,
};

// Which request of the phase a row hits, and what its name starts with.
struct CPick
{
    const char* Prefix = "";
    std::uint32_t Occurrence = 1;
};

// The port error the user reads during the phase's request: the engine that made it tells it.
std::string PortError(const CRequestPhase& phase, int code, const std::string& text);
// The row of one fault, named by the pick's prefix and the fault.
CFaultRow Row(const CRequestPhase& phase, EFault fault, CPick pick = {});
// No reply, a late reply, a corrupt CRC, a wrong length, a refusal (where the request can be
// refused) and the instrument leaving, each at the phase's first request.
std::vector<CFaultRow> StandardRows(const CRequestPhase& phase);
// A fault that stops the update: the failure it adds after the phase's leading texts, told with
// what to do next. Plugged back, the instrument gets a census.
CFaultRow FailedRow(const CRequestPhase& phase, std::string name, CConfigure configure,
                    const std::string& failure, Text::EInstrument instrument = Text::EInstrument::Present);
// A fault the update gets over: the whole run (or the census, at plug-in) completes.
CFaultRow CompletedRow(std::string name, CConfigure configure, bool atPlugIn = false);
// The same row on the container the program carries.
CFaultRow OnCarriedImage(CFaultRow row);

} // namespace Frelk::Test
