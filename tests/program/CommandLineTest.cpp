/*
 * Checks ParseCommandLine on lines split into words. Valid lines must give the expected command,
 * front end, emulation profile, --yes setting and emulated faults, and invalid lines must fail
 * with an exact error text. Value options must read the same after '=' or as the next argument,
 * within their ranges. The usage and version texts and the emulated fault table are checked too.
 * The defaults the tests rely on are the window front end, no emulation, a listing wait of 3000 ms
 * and an instrument wait of 120 s.
 */
#include "app/CommandLine.h"

#include "app/EmulatedFaults.h"
#include "resources/CarriedImage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>

namespace
{

// Splits on whitespace only, so an empty line gives no arguments and '--list-wait= 5' becomes the
// two words '--list-wait=' and '5'.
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
    // Expected in the order the options name them.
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
    // error is printed with a failed assertion, so a refused valid line shows its reason.
    const auto line = ParseCommandLine(args, error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->Command, c.Command);
    EXPECT_EQ(line->Options.FrontEnd, c.FrontEnd);
    // Presence and value of the profile are checked apart, so a missing profile fails once and is
    // never dereferenced.
    EXPECT_EQ(line->Options.EmulationProfile.has_value(), c.Profile != nullptr);
    if (c.Profile != nullptr && line->Options.EmulationProfile)
    {
        EXPECT_EQ(*line->Options.EmulationProfile, c.Profile);
    }
    EXPECT_EQ(line->Options.AssumeYes, c.AssumeYes);
    EXPECT_EQ(line->Options.EmulatedFaults, c.Faults);
}

// A bare --emulate means realistic, the last --emulate wins over an earlier one, and --list
// selects the listing front end.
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
    // The exact message text is part of the behaviour checked.
    EXPECT_EQ(error, GetParam().Reason);
}

// Near spellings such as --emulated, and flags given a value such as --console=yes, are unknown
// options. A bare word or /help is an unexpected argument. --yes, --wait, --force, --list-wait,
// --emulate-os and --emulate-fault are refused without the option they refine, and --help does not
// excuse an unknown option. --emulate-os refuses three decimals, a version above 655.34, a build
// above 65534, an empty build, a missing integer part and a trailing point.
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
    {"--list --list-wait=", "--list-wait needs a number of milliseconds from 0 to 3600000, not ''"},
    {"--list --list-wait=-5", "--list-wait needs a number of milliseconds from 0 to 3600000, not '-5'"},
    {"--list --list-wait=2s", "--list-wait needs a number of milliseconds from 0 to 3600000, not '2s'"},
    {"--list --list-wait=3600001",
     "--list-wait needs a number of milliseconds from 0 to 3600000, not '3600001'"},
    // Past 32 bits: refused, not wrapped to a small wait.
    {"--list --list-wait=4294967296", "--list-wait needs a number of milliseconds from 0 to 3600000, not "
                                      "'4294967296'"},
    {"--list --list-wait= 5", "--list-wait needs a number of milliseconds from 0 to 3600000, not ''"},
    {"--list --list-wait=+5", "--list-wait needs a number of milliseconds from 0 to 3600000, not '+5'"},
    {"--list --list-wait", "--list-wait needs a value: --list-wait=VALUE or --list-wait VALUE"},
    {"--list-wait=100", "--list-wait needs --list"},
    {"--console --wait=0", "--wait needs a number of seconds from 1 to 86400, not '0'"},
    {"--console --wait 86401", "--wait needs a number of seconds from 1 to 86400, not '86401'"},
    {"--console --wait=1.5", "--wait needs a number of seconds from 1 to 86400, not '1.5'"},
    {"--wait=10", "--wait needs --console"},
    {"--list --wait=10", "--wait needs --console"},
    {"--force", "--force needs --console"},
    {"--emulate --force", "--force needs --console"},
    {"--emulate-os=1.00", "--emulate-os needs --emulate"},
    {"--emulate --emulate-os=1.000",
     "--emulate-os needs VERSION[/BUILD] such as 1.00 or 0.98/500 (up to 655.34/65534), not '1.000'"},
    {"--emulate --emulate-os=655.35",
     "--emulate-os needs VERSION[/BUILD] such as 1.00 or 0.98/500 (up to 655.34/65534), not '655.35'"},
    {"--emulate --emulate-os=1.00/65535",
     "--emulate-os needs VERSION[/BUILD] such as 1.00 or 0.98/500 (up to 655.34/65534), not '1.00/65535'"},
    {"--emulate --emulate-os=1.00/",
     "--emulate-os needs VERSION[/BUILD] such as 1.00 or 0.98/500 (up to 655.34/65534), not '1.00/'"},
    {"--emulate --emulate-os=.5",
     "--emulate-os needs VERSION[/BUILD] such as 1.00 or 0.98/500 (up to 655.34/65534), not '.5'"},
    {"--emulate --emulate-os=1.",
     "--emulate-os needs VERSION[/BUILD] such as 1.00 or 0.98/500 (up to 655.34/65534), not '1.'"},
    {"--emulate --emulate-fault",
     "--emulate-fault needs a value: --emulate-fault=VALUE or --emulate-fault VALUE"},
    {"--verbose=1", "unknown option '--verbose=1'"},
    {"/help", "unexpected argument '/help'"},
};

