// A whole update conversation, census through transfer end, through the USB port and the
// emulated bus, with the instrument leaving and coming back for its reboot into update mode.
#include "tests/usb/ScriptedUpdate.h"
#include "tests/usb/TransportFixture.h"

#include <numeric>

namespace Orvel::USB::Test
{
namespace
{

using namespace std::chrono_literals;

class UpdateConversationTest : public CTransportFixture, public testing::WithParamInterface<EDriverKind>
{
};

// Not a multiple of the sector size, and not of the chunk size either.
std::vector<std::uint8_t> TestImage()
{
    std::vector<std::uint8_t> image(3 * 65536 + 4321);
    std::iota(image.begin(), image.end(), std::uint8_t{7});
    return image;
}

TEST_P(UpdateConversationTest, RunsThroughThePortUpToTheTransferEnd)
{
    CreatePort();
    std::vector<std::uint8_t> image = TestImage();
    CScriptedUpdate update(*Port, image);
    auto& instrument = Plug(Instrument(GetParam()));
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            return update.GetStep() == CScriptedUpdate::EStep::Done ||
                   update.GetStep() == CScriptedUpdate::EStep::Failed;
        },
        30000ms));
    ASSERT_EQ(update.GetStep(), CScriptedUpdate::EStep::Done) << update.GetFailure();

    EXPECT_EQ(update.GetCensusAnswers(), 4u);
    EXPECT_EQ(update.GetErasedSectors(), 4u);
    EXPECT_EQ(update.GetChunksSent(), 5u);
    Frelk::Emulator::CInstrumentObservation seen = instrument.Observe();
    EXPECT_EQ(seen.Mode, 4);
    EXPECT_EQ(seen.ErasedSectors, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(seen.BytesWritten, image.size());
    EXPECT_TRUE(seen.ImageAccepted);
    EXPECT_EQ(seen.Generation, 2u) << "it came back once, from the reboot into update mode";
    EXPECT_EQ(Log.Count("PORTEVT_OPENED"), 2u);
    EXPECT_EQ(Log.Count("PORTEVT_CLOSED"), 1u);
    EXPECT_EQ(Log.Count("PORTEVT_ERROR"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, UpdateConversationTest,
                         testing::Values(EDriverKind::WinUsb, EDriverKind::LegacyControl),
                         [](const testing::TestParamInfo<EDriverKind>& info)
                         { return info.param == EDriverKind::WinUsb ? "WinUsb" : "Legacy"; });

} // namespace
} // namespace Orvel::USB::Test
