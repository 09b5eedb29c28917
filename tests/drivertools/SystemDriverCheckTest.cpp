// The Linux driver check as the main window holds it: fixture rules directories, a stand-in for
// pkexec, and its diagnostics on standard output.
#include "external/drivertools/linux/SystemDriverCheck.h"

#include "external/drivertools/include/CarriedPackage.h"
#include "tests/drivertools/DriverToolsTestSupport.h"
#include "tests/drivertools/StandInElevation.h"

#include <gtest/gtest.h>

namespace
{

using DriverToolsTest::CRecordingWorkingObjects;
using DriverToolsTest::CScriptedPrompt;
using DriverToolsTest::Journal;

TEST(SystemDriverCheckTest, WithoutTheRuleItInstallsThroughTheElevationCommandAndWritesToStandardOutput)
{
    const DriverToolsTest::CScratchDirectory scratch;
    const DriverToolsTest::CStandInElevation elevation(scratch, 126);
    Journal journal;
    CScriptedPrompt prompt(journal, true);
    CRecordingWorkingObjects objects(journal);
    DriverTools::CSystemDriverCheck check(
        prompt, objects, {{scratch.Path() / "etc", scratch.Path() / "lib"}, elevation.Command()});

    testing::internal::CaptureStdout();
    check.OnDriverCheckTimer();
    const std::string output = testing::internal::GetCapturedStdout();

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
    EXPECT_EQ(output, "Installed version of " + std::string(DriverTools::CarriedRulesFileName()) +
                          ": 01-01-1900, Packaged version: " + packagedDate +
                          "\nDriver installer ended with exit code 126\n");
}

} // namespace
