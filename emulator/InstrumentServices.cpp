#include "emulator/InstrumentServices.h"

namespace Frelk::Emulator
{

// The first area of the first memory list is the flash; without one, a flash of no sectors.
CInstrumentState::CInstrumentState(const CInstrumentConfig& config)
    : Mode(config.Mode), Components(config.Components),
      Flash(config.MemoryLists[0].empty() ? CMemoryArea{} : config.MemoryLists[0].front())
{
}

} // namespace Frelk::Emulator
