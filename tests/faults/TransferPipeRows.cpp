// Pipe faults while the image moves: a middle erase of the small container's 4, a middle chunk
// of its 5, and the transfer's end.
#include "tests/faults/PipeRows.h"

namespace Frelk::Test
{
namespace
{

INSTANTIATE_TEST_SUITE_P(PipeErase, FaultMatrix, testing::ValuesIn(PipeRows(Erase, {"Middle", 2})), RowName);
INSTANTIATE_TEST_SUITE_P(PipeTransferData, FaultMatrix,
                         testing::ValuesIn(PipeRows(TransferData, {"Middle", 3})), RowName);
INSTANTIATE_TEST_SUITE_P(PipeTransferEnd, FaultMatrix, testing::ValuesIn(PipeRows(TransferEnd)), RowName);

} // namespace
} // namespace Frelk::Test
