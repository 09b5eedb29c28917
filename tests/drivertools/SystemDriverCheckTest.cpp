// The Linux driver check as the main window holds it: fixture rules directories, a stand-in for
// pkexec, and its diagnostics in the program's log.
#include "external/drivertools/linux/SystemDriverCheck.h"

#include "external/drivertools/include/CarriedPackage.h"
#include "external/log/DiagnosticLog.h"
#include "tests/drivertools/DriverToolsTestSupport.h"
#include "tests/drivertools/StandInElevation.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace
{

using DriverToolsTest::CRecordingWorkingObjects;
using DriverToolsTest::CScriptedPrompt;
using DriverToolsTest::Journal;

TEST(SystemDriverCheckTest, WithoutTheRuleItInstallsThroughTheElevationCommandAndWritesToTheLog)
{
    const DriverToolsTest::CScratchDirectory scratch;
    const DriverToolsTest::CStandInElevation elevation(scratch, 126);
    Journal journal;
    CScriptedPrompt prompt(journal, true);
    CRecordingWorkingObjects objects(journal);
    DriverToolsTest::CPostedTasks tasks;
    DriverTools::CSystemDriverCheck check(
        prompt, objects,
        {{scratch.Path() / "etc", scratch.Path() / "lib"}, elevation.Command(), tasks.Poster()});

    auto& log = Frelk::Log::ProgramLog();
    ASSERT_TRUE(log.Open(scratch.Path() / "log"));
    // Standard output is captured so the test can show that diagnostics reach only the log.
    testing::internal::CaptureStdout();
    check.OnDriverCheckTimer();
    // Posted tasks are run until the check reports that it is no longer installing; false means
    // that never happened.
    EXPECT_TRUE(tasks.RunUntil([&] { return !check.IsInstalling(); }));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "diagnostics reached the user's screen";
    const std::string logPath = log.Path().string();
    // The log is switched away from the scratch file before that file is read.
    log.Open({});
    std::ostringstream output;
    output << std::ifstream(logPath).rdbuf();

    // The answer is asked for, the working objects are closed and destroyed, the failure is
    // reported and new objects are created, in that order.
    EXPECT_EQ(journal,
              (Journal{"ask", "close", "destroy",
                       "report ERROR: The udev rule was not installed: the request for administrator "
                       "rights was cancelled or refused.",
                       "create"}));
    ASSERT_EQ(elevation.Calls().size(), 1u);
    EXPECT_EQ(std::filesystem::path(elevation.Calls()[0].Arguments.back()).filename(),
              DriverTools::InstallerName(Frelk::Settings::PackagedDriverVersion) + ".sh");
    DriverToolsTest::CRecordedDiagnostics ignored;
    const std::string packagedDate = DriverTools::FormatDriverDate(
        *DriverTools::ParseDriverDate(Frelk::Settings::PackagedDriverDate, ignored));
    const std::string text = output.str();
    // With no rule installed, the installed version appears as 01-01-1900 beside the packaged
    // date. The packaged date is formatted through the same parse and format functions.
    EXPECT_NE(text.find("Z Installed version of " + std::string(DriverTools::CarriedRulesFileName()) +
                        ": 01-01-1900, Packaged version: " + packagedDate + "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Z Driver installer ended with exit code 126\n"), std::string::npos) << text;
}

} // namespace
