/*
 * Builds a container with one image of the given version and build, holding one section named CODE
 * at 0xC0000000 that is filled with codeBytes pseudo-random bytes.
 */
#include "tests/support-stack/SmallContainer.h"

#include "tools/mkcab/ContainerBuilder.h"

#include <algorithm>
#include <random>

namespace Frelk::Test
{

std::vector<std::uint8_t> SmallContainer(std::uint16_t version, std::uint16_t build, std::size_t codeBytes,
                                         std::uint32_t seed)
{
    // The generator is seeded with seed, so each seed gives the same code bytes on every run.
    std::mt19937 random(seed);
    CImageInput image;
    image.Version = version;
    image.Build = build;
    CSectionInput& code = image.Sections.emplace_back();
    code.Name = "CODE";
    code.LoadAddress = 0xC0000000;
    code.Contents.resize(codeBytes);
    std::generate(code.Contents.begin(), code.Contents.end(),
                  [&] { return static_cast<std::uint8_t>(random()); });
    return BuildContainer(std::span(&image, 1)).Bytes;
}

} // namespace Frelk::Test
