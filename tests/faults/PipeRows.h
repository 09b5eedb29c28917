// Rows of the faults of the USB pipes below the instrument: stalled endpoints, transfer errors, a
// write that never completes, failing reads and a device that vanishes with transfers in flight.
// The instrument itself behaves; the bus fails its transfers.
#pragma once

#include "tests/faults/RequestPhases.h"

namespace Frelk::Test
{

// One row per pipe fault, striking on the pick's request of the phase.
std::vector<CFaultRow> PipeRows(const CRequestPhase& phase, CPick pick = {});

} // namespace Frelk::Test
