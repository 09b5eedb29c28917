// The result of every USB operation: a transport code (0 = success) and the operating system's
// error number behind it.
#pragma once

#include <cstdint>

namespace Orvel::USB
{

struct CUSBResult
{
    std::int32_t Code = 0;
    std::int32_t OsError = 0;
};

} // namespace Orvel::USB
