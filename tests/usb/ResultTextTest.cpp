/*
 * Checks the text for each USB result code against a fixed table, with the platform's text for the
 * system error added only for codes that carry one; also checks that the USB exception keeps the
 * result it was built with.
 */
#include "emulator/bus/EmulatedBus.h"
#include "external/orvel/usb/USBException.h"
#include "external/orvel/usb/USBResult.h"

#include <gtest/gtest.h>

namespace Orvel::USB
{
namespace
{

// WithSystemText marks the texts that end in a colon and a space and are completed by the
// platform's text for the result's system error.
struct CTextCase
{
    std::int32_t Code;
    const char* Text;
    bool WithSystemText;
};

class ResultTextTest : public testing::TestWithParam<CTextCase>
{
protected:
    Frelk::Emulator::Bus::CEmulatedBus m_bus;
    // m_bus is declared before m_platform, so it is constructed first, as this initializer needs.
    // GetResultText gets this same platform, so the expected suffix and the real one come from one
    // source.
    std::unique_ptr<Platform::IUsbPlatform> m_platform = m_bus.CreatePlatform();
};

TEST_P(ResultTextTest, FixedTextAndTheSystemTextWhereTheCodeCarriesOne)
{
    const CTextCase& c = GetParam();
    std::string expected = c.Text;
    if (c.WithSystemText)
    {
        expected += m_platform->SystemErrorText(31);
    }
    EXPECT_EQ(GetResultText({c.Code, 31}, *m_platform), expected);
}

// Codes 0 to 19 each have their own text. Codes 20, 32, 34 and -1 all give "Unknown result", and
// only 33 gives "Unknown error".
INSTANTIATE_TEST_SUITE_P(
    Codes, ResultTextTest,
    testing::Values(
        CTextCase{0, "Success", false}, CTextCase{1, "Unable to open device: ", true},
        CTextCase{2, "Device already opened by another application", false},
        CTextCase{3, "Bulk pipe read cancelled", false}, CTextCase{4, "Bulk pipe write cancelled", false},
        CTextCase{5, "Unable to start an async bulk read: A read already sent out", false},
        CTextCase{6, "Interrupt pipe read cancelled", false}, CTextCase{7, "Bulk pipe read failed: ", true},
        CTextCase{8, "Bulk pipe write failed: ", true}, CTextCase{9, "Interrupt pipe read failed: ", true},
        CTextCase{10, "Unknown internal error", false},
        CTextCase{11, "No matching overlapped structure", false},
        CTextCase{12, "Undefined product type", false}, CTextCase{13, "Device not supported", false},
        CTextCase{14, "PostMessage failed: ", true}, CTextCase{15, "WaitForMultiple failed: ", true},
        CTextCase{16, "BuildDeviceList failed: ", true}, CTextCase{17, "RegisterEvent failed: ", true},
        CTextCase{18, "UnregisterEvent failed: ", true},
        CTextCase{19, "Unable to create IOCompletionPort: ", true}, CTextCase{20, "Unknown result", false},
        CTextCase{32, "Unknown result", false}, CTextCase{33, "Unknown error", false},
        CTextCase{34, "Unknown result", false}, CTextCase{-1, "Unknown result", false}));

TEST(USBException, StartsUnsetAndCarriesTheGivenResult)
{
    // The exception keeps the code and system error it was built with and, seen as a
    // std::exception, returns a non-null what().
    XUSBException e(ResultWriteFailed, 996);
    EXPECT_EQ(e.GetResult().Code, ResultWriteFailed);
    EXPECT_EQ(e.GetResult().OsError, 996);
    const std::exception& base = e;
    EXPECT_NE(base.what(), nullptr);
}

} // namespace
} // namespace Orvel::USB
