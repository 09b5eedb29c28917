// How the system protects the memory that holds an address, for the tests of where data lives.
#pragma once

#include <optional>
#include <string>

namespace FrelkTest
{

struct CMemoryProtection
{
    bool Writable = false;
    std::string Description; // the system's own account, for a failure message
};

// Nothing when the system shows no mapping for the address.
std::optional<CMemoryProtection> ProtectionOf(const void* address);

} // namespace FrelkTest
