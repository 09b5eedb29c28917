/*
 * Tests ValidateCarriedImage and CheckContainerHeader with a recording sink, checking both the
 * verdict and the exact texts reported. Most cases start from TinyContainer's image moved to
 * offset 0x40 and break one thing. Each such case expects one of three pairs of status and message
 * texts. A valid container yields entry 0's version and build with no report at all.
 */
#include "engine/ImageValidation.h"

#include "engine/BinFile.h"
#include "tests/container/ContainerTestData.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{

using namespace ContainerTest;
using testing::ElementsAre;
using testing::IsEmpty;

// The image sits behind the table and an unused gap, so that entry 0 can be moved around.
constexpr std::uint32_t ImageOffset = 0x40;

// Copies the image that starts at byte 32 of TinyContainer to ImageOffset and points entry 0 at
// it. Bytes 32 to 0x3F stay zero.
std::vector<std::uint8_t> ContainerWithGap()
{
    const std::vector<std::uint8_t> tiny = TinyContainer();
    std::vector<std::uint8_t> container(ImageOffset + tiny.size() - 32);
    std::copy(tiny.begin() + 32, tiny.end(), container.begin() + ImageOffset);
    const auto imageSize = static_cast<std::uint32_t>(tiny.size() - 32);
    WriteTable(container, {{{ImageOffset, imageSize}, {0, 0}, {0, 0}, {0, 0}}});
    return container;
}

// Holds only for containers whose image runs from ImageOffset to the end, as ContainerWithGap
// makes them.
std::uint32_t ImageSize(const std::vector<std::uint8_t>& container)
{
    return static_cast<std::uint32_t>(container.size() - ImageOffset);
}

struct CValidationCase
{
    const char* Name;
    std::function<void(std::vector<std::uint8_t>&)> Change;
    std::vector<std::string> Reports;
};

// Each pair is the status text followed by the message text, and both must match word for word.
const std::vector<std::string> DoesNotValidate = {
    "SetStatus: ERROR: Resource CAB-file does not validate.",
    "ShowMessage: ERROR: Resource CAB-file does note validate."};
const std::vector<std::string> ParseError = {"SetStatus: ERROR: Resource CAB-file parse error.",
                                             "ShowMessage: ERROR: Resource CAB-file parse error."};
const std::vector<std::string> BinFileBroken = {
    "SetStatus: ERROR: OS BinFile seems broken. Checksum does not match.",
    "ShowMessage: ERROR: OS BinFile seems broken. Checksum does not match."};

// An all-empty, overlapping or out-of-range table, or a container shorter than the table, gives
// DoesNotValidate. A valid table whose entry 0 is {0, 0} or starts at offset 0 gives ParseError.
// An all-ones offset in entry 0 gives BinFileBroken, as do a short image, a section past the
// image, too many sections and a changed stored byte.
const CValidationCase ValidationCases[] = {
    {"AllEntriesEmpty", [](auto& c) { WriteTable(c, {}); }, DoesNotValidate},
    {"EntriesOverlap",
     [](auto& c) {
         // Entry 1 lies inside entry 0's image bytes.
         WriteTable(c, {{{ImageOffset, ImageSize(c)}, {ImageOffset + 0x10, 0x10}, {0, 0}, {0, 0}}});
     },
     DoesNotValidate},
    {"EntryBeyondContainer",
     [](auto& c) {
         // Entry 0 claims one byte more than the container holds.
         WriteTable(c, {{{ImageOffset, ImageSize(c) + 1}, {0, 0}, {0, 0}, {0, 0}}});
     },
     DoesNotValidate},
    {"ContainerShorterThanTable", [](auto& c) { c.resize(31); }, DoesNotValidate},
    {"Entry0EmptyWhileEntry1InUse",
     [](auto& c) {
         WriteTable(c, {{{0, 0}, {ImageOffset, ImageSize(c)}, {0, 0}, {0, 0}}});
     },
     ParseError},
    {"Entry0AtOffsetZero",
     [](auto& c) {
         // Entry 0 would start at offset 0, inside the table itself.
         WriteTable(c, {{{0, 0x20}, {0, 0}, {0, 0}, {0, 0}}});
     },
     ParseError},
    {"Entry0EmptyByMarkerWhileEntry1InUse",
     [](auto& c) {
         WriteTable(c, {{{0xFFFFFFFF, 0x10}, {ImageOffset, ImageSize(c)}, {0, 0}, {0, 0}}});
     },
     BinFileBroken},
    {"ImageShorterThanHeader",
     [](auto& c) {
         // HeaderSize - 1 bytes is one byte too few for the header.
         WriteTable(c, {{{ImageOffset, CBinFile::HeaderSize - 1}, {0, 0}, {0, 0}, {0, 0}}});
     },
     BinFileBroken},
    {"SectionBeyondImage",
     [](auto& c) {
         // The image loses its last byte, so ARM0's stored bytes reach one byte past it.
         WriteTable(c, {{{ImageOffset, ImageSize(c) - 1}, {0, 0}, {0, 0}, {0, 0}}});
     },
     BinFileBroken},
    {"SectionCountAbove16",
     [](auto& c)
     {
         const auto image = std::span(c).subspan(ImageOffset);
         // 17 is one over the 16-record limit. Rewriting the header checksum leaves the count as
         // the only fault.
         image[SectionCountOffset] = 17;
         WriteHeaderChecksum(image);
     },
     BinFileBroken},
    {"StoredByteChanged", [](auto& c) { c.back() ^= 0x10; }, BinFileBroken},
};

