/*
 * Scans /proc/self/maps for the mapping whose half-open range [begin, end) holds the address, and
 * reports whether its permission field has 'w' in second place.
 */
#include "tests/container/platform/MemoryProtection.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace FrelkTest
{

// Reads the process's mappings, whose permissions start "r" then "w" or "-".
std::optional<bool> IsWritableMemory(const void* address)
{
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
    {
        std::istringstream fields(line);
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::string permissions;
        // std::hex stays in effect, so end is also read as hex, and dash consumes the '-'. A line
        // that fails to parse leaves both bounds 0, which holds no address.
        fields >> std::hex >> begin >> dash >> end >> permissions;
        if (wanted >= begin && wanted < end && permissions.size() > 1)
        {
            return permissions[1] == 'w';
        }
    }
    return std::nullopt;
}

} // namespace FrelkTest
