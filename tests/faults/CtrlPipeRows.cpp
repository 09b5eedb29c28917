// Pipe faults in the Ctrl conversation: the census at plug-in, the reboot into update mode and
// the protocol query.
#include "tests/faults/PipeRows.h"

namespace Frelk::Test
{
namespace
{

INSTANTIATE_TEST_SUITE_P(PipeCensus, FaultMatrix, testing::ValuesIn(PipeRows(Census)), RowName);
INSTANTIATE_TEST_SUITE_P(PipeRebootToUpdate, FaultMatrix, testing::ValuesIn(PipeRows(RebootToUpdate)),
                         RowName);
INSTANTIATE_TEST_SUITE_P(PipeProtocolQuery, FaultMatrix, testing::ValuesIn(PipeRows(ProtocolQuery)), RowName);

} // namespace
} // namespace Frelk::Test