INSTANTIATE_TEST_SUITE_P(Lines, InvalidCommandLineTest, testing::ValuesIn(InvalidCases));

// Each option must appear verbatim, and each fault must have a line of its own: two spaces, its
// name, a colon and its description.
TEST(CommandLineTextTest, UsageNamesEveryOptionAndEveryFaultOnALineOfItsOwn)
{
    const std::string usage = UsageText();
    for (const char* option :
         {"--emulate[=PROFILE]", "--console", "--yes", "--force", "--wait=SECONDS", "--help", "--version",
          "--emulate-fault=NAME", "--emulate-os=VERSION[/BUILD]", "--list", "--list-wait=MS"})
    {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    for (const CEmulatedFault& fault : EmulatedFaultTable())
    {
        EXPECT_NE(usage.find("\n  " + std::string(fault.Name) + ": " + fault.Description + "\n"),
                  std::string::npos)
            << fault.Name;
    }
}

TEST(CommandLineTextTest, UsageFitsEightyColumnsAndPutsTheEverydayOptionsBeforeTheTestAids)
{
    const std::string usage = UsageText();
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);)
    {
        // No line may be longer than 80 characters.
        EXPECT_LE(line.size(), 80u) << line;
    }
    const std::size_t console = usage.find("  --console");
    const std::size_t emulate = usage.find("  --emulate[=PROFILE]");
    ASSERT_NE(console, std::string::npos);
    ASSERT_NE(emulate, std::string::npos);
    EXPECT_LT(console, emulate);
    // find returns npos, the largest value, when the text is missing, so these two checks also
    // require --verbose and --list-wait to be present.
    EXPECT_LT(usage.find("--verbose"), emulate);
    EXPECT_LT(usage.find("--list-wait"), emulate);
}

TEST(CommandLineTextTest, VersionNamesTheProgramItsVersionBuildAndTheCarriedOs)
{
    // FRELK_PROGRAM_VERSION is a string literal joined to the literals around it.
    EXPECT_EQ(VersionText(CarriedContainer()),
              "frelk-os-update (Frelk Solen 3 OS Update) " FRELK_PROGRAM_VERSION
              ", build b245\nCarries OS v1.00, build 534 for the Frelk Solen 3\n");
    std::vector<std::uint8_t> broken(CarriedContainer().begin(), CarriedContainer().end());
    // Flipping one bit 100000 bytes into the carried image, which must be longer than that, makes
    // it invalid; an empty image gives the same last line.
    broken[100000] ^= 0x01;
    EXPECT_THAT(VersionText(broken), testing::EndsWith("\nCarries no valid OS image\n"));
    EXPECT_THAT(VersionText({}), testing::EndsWith("\nCarries no valid OS image\n"));
}

