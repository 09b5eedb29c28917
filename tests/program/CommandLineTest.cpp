#include "app/CommandLine.h"

#include "app/EmulatedFaults.h"
#include "resources/CarriedImage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>

namespace
{

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream words(line);
    std::vector<std::string> args;
    for (std::string word; words >> word;)
    {
        args.push_back(word);
    }
    return args;
}

struct CValidCase
{
    const char* Line;
    ECommand Command;
    EFrontEnd FrontEnd;
    const char* Profile; // null: real USB
    bool AssumeYes;
    std::vector<std::string> Faults;
};

class ValidCommandLineTest : public testing::TestWithParam<CValidCase>
{
};

TEST_P(ValidCommandLineTest, ReadsTheOptions)
{
    const CValidCase& c = GetParam();
    std::string error;
    const auto args = Words(c.Line);
    const auto line = ParseCommandLine(args, error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->Command, c.Command);
    EXPECT_EQ(line->Options.FrontEnd, c.FrontEnd);
    EXPECT_EQ(line->Options.EmulationProfile.has_value(), c.Profile != nullptr);
    if (c.Profile != nullptr && line->Options.EmulationProfile)
    {
        EXPECT_EQ(*line->Options.EmulationProfile, c.Profile);
    }
    EXPECT_EQ(line->Options.AssumeYes, c.AssumeYes);
    EXPECT_EQ(line->Options.EmulatedFaults, c.Faults);
}

const CValidCase ValidCases[] = {
    {"", ECommand::Run, EFrontEnd::Window, nullptr, false, {}},
    {"--emulate", ECommand::Run, EFrontEnd::Window, "realistic", false, {}},
    {"--emulate=instant", ECommand::Run, EFrontEnd::Window, "instant", false, {}},
    {"--emulate=realistic --console", ECommand::Run, EFrontEnd::Console, "realistic", false, {}},
    {"--console --yes", ECommand::Run, EFrontEnd::Console, nullptr, true, {}},
    {"--emulate=instant --emulate", ECommand::Run, EFrontEnd::Window, "realistic", false, {}},
    {"--console --emulate=instant --yes --emulate-fault=stay-in-os --emulate-fault=refuse-erase",
     ECommand::Run,
     EFrontEnd::Console,
     "instant",
     true,
     {"stay-in-os", "refuse-erase"}},
    {"--emulate=instant --list", ECommand::Run, EFrontEnd::List, "instant", false, {}},
    {"--help", ECommand::Help, EFrontEnd::Window, nullptr, false, {}},
    {"-h", ECommand::Help, EFrontEnd::Window, nullptr, false, {}},
    {"--version", ECommand::Version, EFrontEnd::Window, nullptr, false, {}},
    // Help does not care whether the options it comes with would run together.
    {"--yes --help", ECommand::Help, EFrontEnd::Window, nullptr, true, {}},
};

INSTANTIATE_TEST_SUITE_P(Lines, ValidCommandLineTest, testing::ValuesIn(ValidCases));

struct CInvalidCase
{
    const char* Line;
    const char* Reason;
};

class InvalidCommandLineTest : public testing::TestWithParam<CInvalidCase>
{
};

TEST_P(InvalidCommandLineTest, IsRefusedWithItsReason)
{
    std::string error;
    const auto args = Words(GetParam().Line);
    EXPECT_FALSE(ParseCommandLine(args, error));
    EXPECT_EQ(error, GetParam().Reason);
}

const CInvalidCase InvalidCases[] = {
    {"--bogus", "unknown option '--bogus'"},
    {"-x --console", "unknown option '-x'"},
    {"update", "unexpected argument 'update'"},
    {"--emulate=slow", "unknown emulation profile 'slow' (instant or realistic)"},
    {"--emulate=", "unknown emulation profile '' (instant or realistic)"},
    {"--emulated", "unknown option '--emulated'"},
    {"--emulate --emulate-fault=melt", "unknown emulated fault 'melt'"},
    {"--emulate-fault=stay-in-os", "--emulate-fault needs --emulate"},
    {"--yes", "--yes needs --console"},
    {"--emulate --yes", "--yes needs --console"},
    {"--console=yes", "unknown option '--console=yes'"},
    {"--help --bogus", "unknown option '--bogus'"},
    {"--list --yes", "--yes needs --console"},
    {"--list --list-wait=", "--list-wait needs a number of milliseconds, not ''"},
    {"--list --list-wait=-5", "--list-wait needs a number of milliseconds, not '-5'"},
    {"--list --list-wait=2s", "--list-wait needs a number of milliseconds, not '2s'"},
};

