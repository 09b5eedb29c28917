// Faults before the data moves: the instrument's display (UI info, begin, end), the memory info,
// and the first, a middle and the last of the 4 erases of the small container.
#include "tests/faults/RequestPhases.h"

namespace Frelk::Test
{
namespace
{

using Emulator::CInstrumentConfig;
using Emulator::EPhase;
using EState = CUpdateEngine::EState;
using namespace Wire;
using namespace Text;

// The faults the display may commit do not stop the update, except a damaged reply.
const CRequestPhase DisplayInfo{
    .ProtocolId = Ui, .MsgId = UiQryInfo, .Before = {RebootingToUpdate}, .LeftInUpdateMode = true};

const std::vector<CFaultRow> DisplayRows = {
    CompletedRow("InfoNoReply", NoReply({Ui, UiQryInfo})),
    CompletedRow("InfoRefused", Refuse({Ui, UiQryInfo})),
    Row(DisplayInfo, EFault::CorruptCrc, {"Info"}),
    CompletedRow("BeginNoReply", NoReply({Ui, UiBegin})),
    CompletedRow("EndNoReply", NoReply({Ui, UiEnd})),
    // Frame 9 is the display's info query: 4 census queries, the version query, the reboot, the
    // version and the protocol queries come first. The instrument leaves once its answer is on the
    // way; the display's begin request finds it gone, and the transfer engine tells of the failed
    // write before the hot-plug scan closes the link (which returns the failed engine to Idle),
    // and says that it has gone.
    {.Name = "UnplugAfterInfo",
     .Configure = UnplugAfter(9),
     .Seen = {RebootingToUpdate,
              Failure(ItError(20, "Bulk pipe write failed: No such device"), EInstrument::Gone)},
     .State = EState::Idle,
     .FirstPlugBack = {OldOs},
     .LeftInUpdateMode = true},
};

const CRequestPhase Info{.ProtocolId = It,
                         .MsgId = ItQryInfo,
                         .Phase = EPhase::Info,
                         .Before = {RebootingToUpdate},
                         .LeftInUpdateMode = true};

// The small container's sectors are 0 to 3; the carried one's end with sector 57.
const CPick First{"First", 1}, Middle{"Middle", 2}, Last{"Last", 4};

CFaultRow EraseFails(const char* name, std::uint32_t sector)
{
    return FailedRow(Erase, name, FailErase(sector), "Erase sector " + std::to_string(sector) + " failed");
}

const std::vector<CFaultRow> EraseRows = {
    Row(Erase, EFault::NoReply, First),
    Row(Erase, EFault::NoReply, Middle),
    Row(Erase, EFault::NoReply, Last),
    Row(Erase, EFault::LateReply, First),
    Row(Erase, EFault::SlowReply, Middle),
    Row(Erase, EFault::CorruptCrc, First),
    Row(Erase, EFault::CorruptCrc, Last),
    Row(Erase, EFault::WrongLength, Middle),
    EraseFails("FirstFails", 0),
    EraseFails("MiddleFails", 1),
    EraseFails("LastFails", 3),
    OnCarriedImage(EraseFails("LastFails", 57)),
    Row(Erase, EFault::Unplug),
    Row(Erase, EFault::Unplug, Middle),
    Row(Erase, EFault::Unplug, Last),
};

INSTANTIATE_TEST_SUITE_P(Display, FaultMatrix, testing::ValuesIn(DisplayRows), RowName);
INSTANTIATE_TEST_SUITE_P(Info, FaultMatrix, testing::ValuesIn(StandardRows(Info)), RowName);
INSTANTIATE_TEST_SUITE_P(Erase, FaultMatrix, testing::ValuesIn(EraseRows), RowName);

} // namespace
} // namespace Frelk::Test
