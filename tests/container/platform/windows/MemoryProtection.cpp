#include "tests/container/platform/MemoryProtection.h"

#include <windows.h>

namespace FrelkTest
{

std::optional<CMemoryProtection> ProtectionOf(const void* address)
{
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(address, &region, sizeof region) == 0 || region.State != MEM_COMMIT)
    {
        return std::nullopt;
    }
    constexpr DWORD WritableProtections =
        PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return CMemoryProtection{(region.Protect & WritableProtections) != 0,
                             "page protection " + std::to_string(region.Protect)};
}

} // namespace FrelkTest