INSTANTIATE_TEST_SUITE_P(Lines, InvalidCommandLineTest, testing::ValuesIn(InvalidCases));

TEST(CommandLineTextTest, UsageNamesEveryOptionAndEveryFault)
{
    const std::string usage = UsageText();
    for (const char* option : {"--emulate[=PROFILE]", "--console", "--yes", "--help", "--version",
                               "--emulate-fault", "--list", "--list-wait=MS"})
    {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    for (const CEmulatedFault& fault : EmulatedFaultTable())
    {
        EXPECT_NE(usage.find(std::string(fault.Name) + ": "), std::string::npos) << fault.Name;
    }
}

TEST(CommandLineTextTest, VersionNamesTheProgramItsVersionBuildAndTheCarriedOs)
{
    EXPECT_EQ(VersionText(CarriedContainer()),
              "frelk-os-update (Frelk Solen 3 OS Update) " FRELK_PROGRAM_VERSION
              ", build b245\nCarries OS v1.00, build 534 for the Frelk Solen 3\n");
    std::vector<std::uint8_t> broken(CarriedContainer().begin(), CarriedContainer().end());
    broken[100000] ^= 0x01;
    EXPECT_THAT(VersionText(broken), testing::EndsWith("\nCarries no valid OS image\n"));
    EXPECT_THAT(VersionText({}), testing::EndsWith("\nCarries no valid OS image\n"));
}

// A named fault changes the instrument's plan or arms a fault of the pipes below it.
TEST(EmulatedFaultsTest, EveryNamedFaultChangesThePlanAndIsFoundByItsName)
{
    const Frelk::Emulator::CFaultPlan nothing;
    for (const CEmulatedFault& fault : EmulatedFaultTable())
    {
        EXPECT_EQ(FindEmulatedFault(fault.Name), &fault);
        const Frelk::Emulator::CFaultPlan plan = EmulatedFaultPlan({fault.Name});
        const bool changed = plan.UnplugAtPhase != nothing.UnplugAtPhase ||
                             plan.FailEraseOfSector != nothing.FailEraseOfSector ||
                             plan.StatusFaults.size() != nothing.StatusFaults.size() ||
                             plan.StayInOsOnUpdateReboot || plan.VersionAfterRestart ||
                             plan.HeldByAnotherApplication || plan.StayAwayAfterRebootInto ||
                             EmulatedPipeFault({fault.Name}).has_value();
        EXPECT_TRUE(changed) << fault.Name;
    }
    EXPECT_EQ(FindEmulatedFault("melt"), nullptr);
}

TEST(EmulatedFaultsTest, SeveralFaultsAddUp)
{
    const auto plan = EmulatedFaultPlan({"unplug-during-transfer", "held-by-other-application"});
    EXPECT_EQ(plan.UnplugAtPhase, Frelk::Emulator::EPhase::TransferData);
    EXPECT_TRUE(plan.HeldByAnotherApplication);
}

} // namespace

TEST(CommandLineListTest, TheListingWaitIsReadInMillisecondsAndDefaultsToThreeSeconds)
{
    std::string error;
    const auto waited = ParseCommandLine(Words("--list --list-wait=250"), error);
    ASSERT_TRUE(waited) << error;
    EXPECT_EQ(waited->Options.ListWait, std::chrono::milliseconds(250));
    const auto plain = ParseCommandLine(Words("--list"), error);
    ASSERT_TRUE(plain) << error;
    EXPECT_EQ(plain->Options.ListWait, std::chrono::milliseconds(3000));
}
