/*
 * Builds the rows the phase files list: configure functions that plan one fault into the
 * instrument's config, and row makers that pair such a fault with the status texts, final state
 * and plug-back texts it should cause. Row maps each EFault to a maker: FailedRow for most,
 * CompletedRow for a slow reply, and UnplugRow, with a longer reply time-out, for an unplug.
 * StandardRows gives a phase the same set every time, with Refused only where the phase names a
 * refusal text. Expected failure texts are the phase's Before texts followed by Text::Failure with
 * its retry hint.
 */
#include "tests/faults/PhaseRows.h"

namespace Frelk::Test
{

namespace
{

using EState = CUpdateEngine::EState;
using Emulator::CMessageSelector;
using Emulator::EReplyFault;

CConfigure ReplyFault(CMessageSelector request, EReplyFault kind, std::chrono::microseconds delay = {})
{
    // Assigns a one-element list, so a row carries exactly one reply fault; the selector names
    // protocol, message and occurrence.
    return [=](Emulator::CInstrumentConfig& config) { config.Faults.ReplyFaults = {{request, kind, delay}}; };
}

const char* NameOf(EFault fault)
{
    switch (fault)
    {
    case EFault::NoReply:
        return "NoReply";
    case EFault::LateReply:
        return "LateReply";
    case EFault::SlowReply:
        return "SlowReply";
    case EFault::CorruptCrc:
        return "CorruptCrc";
    case EFault::WrongLength:
        return "WrongLength";
    case EFault::Refused:
        return "Refused";
    case EFault::Unplug:
        return "Unplug";
    }
    // Reached only for a value outside the cases, giving an empty name suffix.
    return "";
}

// The instrument is gone when the engine fails; the lost contact is seen after a hot-plug scan.
CFaultRow UnplugRow(const CRequestPhase& phase, std::string name, std::uint32_t occurrence)
{
    // The phase must name an EPhase; value() throws std::bad_optional_access otherwise.
    CFaultRow row = FailedRow(phase, std::move(name), UnplugAt(phase.Phase.value(), occurrence),
                              Text::LostContact, Text::EInstrument::Gone);
    // 1000 ms instead of 200 ms, so the lost contact is reported after the quarter-second hot-plug
    // scan, before any time-out.
    row.ReplyTimeout = UnplugRowTimeout;
    return row;
}

// The reply comes after the time-out has failed the update: the status line keeps the time-out.
CFaultRow LateReplyRow(const CRequestPhase& phase, std::string name, CConfigure configure)
{
    return FailedRow(phase, std::move(name), std::move(configure), Text::Timeout);
}

} // namespace

std::string PortError(const CRequestPhase& phase, int code, const std::string& text)
{
    // Ctrl phases report through the Ctrl protocol's error text; all others through the IT one.
    return phase.ProtocolId == Wire::Ctrl ? Text::CtrlError(code, text) : Text::ItError(code, text);
}

CConfigure NoReply(CMessageSelector request)
{
    return ReplyFault(request, EReplyFault::NoReply);
}

CConfigure LateReply(CMessageSelector request)
{
    // 200 ms × 3 / 2 = 300 ms, past the 200 ms time-out, so the reply arrives after the update has
    // failed.
    return ReplyFault(request, EReplyFault::Delay, RowTimeout * 3 / 2);
}

CConfigure SlowReply(CMessageSelector request)
{
    // 200 ms / 4 = 50 ms, well inside the time-out, so the update still completes.
    return ReplyFault(request, EReplyFault::Delay, RowTimeout / 4);
}

CConfigure CorruptCrc(CMessageSelector request)
{
    return ReplyFault(request, EReplyFault::CorruptCrc);
}

CConfigure WrongLength(CMessageSelector request)
{
    return ReplyFault(request, EReplyFault::WrongLength);
}

CConfigure Refuse(CMessageSelector request)
{
    // Planned as a status fault on the request, not a reply fault, so a reply does arrive.
    return [=](Emulator::CInstrumentConfig& config) { config.Faults.StatusFaults = {{request, 1}}; };
}

CConfigure FailErase(std::uint32_t sector)
{
    return [=](Emulator::CInstrumentConfig& config) { config.Faults.FailEraseOfSector = sector; };
}

CConfigure UnplugAt(Emulator::EPhase phase, std::uint32_t occurrence)
{
    return [=](Emulator::CInstrumentConfig& config)
    {
        config.Faults.UnplugAtPhase = phase;
        config.Faults.UnplugAtOccurrence = occurrence;
    };
}

CConfigure UnplugAfter(std::uint32_t frames)
{
    return [=](Emulator::CInstrumentConfig& config) { config.Faults.UnplugAfterFrames = frames; };
}

CFaultRow Row(const CRequestPhase& phase, EFault fault, CPick pick)
{
    const CMessageSelector request{phase.ProtocolId, phase.MsgId, pick.Occurrence};
    // For example, the Middle pick with NoReply gives "MiddleNoReply".
    std::string name = std::string(pick.Prefix) + NameOf(fault);
    switch (fault)
    {
    case EFault::NoReply:
        return FailedRow(phase, std::move(name), NoReply(request), Text::Timeout);
    case EFault::LateReply:
        return LateReplyRow(phase, std::move(name), LateReply(request));
    case EFault::SlowReply:
        // A slow reply does not stop anything, so the row expects a completed run or census.
        return CompletedRow(std::move(name), SlowReply(request), phase.AtPlugIn);
    case EFault::CorruptCrc:
        return FailedRow(phase, std::move(name), CorruptCrc(request), PortError(phase, 2, Text::CrcError));
    case EFault::WrongLength:
        // Codes 2 and 3 with the CRC and size texts, formatted by the phase's protocol.
        return FailedRow(phase, std::move(name), WrongLength(request), PortError(phase, 3, Text::SizeError));
    case EFault::Refused:
        return FailedRow(phase, std::move(name), Refuse(request), phase.RefusedText);
    case EFault::Unplug:
        return UnplugRow(phase, std::move(name), pick.Occurrence);
    }
    // Reached only for a value outside the cases, giving a default row.
    return {};
}

std::vector<CFaultRow> StandardRows(const CRequestPhase& phase)
{
    std::vector<CFaultRow> rows;
    for (const EFault fault : {EFault::NoReply, EFault::LateReply, EFault::CorruptCrc, EFault::WrongLength,
                               EFault::Refused, EFault::Unplug})
    {
        // Refused is skipped where the phase has no refusal text, since the row could name no
        // failure.
        if (fault != EFault::Refused || !phase.RefusedText.empty())
        {
            rows.push_back(Row(phase, fault));
        }
    }
    return rows;
}

CFaultRow FailedRow(const CRequestPhase& phase, std::string name, CConfigure configure,
                    const std::string& failure, Text::EInstrument instrument)
{
    // A failed update leaves the old OS, so the first plug-back shows only its census.
    return {.Name = std::move(name),
            .Configure = std::move(configure),
            .Seen = phase.Before + Texts{Text::Failure(failure, instrument)},
            .State = EState::Failed,
            .FirstPlugBack = {Text::OldOs},
            .LeftInUpdateMode = phase.LeftInUpdateMode,
            .AtPlugIn = phase.AtPlugIn};
}

// Unplugged while idle, the engine asks for the instrument; plugged back, its census reports
// the OS it runs.
CFaultRow CompletedRow(std::string name, CConfigure configure, bool atPlugIn)
{
    // At plug-in no update ran, so the old OS is reported; otherwise the full run installed the
    // new one. Unplugged while idle, the engine first asks for the instrument, hence PleaseConnect
    // before the OS text.
    const std::string& os = atPlugIn ? Text::OldOs : Text::NewOs;
    return {.Name = std::move(name),
            .Configure = std::move(configure),
            .Seen = atPlugIn ? Texts{os} : FullRun(),
            .State = EState::Idle,
            .FirstPlugBack = {Text::PleaseConnect, os},
            .AtPlugIn = atPlugIn};
}

CFaultRow OnCarriedImage(CFaultRow row)
{
    // The suffix keeps names unique: "LastFails" becomes "LastFailsCarried" beside the small
    // image's row of the same name.
    row.Name += "Carried";
    row.Image = EImage::Carried;
    return row;
}

} // namespace Frelk::Test
