/*
 * Builds the fixed pair of firmware images that mkcab writes for --carried and passes them to the
 * container builder. Each image is described by a table of section shapes. Both images share the
 * version, build and reserved bytes. The contents and compressed bytes of every section are drawn
 * in turn from one CPseudoRandom with a constant seed. The output therefore depends on the order
 * of the draws: the OS image before the second image, and within each section the contents before
 * the compressed bytes.
 */
#include "tools/mkcab/CarriedLayout.h"

#include "tools/mkcab/PseudoRandom.h"

#include <array>

namespace
{

constexpr std::uint64_t Seed = 0x46524C4B534F4C33ull;
constexpr std::uint16_t CarriedVersion = 100;
constexpr std::uint16_t CarriedBuild = 534;
// Array elements past the two listed are zero-initialised.
constexpr std::array<std::uint8_t, CBinFile::ReservedHeaderSize> CarriedReserved = {0x00, 0x64};

struct CSectionShape
{
    const char* Name;
    std::uint32_t LoadAddress;
    std::size_t Size;
    // The builder stores Contents when Compressed is empty, so a zero here yields an uncompressed
    // section.
    std::size_t CompressedSize; // 0: stored uncompressed
};

// Entry 0 is the OS image the program validates; entry 1 travels along with it.
constexpr CSectionShape OsImage[] = {
    {"SRAM", 0x80000000, 64640, 0},
    {"CODE", 0xC0000000, 4156744, 3314357},
    {"ARM0", 0xFFFF0020, 820, 0},
};
constexpr CSectionShape SecondImage[] = {
    {"SRAM", 0x80000000, 16384, 0},
    {"CODE", 0xC0000000, 524288, 394860},
    {"ARM0", 0xFFFF0020, 820, 0},
};

// The size may be zero; that gives an empty vector.
std::vector<std::uint8_t> RandomBytes(CPseudoRandom& random, std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    random.Fill(bytes);
    return bytes;
}

CImageInput MakeImage(std::span<const CSectionShape> shapes, CPseudoRandom& random)
{
    CImageInput image;
    image.Version = CarriedVersion;
    image.Build = CarriedBuild;
    image.Reserved = CarriedReserved;
    for (const CSectionShape& shape : shapes)
    {
        CSectionInput& section = image.Sections.emplace_back();
        section.Name = shape.Name;
        section.LoadAddress = shape.LoadAddress;
        section.Contents = RandomBytes(random, shape.Size);
        // Drawn right after Contents, so the compressed sizes also shift where later sections'
        // bytes come from in the random sequence.
        section.Compressed = RandomBytes(random, shape.CompressedSize);
    }
    return image;
}

} // namespace

std::vector<CImageInput> CarriedImages()
{
    // A new generator on each call means every call starts the sequence from the same seed.
    CPseudoRandom random(Seed);
    std::vector<CImageInput> images;
    // The push order fixes both the entry order in the container and the order of random draws.
    images.push_back(MakeImage(OsImage, random));
    images.push_back(MakeImage(SecondImage, random));
    return images;
}

CBuildResult BuildCarriedContainer()
{
    return BuildContainer(CarriedImages());
}
