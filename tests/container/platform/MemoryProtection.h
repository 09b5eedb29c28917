// How the system protects the memory at an address, for tests that check where data lives.
#pragma once

#include <optional>

namespace FrelkTest
{

// Whether the memory holding the address may be written; nothing when no mapping holds it.
std::optional<bool> IsWritableMemory(const void* address);

} // namespace FrelkTest
