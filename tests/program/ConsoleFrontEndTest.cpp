// The console front-end over the emulated bus, in process: the same working objects as the
// window, the texts as lines, the questions, Ctrl-C and the outcome.
#include "app/ConsoleFrontEnd.h"

#include "app/UserTexts.h"
#include "emulator/bus/EmulatedBus.h"
#include "resources/CarriedImage.h"
#include "tests/drivertools/StandInElevation.h"
#include "tests/program/ConsoleBed.h"
#include "tests/support-gui/GuiTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>

namespace
{

using namespace std::chrono_literals;
using Frelk::Emulator::CFaultPlan;
using Frelk::Emulator::CTimingProfile;
using ProgramTest::Concat;
using ProgramTest::ConnectPrompt;
using ProgramTest::CurrentOs;
using ProgramTest::Lines;
using ProgramTest::TextLines;
using ProgramTest::UpdateQuestion;
using ProgramTest::UpdateSteps;

// Erasing takes a while, so that a test can act while the update runs.
CTimingProfile SlowErase()
{
    CTimingProfile timing;
    // At 10 ms per sector, the update is still erasing when "Freeing space for update..." is
    // written, so a test has time to interrupt it.
    timing.SectorEraseTime = 10ms;
    return timing;
}

// Each test owns an emulated bus, and Start hands the bus's maker to the front-end. RunUntilLine
// gives up after 10 s and RunUntilFinished after 20 s.
class ConsoleFrontEndTest : public testing::Test, protected ProgramTest::CConsoleBed
{
protected:
    ConsoleFrontEndTest() : CConsoleBed(10s, 20s) {}
    // Bus is a member of this class, so it would outlive the base's FrontEnd; resetting FrontEnd
    // here makes the front-end go first, while the platform it got from Bus still exists.
    ~ConsoleFrontEndTest() override { FrontEnd.reset(); }

    // With no arguments the instrument has no faults and instant timing, so the tests do not wait
    // on the emulator.
    Frelk::Emulator::CEmulatedInstrument& AddInstrument(CFaultPlan faults = {},
                                                        CTimingProfile timing = CTimingProfile::Instant())
    {
        Frelk::Emulator::CInstrumentConfig config;
        config.Faults = std::move(faults);
        config.Timing = timing;
        return Bus.AddInstrument(config);
    }

    // Instruments and any typed-ahead Input must be in place before this call, because the
    // front-end starts here. The short default driver check delay lets the check run early.
    void Start(bool assumeYes, std::span<const std::uint8_t> image = CarriedContainer(),
               std::chrono::milliseconds driverCheckDelay = 10ms)
    {
        FrontEndSetup.WorkingObjects.PlatformMaker = Bus.Maker();
        FrontEndSetup.WorkingObjects.CarriedImage = image;
        FrontEndSetup.WorkingObjects.ReplyTimeout = 5s;
        FrontEndSetup.DriverCheckDelay = driverCheckDelay;
        StartFrontEnd(assumeYes);
    }

