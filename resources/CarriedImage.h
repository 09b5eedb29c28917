// The firmware container that the program carries: a read-only block of the program itself that
// stays valid for the whole run. Empty when the program was linked without it.
#pragma once

#include <cstdint>
#include <span>

std::span<const std::uint8_t> CarriedContainer();
