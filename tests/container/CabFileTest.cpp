/*
 * Tests CCabFile, a view over a container whose first 32 bytes are a table of four big-endian
 * offset/size pairs. A list of cases writes each table into a zeroed 0x200-byte buffer. Each case
 * checks the IsValid verdict and that every pair reads back unchanged. The other tests cover byte
 * order, an index past the table, entry views that point into the buffer, containers shorter than
 * the table, and overlap found near the top of the 32-bit range.
 */
#include "engine/CabFile.h"

#include "tests/container/ContainerTestData.h"

#include <gtest/gtest.h>

namespace
{

using ContainerTest::CEntryPair;

// One table layout: the four offset/size pairs to write into the table and whether IsValid must
// accept them.
struct CTableCase
{
    const char* Name;
    std::array<CEntryPair, 4> Entries;
    bool Valid;
};

constexpr std::size_t ContainerLength = 0x200;
// An all-ones offset or size marks an entry as unused, as SizeAllOnesIsEmpty and
// OffsetAllOnesIsEmpty show. A table in which no entry is in use is refused, as AllZero and
// AllEmptyByMarker show.
constexpr std::uint32_t Empty = 0xFFFFFFFF;

// Entry ends are exclusive. In Touching, 0x20 + 0xE0 = 0x100 is exactly where entry 1 starts, so
// it is accepted. In EndsAtContainerEnd, 0x20 + 0x1E0 = 0x200 is accepted, while 0x1E1 is one byte
// too many. In LargestSizeBeyondContainer, 0x20 + 0xFFFFFFFE = 0x10000001E, which would wrap to
// 0x1E in 32 bits and must still be refused.
const CTableCase TableCases[] = {
    {"AllZero", {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}}, false},
    {"AllEmptyByMarker", {{{Empty, 0x10}, {0x20, Empty}, {Empty, Empty}, {0x40, 0}}}, false},
    {"OneEntry", {{{0x20, 0x100}, {0, 0}, {0, 0}, {0, 0}}}, true},
    {"OverlapBy0x20", {{{0x20, 0x100}, {0x100, 0x10}, {0, 0}, {0, 0}}}, false},
    {"Touching", {{{0x20, 0xE0}, {0x100, 0x10}, {0, 0}, {0, 0}}}, true},
    {"TouchingOtherOrder", {{{0x100, 0x10}, {0x20, 0xE0}, {0, 0}, {0, 0}}}, true},
    {"Identical", {{{0x20, 0x10}, {0x20, 0x10}, {0, 0}, {0, 0}}}, false},
    {"Nested", {{{0x20, 0x100}, {0x40, 0x10}, {0, 0}, {0, 0}}}, false},
    {"OverlapBetweenEntries2And3", {{{0x20, 0x10}, {0x30, 0x10}, {0x100, 0x20}, {0x110, 0x20}}}, false},
    {"OverlapBetweenEntries0And3", {{{0x20, 0x20}, {0x80, 0x10}, {0x100, 0x20}, {0x30, 0x8}}}, false},
    {"FourDisjoint", {{{0x20, 0x10}, {0x30, 0x10}, {0x40, 0x10}, {0x50, 0x1B0}}}, true},
    {"SizeAllOnesIsEmpty", {{{0x20, 0x100}, {0x100, Empty}, {0, 0}, {0, 0}}}, true},
    {"OffsetAllOnesIsEmpty", {{{0x20, 0x100}, {Empty, 0x10}, {0, 0}, {0, 0}}}, true},
    {"OnlyEntry1InUse", {{{0, 0}, {0x20, 0x10}, {0, 0}, {0, 0}}}, true},
    {"EmptyEntryInsideAnother", {{{0x20, 0x100}, {0x40, 0}, {0, 0}, {0, 0}}}, true},
    {"EndsAtContainerEnd", {{{0x20, 0x1E0}, {0, 0}, {0, 0}, {0, 0}}}, true},
    {"OneByteBeyondContainer", {{{0x20, 0x1E1}, {0, 0}, {0, 0}, {0, 0}}}, false},
    {"StartsAtContainerEnd", {{{0x20, 0x10}, {0x200, 1}, {0, 0}, {0, 0}}}, false},
    {"LargestSizeBeyondContainer", {{{0x20, 0xFFFFFFFE}, {0, 0}, {0, 0}, {0, 0}}}, false},
};

class CabTableTest : public testing::TestWithParam<CTableCase>
{
};

TEST_P(CabTableTest, ValidatesAsExpected)
{
    // The buffer is zero-filled, so only the table written next is nonzero. Entries are judged
    // against ContainerLength.
    std::vector<std::uint8_t> container(ContainerLength);
    ContainerTest::WriteTable(container, GetParam().Entries);
    const CCabFile cab(container.data(), container.size());
    EXPECT_EQ(cab.IsValid(), GetParam().Valid);
    // Every pair must read back exactly as written, even for refused tables, so the getters report
    // raw table values whatever the verdict.
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(cab.GetEntryOffset(i), GetParam().Entries[i].first) << i;
        EXPECT_EQ(cab.GetEntrySize(i), GetParam().Entries[i].second) << i;
    }
}

