// The flash model on its own: erase before write, writes only inside erased space, a transfer
// accepted only with its announced length and sum.
#include "emulator/FlashArea.h"

#include <gtest/gtest.h>
#include <numeric>

namespace Frelk::Emulator::Test
{
namespace
{

// The area under test starts at 0x8000 with four 256-byte sectors, so it ends at 0x8400.
constexpr std::uint32_t Base = 0x8000;
constexpr std::uint32_t SectorSize = 256;

class FlashAreaTest : public ::testing::Test
{
protected:
    // Returns count bytes counting up from first. Being 8-bit, they wrap: 300 bytes from 1 run 1
    // to 255, then 0, 1 and on.
    std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t first = 1)
    {
        std::vector<std::uint8_t> bytes(count);
        std::iota(bytes.begin(), bytes.end(), first);
        return bytes;
    }

    // Adds the bytes in an unsigned int and keeps the low 16 bits, the form of sum EndTransfer
    // checks.
    std::uint16_t Sum(const std::vector<std::uint8_t>& bytes)
    {
        return static_cast<std::uint16_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
    }

    CFlashArea flash{CMemoryArea{Base, 4, SectorSize}};
};

TEST_F(FlashAreaTest, AcceptedTransferHoldsTheBytesWritten)
{
    const auto image = Bytes(300);
    // The 300 bytes cover all of sector 0 and 44 bytes of sector 1, so both sectors must be erased
    // before the transfer can begin.
    ASSERT_EQ(flash.Erase(0), ItStatusOk);
    ASSERT_EQ(flash.Erase(1), ItStatusOk);
    ASSERT_EQ(flash.BeginTransfer(Base, 300), ItStatusOk);
    // The announced length may arrive over several writes; nothing is accepted until EndTransfer.
    ASSERT_EQ(flash.Write({image.data(), 100}), ItStatusOk);
    ASSERT_EQ(flash.Write({image.data() + 100, 200}), ItStatusOk);
    ASSERT_EQ(flash.EndTransfer(Sum(image)), ItStatusOk);

    EXPECT_EQ(flash.GetAcceptedImage(), image);
    EXPECT_EQ(flash.GetBytesWritten(), 300u);
    EXPECT_EQ(flash.ReadByte(Base + 299), image[299]);
    EXPECT_EQ(flash.ReadByte(Base + 300), 0xFF) << "erased, not written";
    EXPECT_FALSE(flash.ReadByte(Base + 2 * SectorSize)) << "old contents, never erased";
    EXPECT_FALSE(flash.IsTransferRunning());
}

TEST_F(FlashAreaTest, RangeChecks)
{
    for (std::uint32_t sector = 0; sector < 4; ++sector)
    {
        ASSERT_EQ(flash.Erase(sector), ItStatusOk);
    }
    EXPECT_EQ(flash.Erase(4), ItStatusOutOfRange);
    EXPECT_EQ(flash.BeginTransfer(Base - 1, 10), ItStatusOutOfRange);
    EXPECT_EQ(flash.BeginTransfer(Base, 0), ItStatusOutOfRange);
    // Starting one byte in, the full area length overruns the end by one byte.
    EXPECT_EQ(flash.BeginTransfer(Base + 1, 4 * SectorSize), ItStatusOutOfRange);
    EXPECT_EQ(flash.BeginTransfer(Base + 10, 0xFFFFFFFF), ItStatusOutOfRange) << "no 32-bit wrap";
    EXPECT_EQ(flash.BeginTransfer(Base, 4 * SectorSize), ItStatusOk) << "the whole area";
}

TEST_F(FlashAreaTest, AreaAtTheTopOfTheAddressSpace)
{
    // Sixteen 4096-byte sectors from 0xFFFF0000 end exactly at 2^32. The last sector starts at
    // 0xFFFFF000, and one byte more than it holds cannot be addressed.
    CFlashArea top(CMemoryArea{0xFFFF0000, 16, 4096});
    ASSERT_EQ(top.Erase(15), ItStatusOk);
    EXPECT_EQ(top.BeginTransfer(0xFFFFF000, 4096), ItStatusOk);
    // The running transfer must be aborted, or the next BeginTransfer would be refused as being in
    // the wrong state.
    top.AbortTransfer();
    EXPECT_EQ(top.BeginTransfer(0xFFFFF000, 4097), ItStatusOutOfRange);
}

TEST_F(FlashAreaTest, WritesOnlyIntoErasedSectors)
{
    ASSERT_EQ(flash.Erase(0), ItStatusOk);
    EXPECT_EQ(flash.BeginTransfer(Base, SectorSize + 1), ItStatusNotErased) << "reaches into sector 1";
    EXPECT_EQ(flash.BeginTransfer(Base + SectorSize, 1), ItStatusNotErased);

    const auto chunk = Bytes(10);
    ASSERT_EQ(flash.BeginTransfer(Base, 10), ItStatusOk);
    ASSERT_EQ(flash.Write(chunk), ItStatusOk);
    ASSERT_EQ(flash.EndTransfer(Sum(chunk)), ItStatusOk);
    EXPECT_EQ(flash.BeginTransfer(Base + 100, 10), ItStatusNotErased) << "the sector has been written";

    // Only a new erase makes a written sector writable again, even at offsets the first transfer
    // never touched.
    ASSERT_EQ(flash.Erase(0), ItStatusOk);
    EXPECT_EQ(flash.BeginTransfer(Base + 100, 10), ItStatusOk);
}

TEST_F(FlashAreaTest, NoEraseWhileATransferRuns)
{
    ASSERT_EQ(flash.Erase(0), ItStatusOk);
    ASSERT_EQ(flash.BeginTransfer(Base, 10), ItStatusOk);
    // While a transfer runs, both erasing and beginning another transfer are refused.
    EXPECT_EQ(flash.Erase(1), ItStatusWrongState);
    EXPECT_EQ(flash.BeginTransfer(Base, 10), ItStatusWrongState);
}

TEST_F(FlashAreaTest, TooMuchDataEndsTheTransfer)
{
    ASSERT_EQ(flash.Erase(0), ItStatusOk);
    ASSERT_EQ(flash.BeginTransfer(Base, 10), ItStatusOk);
    // Writing past the announced length fails and also ends the transfer, keeping none of its
    // bytes.
    EXPECT_EQ(flash.Write(Bytes(11)), ItStatusLengthMismatch);
    EXPECT_FALSE(flash.IsTransferRunning());
    EXPECT_EQ(flash.EndTransfer(0), ItStatusWrongState);
    EXPECT_EQ(flash.GetBytesWritten(), 0u);
}

TEST_F(FlashAreaTest, EndChecksLengthThenSum)
{
    const auto chunk = Bytes(10);
    ASSERT_EQ(flash.Erase(0), ItStatusOk);
    ASSERT_EQ(flash.BeginTransfer(Base, 11), ItStatusOk);
    ASSERT_EQ(flash.Write(chunk), ItStatusOk);
    // Ten bytes against an announced eleven fail on length even with the right sum, so length is
    // checked before the sum.
    EXPECT_EQ(flash.EndTransfer(Sum(chunk)), ItStatusLengthMismatch);

    ASSERT_EQ(flash.Erase(0), ItStatusOk);
    ASSERT_EQ(flash.BeginTransfer(Base, 10), ItStatusOk);
    ASSERT_EQ(flash.Write(chunk), ItStatusOk);
    // A wrong sum leaves no accepted image.
    EXPECT_EQ(flash.EndTransfer(Sum(chunk) + 1), ItStatusChecksumMismatch);
    EXPECT_FALSE(flash.GetAcceptedImage());
}

TEST_F(FlashAreaTest, SumWrapsAt16Bits)
{
    const std::vector<std::uint8_t> image(300, 0xFF); // 76500 = 0x12AD4
    ASSERT_EQ(flash.Erase(0), ItStatusOk);
    ASSERT_EQ(flash.Erase(1), ItStatusOk);
    ASSERT_EQ(flash.BeginTransfer(Base, 300), ItStatusOk);
    ASSERT_EQ(flash.Write(image), ItStatusOk);
    // Only the low 16 bits of the sum are compared.
    EXPECT_EQ(flash.EndTransfer(0x2AD4), ItStatusOk);
}

TEST_F(FlashAreaTest, EraseDiscardsTheAcceptedImage)
{
    const auto chunk = Bytes(3);
    ASSERT_EQ(flash.Erase(0), ItStatusOk);
    ASSERT_EQ(flash.BeginTransfer(Base, 3), ItStatusOk);
    ASSERT_EQ(flash.Write(chunk), ItStatusOk);
    // 1 + 2 + 3 = 6.
    ASSERT_EQ(flash.EndTransfer(6), ItStatusOk);
    ASSERT_TRUE(flash.GetAcceptedImage());

    // Erasing any sector, even one the image never touched, discards the accepted image. The erase
    // log keeps every erased sector in call order.
    ASSERT_EQ(flash.Erase(3), ItStatusOk);
    EXPECT_FALSE(flash.GetAcceptedImage());
    EXPECT_EQ(flash.GetEraseLog(), (std::vector<std::uint32_t>{0, 3}));
}

} // namespace
} // namespace Frelk::Emulator::Test
