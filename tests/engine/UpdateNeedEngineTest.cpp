// What the update engine says of the connected instrument's need for the carried OS: from the OS
// its census read and the mode it runs, against the emulated instrument.
#include "tests/engine/UpdateEngineFixture.h"

namespace Frelk::Test
{
namespace
{

using Emulator::CInstrumentConfig;

const char* const SameOsText =
    "The Frelk Solen 3 already runs OS v1.00 (build 534), the OS this program carries.";

class UpdateNeedEngineTest : public UpdateEngineFixture
{
protected:
    void ConnectRunning(std::uint8_t mode, Emulator::CComponentInfo os)
    {
        CInstrumentConfig config;
        config.Mode = mode;
        config.Components[Emulator::ComponentOs] = os;
        Connect(config);
        const auto carried = CarriedContainer();
        ASSERT_TRUE(m_engine->ValidateImage(carried.data(), static_cast<int>(carried.size())));
    }
};

struct CEngineNeedCase
{
    const char* Name;
    std::uint8_t Mode;
    Emulator::CComponentInfo Os;
    EUpdateNeed Need;
    std::string Text;
};

class UpdateNeedCaseTest : public UpdateNeedEngineTest, public testing::WithParamInterface<CEngineNeedCase>
{
};

TEST_P(UpdateNeedCaseTest, ComesFromTheCensusAndTheRunningMode)
{
    const CEngineNeedCase& c = GetParam();
    ConnectRunning(c.Mode, c.Os);
    ASSERT_EQ(m_engine->GetState(), EState::Idle);

    EXPECT_EQ(m_engine->UpdateNeed(), c.Need);
    EXPECT_EQ(m_engine->AlreadyCurrentText().utf8_string(), c.Text);
}

const CEngineNeedCase EngineNeedCases[] = {
    {"OlderOs", Emulator::ComponentOs, {{98, 500}, true}, EUpdateNeed::Needed, ""},
    {"CarriedOs", Emulator::ComponentOs, {{100, 534}, true}, EUpdateNeed::SameOs, SameOsText},
    {"NewerOs",
     Emulator::ComponentOs,
     {{102, 1}, true},
     EUpdateNeed::NewerOs,
     "The Frelk Solen 3 already runs OS v1.02 (build 1), newer than the OS v1.00 (build 534) that this "
     "program "
     "carries."},
    // Left in update mode by an update that was cut short: it has no working OS, whatever it says.
    {"CarriedOsInUpdateMode", Emulator::ComponentUpdate, {{100, 534}, true}, EUpdateNeed::Needed, ""},
    // The census could not read the OS version.
    {"CarriedOsNotReported", Emulator::ComponentOs, {{100, 534}, false}, EUpdateNeed::Needed, ""},
};

INSTANTIATE_TEST_SUITE_P(Instruments, UpdateNeedCaseTest, testing::ValuesIn(EngineNeedCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The answer follows the instrument: one unplugged needs nothing said, the next one is read anew,
// and one that has just been updated runs the carried OS.
TEST_F(UpdateNeedEngineTest, FollowsTheInstrumentThroughUnplugReplugAndAnUpdate)
{
    ConnectRunning(Emulator::ComponentOs, {{100, 534}, true});
    ASSERT_EQ(m_engine->UpdateNeed(), EUpdateNeed::SameOs);

    m_link->Instrument().Unplug();
    m_link->Settle();
    EXPECT_EQ(m_engine->UpdateNeed(), EUpdateNeed::Needed);
    EXPECT_EQ(m_engine->AlreadyCurrentText(), "");

    ConnectRunning(Emulator::ComponentOs, {{98, 500}, true});
    ASSERT_EQ(m_engine->UpdateNeed(), EUpdateNeed::Needed);
    ASSERT_TRUE(StartCarriedUpdate());
    ASSERT_TRUE(WaitUntilNotBusy());
    ASSERT_EQ(m_log.Last(EKind::Message), "Update completed successfully.");
    EXPECT_EQ(m_engine->UpdateNeed(), EUpdateNeed::SameOs);
    EXPECT_EQ(m_engine->AlreadyCurrentText(), SameOsText);
}

} // namespace
} // namespace Frelk::Test
