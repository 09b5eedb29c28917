// Faults while the data moves: the transfer's begin, the first, a middle and the last of the 5
// chunks of the small container, and its end.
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

// The small container's chunks are 1 to 5; the carried one's end with chunk 78.
const CPick First{"First", 1}, Middle{"Middle", 3}, Last{"Last", 5};

const std::vector<CFaultRow> TransferDataRows = {
    Row(TransferData, EFault::NoReply, First),
    Row(TransferData, EFault::NoReply, Middle),
    Row(TransferData, EFault::NoReply, Last),
    OnCarriedImage(Row(TransferData, EFault::NoReply, {"Last", 78})),
    Row(TransferData, EFault::LateReply, Middle),
    Row(TransferData, EFault::SlowReply, Middle),
    Row(TransferData, EFault::CorruptCrc, First),
    Row(TransferData, EFault::CorruptCrc, Last),
    Row(TransferData, EFault::WrongLength, Middle),
    Row(TransferData, EFault::Refused, First),
    Row(TransferData, EFault::Refused, Middle),
    Row(TransferData, EFault::Refused, Last),
    Row(TransferData, EFault::Unplug),
    Row(TransferData, EFault::Unplug, Middle),
    Row(TransferData, EFault::Unplug, Last),
};

INSTANTIATE_TEST_SUITE_P(TransferBegin, FaultMatrix, testing::ValuesIn(StandardRows(TransferBegin)), RowName);
INSTANTIATE_TEST_SUITE_P(TransferData, FaultMatrix, testing::ValuesIn(TransferDataRows), RowName);
INSTANTIATE_TEST_SUITE_P(TransferEnd, FaultMatrix, testing::ValuesIn(StandardRows(TransferEnd)), RowName);

} // namespace
} // namespace Frelk::Test
