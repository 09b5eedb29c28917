/*
 * Parses the container's entry table, takes entry 0 as the OS image and returns that image's
 * version and build, but only when both the table and the image check out.
 */
#include "emulator/ReceivedImage.h"

#include "engine/BinFile.h"
#include "engine/CabFile.h"

namespace Frelk::Emulator
{

std::optional<CFirmwareVersion> ReadInstallableOs(std::span<const std::uint8_t> container)
{
    const CCabFile cab(container.data(), container.size());
    // An offset of 0 for entry 0 counts as no OS entry at all.
    if (!cab.IsValid() || cab.GetEntryOffset(0) == 0)
    {
        return std::nullopt;
    }
    const std::span<const std::uint8_t> osImage = cab.GetEntryBytes(0);
    const CBinFile image(osImage.data(), osImage.size());
    if (osImage.empty() || !image.Verify())
    {
        return std::nullopt;
    }
    return CFirmwareVersion{image.GetVersion(), image.GetBuild()};
}

} // namespace Frelk::Emulator
