/*
 * VirtualQuery describes the region holding the address. A failed query or uncommitted memory
 * gives nothing; otherwise the region counts as writable if its protection has any of the four
 * write-capable flags.
 */
#include "tests/container/platform/MemoryProtection.h"

#include <windows.h>

namespace FrelkTest
{

std::optional<bool> IsWritableMemory(const void* address)
{
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(address, &info, sizeof info) == 0 || info.State != MEM_COMMIT)
    {
        return std::nullopt;
    }
    constexpr DWORD writable =
        PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return (info.Protect & writable) != 0;
}

} // namespace FrelkTest
