// What the instrument makes of a received container when it restarts into its OS.
#pragma once

#include "emulator/FirmwareVersion.h"

#include <cstdint>
#include <optional>
#include <span>

namespace Frelk::Emulator
{

// The version and build of the OS image in entry 0, when the entry table and the image both
// validate; nothing otherwise (the instrument then keeps the OS it had).
std::optional<CFirmwareVersion> ReadInstallableOs(std::span<const std::uint8_t> container);

} // namespace Frelk::Emulator
