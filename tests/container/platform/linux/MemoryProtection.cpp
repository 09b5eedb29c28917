#include "tests/container/platform/MemoryProtection.h"

#include <cstdint>
#include <fstream>
#include <sstream>

namespace FrelkTest
{

// The mapping's line in /proc/self/maps: "begin-end perms ...".
std::optional<CMemoryProtection> ProtectionOf(const void* address)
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
        fields >> std::hex >> begin >> dash >> end >> permissions;
        if (wanted >= begin && wanted < end)
        {
            return CMemoryProtection{permissions.size() > 1 && permissions[1] == 'w', line};
        }
    }
    return std::nullopt;
}

} // namespace FrelkTest