    Frelk::Emulator::Bus::CEmulatedBus Bus;
};

TEST_F(ConsoleFrontEndTest, AssumingYesItUpdatesTheInstrumentAndEndsWithUpdated)
{
    auto& instrument = AddInstrument();
    Start(true);

    ASSERT_TRUE(RunUntilFinished()) << Written.str();

    // Exactly one exit code is expected: the run must ask to exit once, with Updated.
    EXPECT_EQ(ExitCodes, std::vector<int>{CConsoleFrontEnd::Updated});
    EXPECT_EQ(WrittenLines(), Concat({{ConnectPrompt, CurrentOs}, UpdateSteps}));
    // The progress values are read back from the written text. A first value of 0 and a last value
    // of 100 show that the gauge covered the whole update.
    const std::vector<int> gauge = ProgramTest::GaugeValues(Written.str());
    ASSERT_FALSE(gauge.empty());
    EXPECT_EQ(gauge.front(), 0);
    EXPECT_EQ(gauge.back(), 100);
    // Observe reads the emulated instrument's state: it must have accepted the image and now
    // report OS version 100.
    EXPECT_TRUE(instrument.Observe().ImageAccepted);
    EXPECT_EQ(instrument.Observe().Os.Version, 100);
}

struct CAnswerCase
{
    const char* Name;
    std::vector<std::string> Lines;
    // When true, Input is marked as ended after Lines have been read.
    bool InputEnds;
    // When true, Input is filled only after the update question has been written and has waited.
    bool AnswerComesLater;
    int ExitCode;
    // The text expected after the question on the same line, because the output writes the answer
    // there itself.
    const char* Echo;
};

class UpdateQuestionTest : public ConsoleFrontEndTest, public testing::WithParamInterface<CAnswerCase>
{
};

TEST_P(UpdateQuestionTest, AsksOnceTheInstrumentIsReadAndFollowsTheAnswer)
{
    const CAnswerCase& c = GetParam();
    auto& instrument = AddInstrument();
    // Typed-ahead answers are already waiting when the front-end starts.
    if (!c.AnswerComesLater)
    {
        Input.Lines.assign(c.Lines.begin(), c.Lines.end());
        Input.Ended = c.InputEnds;
    }
    Start(false);
    if (c.AnswerComesLater)
    {
        // The written text ends with the question and no newline while the question waits for its
        // answer.
        ASSERT_TRUE(FrelkTest::PumpUntil([this] { return Written.str().ends_with(UpdateQuestion); }));
        // A further 50 ms of pumping shows that the front-end keeps waiting instead of taking a
        // missing answer as No.
        FrelkTest::PumpFor(50ms);
        EXPECT_TRUE(ExitCodes.empty()) << "it waits for the answer";
        Input.Lines.assign(c.Lines.begin(), c.Lines.end());
        Input.Ended = c.InputEnds;
        // Telling the front-end that input has arrived makes it read the newly scripted lines.
        FrontEnd->OnInputAvailable();
    }

    ASSERT_TRUE(RunUntilFinished()) << Written.str();

    EXPECT_EQ(ExitCodes, std::vector<int>{c.ExitCode});
    // For example, YesLater expects UpdateQuestion + "yes" as the third line. Only an Updated
    // outcome adds the update steps after it.
    const Lines asked = {ConnectPrompt, CurrentOs, UpdateQuestion + c.Echo};
    EXPECT_EQ(WrittenLines(), c.ExitCode == CConsoleFrontEnd::Updated ? Concat({asked, UpdateSteps}) : asked);
    EXPECT_EQ(instrument.Observe().ImageAccepted, c.ExitCode == CConsoleFrontEnd::Updated);
}

// Only "y" and "yes" count as Yes. An empty line, any other word, and the end of the input,
// whether typed ahead or given later, all end with NotUpdated.
const CAnswerCase AnswerCases[] = {
    {"YesTypedAhead", {"y"}, false, false, CConsoleFrontEnd::Updated, "y"},
    {"YesLater", {"yes"}, false, true, CConsoleFrontEnd::Updated, "yes"},
    {"NoLater", {"n"}, false, true, CConsoleFrontEnd::NotUpdated, "n"},
    {"EmptyLineIsNo", {""}, false, false, CConsoleFrontEnd::NotUpdated, ""},
    {"OtherWordIsNo", {"update"}, false, false, CConsoleFrontEnd::NotUpdated, "update"},
    {"EndOfInputIsNo", {}, true, false, CConsoleFrontEnd::NotUpdated, ""},
    {"EndOfInputLaterIsNo", {}, true, true, CConsoleFrontEnd::NotUpdated, ""},
};

// The case's Name becomes the test's name, so each Name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Answers, UpdateQuestionTest, testing::ValuesIn(AnswerCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct CFailureCase
{
    const char* Name;
    // Changes the instrument's fault plan so that the update fails at a given point.
    std::function<void(CFaultPlan&)> Fault;
    // The expected final line of the output: the report of the engine that stopped.
    std::string LastLine;
};

class UpdateFailureTest : public ConsoleFrontEndTest, public testing::WithParamInterface<CFailureCase>
{
};

TEST_P(UpdateFailureTest, EndsWithNotUpdatedAfterTheEnginesReport)
{
    CFaultPlan faults;
    GetParam().Fault(faults);
    AddInstrument(faults);
    Start(true);

    ASSERT_TRUE(RunUntilFinished()) << Written.str();
    // Pumping 100 ms after the exit shows that no second exit code and no later line follow the
    // report.
    FrelkTest::PumpFor(100ms);

    EXPECT_EQ(ExitCodes, std::vector<int>{CConsoleFrontEnd::NotUpdated});
    ASSERT_FALSE(WrittenLines().empty());
    EXPECT_EQ(WrittenLines().back(), GetParam().LastLine);
}

const CFailureCase FailureCases[] = {
    {"LostDuringTransfer", [](CFaultPlan& f) { f.UnplugAtPhase = Frelk::Emulator::EPhase::TransferData; },
     "ERROR: Lost contact with instrument. Plug the Frelk Solen 3 in again to retry."},
    // Worded without "ERROR: ": the engine having stopped is what counts.
    {"EraseRefused", [](CFaultPlan& f) { f.FailEraseOfSector = 3; },
     "Erase sector 3 failed. Unplug the Frelk Solen 3 and plug it in again to retry."},
    {"OldVersionAfterRestart",
     [](CFaultPlan& f) {
         // The instrument comes back from its restart with this version, which then appears in the
         // final message as "version 98, build 500".
         f.VersionAfterRestart = Frelk::Emulator::CFirmwareVersion{98, 500};
     },
     "ERROR: Update seems to have failed. Frelk Solen 3 has version 98, build 500. Unplug the Frelk Solen 3 "
     "and plug it in again to retry."},
    {"StaysInOs", [](CFaultPlan& f) { f.StayInOsOnUpdateReboot = true; },
     "ERROR: Synth is still not in update mode after reboot. Unplug the Frelk Solen 3 and plug it in again "
     "to retry."},
};

INSTANTIATE_TEST_SUITE_P(Faults, UpdateFailureTest, testing::ValuesIn(FailureCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ConsoleFrontEndTest, WithoutTheCarriedContainerItSaysSoAndEndsWithoutTouchingTheInstrument)
{
    auto& instrument = AddInstrument();
    // An empty image means that no container is carried.
    Start(true, {});

    ASSERT_TRUE(RunUntilFinished());

    EXPECT_EQ(ExitCodes, std::vector<int>{CConsoleFrontEnd::NotUpdated});
    EXPECT_EQ(WrittenLines(), (Lines{ResourceNotFoundText, NoResourceText}));
    EXPECT_FALSE(instrument.Observe().ImageAccepted);
}

TEST_F(ConsoleFrontEndTest, AContainerThatDoesNotValidateShowsItsReasonFirst)
{
    const auto carried = CarriedContainer();
    // Half of the container's bytes is enough to fail validation, and the reason is written before
    // the no-resource text.
    const std::vector<std::uint8_t> truncated(carried.begin(), carried.begin() + carried.size() / 2);
    Start(true, truncated);

    ASSERT_TRUE(RunUntilFinished());

    EXPECT_EQ(ExitCodes, std::vector<int>{CConsoleFrontEnd::NotUpdated});
    EXPECT_EQ(WrittenLines(), (Lines{"ERROR: Resource CAB-file does not validate.",
                                     "ERROR: Resource CAB-file does note validate.", NoResourceText}));
}

TEST_F(ConsoleFrontEndTest, CtrlCWhileWaitingForTheInstrumentQuitsAtOnce)
{
    Start(true);
    ASSERT_TRUE(RunUntilLine(ConnectPrompt));

    // The exit code is checked without pumping: an interrupt while waiting for an instrument ends
    // the run at once.
    FrontEnd->OnInterrupt();

    EXPECT_EQ(ExitCodes, std::vector<int>{CConsoleFrontEnd::Interrupted});
    EXPECT_EQ(WrittenLines(), Lines{ConnectPrompt});
}

TEST_F(ConsoleFrontEndTest, CtrlCWhileTheUpdateQuestionWaitsQuitsAtOnce)
{
    AddInstrument();
    Start(false);
    ASSERT_TRUE(FrelkTest::PumpUntil([this] { return Written.str().ends_with(UpdateQuestion); }));

    FrontEnd->OnInterrupt();

    EXPECT_EQ(ExitCodes, std::vector<int>{CConsoleFrontEnd::Interrupted});
    // The waiting question gets its newline before the run ends, and nothing is written after it.
    EXPECT_TRUE(Written.str().ends_with(UpdateQuestion + "\n"));
}

struct CInterruptCase
{
    const char* Name;
    std::vector<std::string> Answers; // after the first Ctrl-C
    // When true, a second OnInterrupt follows while the busy question waits, and no answer is
    // given.
    bool SecondInterrupt;
    int ExitCode;
};

class InterruptDuringUpdateTest : public ConsoleFrontEndTest,
                                  public testing::WithParamInterface<CInterruptCase>
{
};

TEST_P(InterruptDuringUpdateTest, AsksTheBusyQuestionFirst)
{
    const CInterruptCase& c = GetParam();
    // Slow erasing keeps the update running long enough to be interrupted during the erase.
    auto& instrument = AddInstrument({}, SlowErase());
    Start(true);
    ASSERT_TRUE(RunUntilLine("Freeing space for update..."));

    FrontEnd->OnInterrupt();
    // The interrupt asks the busy question at once and does not end the run.
    EXPECT_TRUE(Written.str().ends_with(std::string(BusyQuestionText) + " [y/N] "));
    EXPECT_TRUE(ExitCodes.empty());
    FrelkTest::PumpFor(30ms);
    // Output written during the 30 ms wait would appear after the question, so the question still
    // being last shows that nothing was written into it.
    EXPECT_TRUE(Written.str().ends_with(std::string(BusyQuestionText) + " [y/N] ")) << "nothing runs into it";
    Input.Lines.assign(c.Answers.begin(), c.Answers.end());
    FrontEnd->OnInputAvailable();
    if (c.SecondInterrupt)
    {
        FrontEnd->OnInterrupt();
    }

    ASSERT_TRUE(RunUntilFinished()) << Written.str();
    EXPECT_EQ(ExitCodes, std::vector<int>{c.ExitCode});
    EXPECT_EQ(instrument.Observe().ImageAccepted, c.ExitCode == CConsoleFrontEnd::Updated);
    if (c.ExitCode == CConsoleFrontEnd::Updated)
    {
        EXPECT_EQ(WrittenLines().back(), "Update completed successfully.");
    }
}

// Answering No lets the update finish with Updated. Answering Yes, or pressing Ctrl-C a second
// time, ends the run with Interrupted and the image not accepted.
const CInterruptCase InterruptCases[] = {
    {"AnsweredNoTheUpdateGoesOn", {"n"}, false, CConsoleFrontEnd::Updated},
    {"AnsweredYes", {"y"}, false, CConsoleFrontEnd::Interrupted},
    {"SecondCtrlC", {}, true, CConsoleFrontEnd::Interrupted},
};

INSTANTIATE_TEST_SUITE_P(Cases, InterruptDuringUpdateTest, testing::ValuesIn(InterruptCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Asked interactively the user may free the instrument; told to assume yes nobody will.
class ConsoleInUseTest : public ConsoleFrontEndTest, public testing::WithParamInterface<bool>
{
};

TEST_P(ConsoleInUseTest, TheAccessDeniedMessageIsLinesAndSaysWhatToDo)
{
    // With assumeYes the run ends with NotUpdated. Asked interactively, it keeps waiting with no
    // exit code, since the user may still close the other application.
    const bool assumeYes = GetParam();
    CFaultPlan faults;
    faults.HeldByAnotherApplication = true;
    AddInstrument(faults);
    Start(assumeYes);

    const std::string last =
        assumeYes
            ? "ERROR: The Frelk Solen 3 is in use by another application. Close that application, then run "
              "frelk-os-update again."
            : "Close the other application, then unplug the Frelk Solen 3 and plug it in again; or press "
              "Ctrl-C to quit.";
    ASSERT_TRUE(RunUntilLine(last));

    EXPECT_EQ(WrittenLines()[0], ConnectPrompt);
    // The caption, the message and the advice each end with a newline and are the last things
    // written.
    EXPECT_TRUE(Written.str().ends_with(AccessDeniedCaption().utf8_string() + "\n" +
                                        AccessDeniedMessage().utf8_string() + "\n" + last + "\n"))
        << Written.str();
    EXPECT_EQ(ExitCodes, assumeYes ? std::vector<int>{CConsoleFrontEnd::NotUpdated} : std::vector<int>{});
}

// testing::Bool runs the case with assumeYes false, then with assumeYes true.
INSTANTIATE_TEST_SUITE_P(AssumeYes, ConsoleInUseTest, testing::Bool());

// The driver check runs on the console too; the update waits for it, since a driver installation
// rebuilds the working objects.
class ConsoleDriverCheckTest : public ConsoleFrontEndTest, public testing::WithParamInterface<bool>
{
};

TEST_P(ConsoleDriverCheckTest, TheUpdateWaitsForTheDriverQuestion)
{
    const bool install = GetParam();
    const DriverToolsTest::CScratchDirectory scratch;
    const DriverToolsTest::CStandInElevation elevation(scratch, 0);
    auto& instrument = AddInstrument();
    // This single line answers the driver question; with assumeYes, the update question is never
    // asked.
    Input.Lines = {install ? "y" : "n"};
    FrontEndSetup.DriverCheck = DriverTools::CSystemDriverCheckSettings{
        {scratch.Path() / "rules"}, elevation.Command(), ToolkitPoster()};
    // Long enough for the census to be done before the check.
    Start(true, CarriedContainer(), 800ms);

    ASSERT_TRUE(RunUntilFinished()) << Written.str();

    EXPECT_EQ(ExitCodes, std::vector<int>{CConsoleFrontEnd::Updated});
    // Installing starts the elevated command exactly once, and declining starts it not at all.
    EXPECT_EQ(elevation.Calls().size(), install ? 1u : 0u);
    const Lines lines = WrittenLines();
    const auto question =
        std::find_if(lines.begin(), lines.end(),
                     [](const std::string& line)
                     { return line.starts_with("Do you want to start the installation now?"); });
    ASSERT_NE(question, lines.end()) << Written.str();
    // The driver question must come after the current OS line and before the first update step.
    EXPECT_LT(std::find(lines.begin(), lines.end(), CurrentOs), question)
        << "the check came too early to tell";
    EXPECT_LT(question, std::find(lines.begin(), lines.end(), UpdateSteps[0]))
        << "the update began before the driver question";
    // An installation rebuilds the working objects, so the connect prompt appears a second time:
    // two prompts with an installation, one without.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ConnectPrompt), install ? 2 : 1);
    EXPECT_TRUE(instrument.Observe().ImageAccepted);
}

// The names become Install and DoNotInstall instead of the default index suffixes.
INSTANTIATE_TEST_SUITE_P(Answers, ConsoleDriverCheckTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "Install" : "DoNotInstall"; });

} // namespace