// A named fault changes the instrument's plan or arms a fault of the pipes below it.
TEST(EmulatedFaultsTest, EveryNamedFaultChangesThePlanAndIsFoundByItsName)
{
    // A default plan is the baseline each named fault is compared with.
    const Frelk::Emulator::CFaultPlan nothing;
    for (const CEmulatedFault& fault : EmulatedFaultTable())
    {
        // The lookup returns the address of the table entry itself.
        EXPECT_EQ(FindEmulatedFault(fault.Name), &fault);
        const Frelk::Emulator::CFaultPlan plan = EmulatedFaultPlan({fault.Name});
        // StatusFaults are compared by count only, and a fault may leave the plan unchanged if it
        // arms a pipe fault instead.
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
    // Faults add up: one sets the unplug phase and the other sets HeldByAnotherApplication, and
    // neither undoes the other.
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
    // Without --list-wait the listing waits 3000 ms.
    EXPECT_EQ(plain->Options.ListWait, std::chrono::milliseconds(3000));
}

namespace
{

struct CValueCase
{
    const char* Line;
    std::chrono::milliseconds ListWait;
    std::chrono::seconds InstrumentWait;
    // Version in hundredths, then the build if one is given.
    std::optional<CEmulatedOs> EmulatedOs;
    std::vector<std::string> Faults;
};

class CommandLineValueTest : public testing::TestWithParam<CValueCase>
{
};

// A value follows '=' or comes as the next argument, and reads the same either way.
TEST_P(CommandLineValueTest, ReadsTheValueInEitherForm)
{
    const CValueCase& c = GetParam();
    std::string error;
    const auto line = ParseCommandLine(Words(c.Line), error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->Options.ListWait, c.ListWait);
    EXPECT_EQ(line->Options.InstrumentWait, c.InstrumentWait);
    EXPECT_EQ(line->Options.EmulatedOs, c.EmulatedOs);
    EXPECT_EQ(line->Options.EmulatedFaults, c.Faults);
}

using std::chrono::milliseconds;
using std::chrono::seconds;

// Leading zeros are read as decimal (007 is 7) and a v prefix is accepted. A version without
// decimals or with one decimal is scaled to hundredths (2 is 200, 1.5 is 150), and 655.34/65534 is
// the largest pair accepted. Repeated --emulate-fault values keep their order across both forms.
const CValueCase ValueCases[] = {
    {"--list --list-wait 5000", milliseconds(5000), seconds(120), std::nullopt, {}},
    {"--list --list-wait=0", milliseconds(0), seconds(120), std::nullopt, {}},
    {"--list --list-wait 3600000", milliseconds(3600000), seconds(120), std::nullopt, {}},
    {"--list --list-wait 007", milliseconds(7), seconds(120), std::nullopt, {}},
    {"--console --wait 1", milliseconds(3000), seconds(1), std::nullopt, {}},
    {"--console --wait=86400", milliseconds(3000), seconds(86400), std::nullopt, {}},
    {"--emulate --emulate-os=1.00", milliseconds(3000), seconds(120), CEmulatedOs{100, std::nullopt}, {}},
    {"--emulate --emulate-os 0.98/500", milliseconds(3000), seconds(120), CEmulatedOs{98, 500}, {}},
    {"--emulate --emulate-os=v1.01/7", milliseconds(3000), seconds(120), CEmulatedOs{101, 7}, {}},
    {"--emulate --emulate-os=2", milliseconds(3000), seconds(120), CEmulatedOs{200, std::nullopt}, {}},
    {"--emulate --emulate-os=1.5", milliseconds(3000), seconds(120), CEmulatedOs{150, std::nullopt}, {}},
    {"--emulate --emulate-os=655.34/65534", milliseconds(3000), seconds(120), CEmulatedOs{65534, 65534}, {}},
    {"--emulate --emulate-fault refuse-erase --emulate-fault=stay-in-os",
     milliseconds(3000),
     seconds(120),
     std::nullopt,
     {"refuse-erase", "stay-in-os"}},
};

INSTANTIATE_TEST_SUITE_P(Lines, CommandLineValueTest, testing::ValuesIn(ValueCases));

} // namespace

TEST(CommandLineTest, TheNextArgumentTakenAsAValueIsNotReadAsAnOption)
{
    std::string error;
    // The next argument is taken as the value even when it looks like an option, so --verbose
    // becomes a refused wait value.
    EXPECT_FALSE(ParseCommandLine(Words("--list --list-wait --verbose"), error));
    EXPECT_EQ(error, "--list-wait needs a number of milliseconds from 0 to 3600000, not '--verbose'");
    // The optional profile is only ever read after '=': "instant" here is an argument of its own.
    EXPECT_FALSE(ParseCommandLine(Words("--emulate instant"), error));
    EXPECT_EQ(error, "unexpected argument 'instant'");
}

TEST(CommandLineTest, TheWindowsHelpAskIsHelp)
{
    std::string error;
    // The /? spelling is accepted as help, while /help is refused as an unexpected argument.
    const auto line = ParseCommandLine(Words("/?"), error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->Command, ECommand::Help);
}

TEST(CommandLineTest, ForceAndWaitGoWithTheConsole)
{
    std::string error;
    const auto line = ParseCommandLine(Words("--console --yes --force --wait=30"), error);
    ASSERT_TRUE(line) << error;
    EXPECT_TRUE(line->Options.Force);
    EXPECT_EQ(line->Options.InstrumentWait, std::chrono::seconds(30));
    const auto plain = ParseCommandLine(Words("--console"), error);
    ASSERT_TRUE(plain) << error;
    EXPECT_FALSE(plain->Options.Force);
    // Without --force and --wait a console run keeps Force off and waits 120 s.
    EXPECT_EQ(plain->Options.InstrumentWait, std::chrono::seconds(120));
}