class ValidationTest : public testing::TestWithParam<CValidationCase>
{
};

TEST_P(ValidationTest, RefusesWithItsTexts)
{
    std::vector<std::uint8_t> container = ContainerWithGap();
    GetParam().Change(container);
    CRecordingSink sink;
    EXPECT_FALSE(ValidateCarriedImage(container, sink).has_value());
    EXPECT_EQ(sink.Calls, GetParam().Reports);
}

INSTANTIATE_TEST_SUITE_P(Refusals, ValidationTest, testing::ValuesIn(ValidationCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ImageValidationTest, ValidContainerGivesVersionAndBuildSilently)
{
    // The image must pass both right after the table and behind the gap.
    for (const auto& container : {TinyContainer(), ContainerWithGap()})
    {
        CRecordingSink sink;
        const auto id = ValidateCarriedImage(container, sink);
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(id->Version, 100);
        EXPECT_EQ(id->Build, 534);
        EXPECT_THAT(sink.Calls, IsEmpty());
    }
}

TEST(ImageValidationTest, ImageInEntry0IsTheOneChecked)
{
    // A broken image in entry 1 does not matter; entries 1 to 3 are never interpreted.
    std::vector<std::uint8_t> container = ContainerWithGap();
    // Entry 1 gets size bytes of 0xFF right after entry 0. This is no image at all, yet validation
    // stays silent.
    const std::uint32_t size = ImageSize(container);
    container.resize(container.size() + size, 0xFF);
    WriteTable(container, {{{ImageOffset, size}, {ImageOffset + size, size}, {0, 0}, {0, 0}}});
    CRecordingSink sink;
    EXPECT_TRUE(ValidateCarriedImage(container, sink).has_value());
    EXPECT_THAT(sink.Calls, IsEmpty());
}

TEST(ImageValidationTest, EveryTruncatedContainerIsRefusedWithoutReadingPastIt)
{
    const std::vector<std::uint8_t> container = TinyContainer();
    // In TinyContainer, entry 0 runs to the last byte. Every shorter length leaves either the
    // table incomplete or entry 0 out of range, so each is refused with the table texts.
    for (std::size_t length = 0; length < container.size(); ++length)
    {
        // Exact-size copies let the address sanitizer catch any read past the end.
        const std::vector<std::uint8_t> prefix(container.begin(),
                                               container.begin() + static_cast<std::ptrdiff_t>(length));
        CRecordingSink sink;
        EXPECT_FALSE(ValidateCarriedImage(prefix, sink).has_value()) << length;
        EXPECT_EQ(sink.Calls, DoesNotValidate) << length;
    }
}

TEST(ContainerHeaderCheckTest, ValidTableIsAcceptedWithoutLookingAtTheImage)
{
    std::vector<std::uint8_t> container = TinyContainer();
    // The last stored byte is damaged, yet the header check still passes.
    container.back() ^= 0x10;
    CRecordingSink sink;
    EXPECT_TRUE(CheckContainerHeader(container, sink));
    EXPECT_THAT(sink.Calls, IsEmpty());
}

TEST(ContainerHeaderCheckTest, InvalidTableIsReportedToBoth)
{
    std::vector<std::uint8_t> container = TinyContainer();
    // 0x20 + 0x100 = 0x120 runs past 0x100, so entries 0 and 1 overlap.
    WriteTable(container, {{{0x20, 0x100}, {0x100, 0x10}, {0, 0}, {0, 0}}});
    CRecordingSink sink;
    EXPECT_FALSE(CheckContainerHeader(container, sink));
    // The message text is the status text with one more sentence added.
    EXPECT_THAT(
        sink.Calls,
        ElementsAre("SetStatus: ERROR: CAB-file header is invalid.",
                    "ShowMessage: ERROR: CAB-file header is invalid. Please contact Frelk Keyboards."));
}

} // namespace