// Each case runs as a test named after its Name field.
INSTANTIATE_TEST_SUITE_P(Tables, CabTableTest, testing::ValuesIn(TableCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(CabFileTest, ReadsTheTableBigEndian)
{
    std::vector<std::uint8_t> container(64);
    // Bytes 0 to 31 count up from 0x00, so each 32-bit field exposes its byte order. Entry 0's
    // offset is bytes 0..3 read most significant first, and entry 3 begins at byte 24, which is
    // 0x18.
    for (std::size_t i = 0; i < 32; ++i)
    {
        container[i] = static_cast<std::uint8_t>(i);
    }
    const CCabFile cab(container.data(), container.size());
    EXPECT_EQ(cab.GetEntryOffset(0), 0x00010203u);
    EXPECT_EQ(cab.GetEntrySize(0), 0x04050607u);
    EXPECT_EQ(cab.GetEntryOffset(3), 0x18191A1Bu);
    EXPECT_EQ(cab.GetEntrySize(3), 0x1C1D1E1Fu);
}

TEST(CabFileTest, IndexBeyondTheTableReadsAsEmpty)
{
    // Index 4 is one past the four entries, and every accessor must answer as for an unused entry.
    std::vector<std::uint8_t> container = ContainerTest::TinyContainer();
    const CCabFile cab(container.data(), container.size());
    EXPECT_EQ(cab.GetEntryOffset(4), 0u);
    EXPECT_EQ(cab.GetEntrySize(4), 0u);
    EXPECT_FALSE(cab.IsEntryInUse(4));
    EXPECT_TRUE(cab.GetEntryBytes(4).empty());
}

TEST(CabFileTest, EntryBytesAreTheContainerBytesInPlace)
{
    std::vector<std::uint8_t> container = ContainerTest::TinyContainer();
    const CCabFile cab(container.data(), container.size());
    const auto entry = cab.GetEntryBytes(0);
    // TinyContainer holds one image right after the 32-byte table, so entry 0 runs from byte 32 to
    // the end. Its view must point into the container itself.
    EXPECT_EQ(entry.data(), container.data() + 32);
    EXPECT_EQ(entry.size(), container.size() - 32);
    EXPECT_TRUE(cab.GetEntryBytes(1).empty());
}

TEST(CabFileTest, ContainerShorterThanItsTableIsInvalid)
{
    std::vector<std::uint8_t> container = ContainerTest::TinyContainer();
    // Every length from 0 to TableSize - 1 is too short to hold the table and must be refused.
    for (std::size_t length = 0; length < CCabFile::TableSize; ++length)
    {
        // An exact-size copy lets the address sanitizer catch any read past the end.
        const std::vector<std::uint8_t> prefix(container.begin(), container.begin() + length);
        EXPECT_FALSE(CCabFile(prefix.data(), prefix.size()).IsValid()) << length;
    }
}

// Ranges near the top of the 32-bit space overlap although their 32-bit ends wrap around. IsValid
// reads nothing but the table, so a claimed length beyond the buffer is safe here.
TEST(CabFileTest, OverlapNearTheTopOfTheAddressSpaceIsFoundWithoutWrapping)
{
    // The claimed length of 2^33 bytes only fits in a 64-bit size_t.
    if constexpr (sizeof(std::size_t) < 8)
    {
        GTEST_SKIP() << "needs a 64-bit size_t";
    }
    std::vector<std::uint8_t> table(CCabFile::TableSize);
    const std::size_t claimedLength = std::size_t{1} << 33;
    // 0xFFFFFFF0 + 0x20 = 0x100000010, which would wrap to 0x10 in 32 bits. The second entry at
    // 0xFFFFFFF8 lies inside the first, so the table must be refused.
    ContainerTest::WriteTable(table, {{{0xFFFFFFF0, 0x20}, {0xFFFFFFF8, 0x4}, {0, 0}, {0, 0}}});
    EXPECT_FALSE(CCabFile(table.data(), claimedLength).IsValid());
    // 0xFFFFFF00 + 0xF0 = 0xFFFFFFF0 is exactly where the second entry starts. The two entries
    // touch without overlapping and are accepted, even though the second one ends beyond 32 bits.
    ContainerTest::WriteTable(table, {{{0xFFFFFF00, 0xF0}, {0xFFFFFFF0, 0x20}, {0, 0}, {0, 0}}});
    EXPECT_TRUE(CCabFile(table.data(), claimedLength).IsValid());
}

} // namespace
