// The start-up driver check: when it asks, what Yes and No lead to and in which order, and that
// it runs once per program run.
#include "external/drivertools/include/DriverCheck.h"

#include "external/drivertools/include/CarriedPackage.h"
#include "external/drivertools/linux/UdevRulesStore.h"
#include "tests/drivertools/DriverToolsTestSupport.h"

#include <gtest/gtest.h>

namespace
{

using DriverToolsTest::CRecordingWorkingObjects;
using DriverToolsTest::CScriptedPrompt;
using DriverToolsTest::Journal;

// Tells the installer's outcome at once, or, when held, once the test ends it.
class CRecordingInstaller final : public DriverTools::IInstallerRunner
{
public:
    // failure is what the Done callback receives: nullopt for success, otherwise the failure text;
    // held keeps the callback until the test calls End.
    CRecordingInstaller(Journal& journal, std::optional<std::string> failure, bool held = false)
        : m_journal(journal), m_failure(std::move(failure)), m_held(held)
    {
    }

    // Writes "install <version>" to the journal before keeping done, so the journal shows the
    // installer starting even while it is held.
    void RunDriverInstaller(std::string_view version, Done done) override
    {
        m_journal.push_back("install " + std::string(version));
        m_done = std::move(done);
        if (!m_held)
        {
            End();
        }
    }

    // std::exchange empties m_done before the call, so one run's callback is called at most once.
    void End() { std::exchange(m_done, nullptr)(m_failure); }

private:
    Journal& m_journal;
    std::optional<std::string> m_failure;
    const bool m_held;
    Done m_done;
};

// Which rules folder the check finds: none installed, the carried rules file in place, or a
// rules.d that cannot be listed.
enum class EInstalled
{
    Nothing,
    CarriedPackage,
    Unlistable,
};

class DriverCheckTest : public testing::Test
{
protected:
    // Each call builds a fresh store, version check, prompt, installer, working objects and check
    // over the shared scratch folder and journal, fires the timer timerEvents times and copies the
    // prompt's messages; the journal is never cleared here, so a second call in one test appends
    // to it.
    void Run(EInstalled installed, bool answer, int timerEvents = 1,
             std::optional<std::string> installFailure = std::nullopt)
    {
        if (installed == EInstalled::CarriedPackage)
        {
            m_scratch.Write(std::filesystem::path("rules.d") / DriverTools::CarriedRulesFileName(),
                            DriverTools::CarriedRulesText());
        }
        if (installed == EInstalled::Unlistable)
        {
            // The link's relative target "rules.d" resolves to the link itself, so listing the
            // rules folder fails.
            std::filesystem::create_directory_symlink("rules.d", m_scratch.Path() / "rules.d");
        }
        DriverTools::CUdevRulesStore store({m_scratch.Path() / "rules.d"}, m_reader, m_diagnostics);
        DriverTools::CDriverVersionCheck versionCheck(
            store, m_diagnostics,
            {std::string(DriverTools::CarriedRulesFileName()), DriverTools::DriverInterfaceGuid()});
        CScriptedPrompt prompt(m_journal, answer);
        CRecordingInstaller installer(m_journal, std::move(installFailure));
        CRecordingWorkingObjects objects(m_journal);
        // The packaged date and version; "4.08" is what reaches the installer, as "install 4.08"
        // in the journal shows.
        DriverTools::CDriverCheck check(versionCheck, prompt, installer, objects, {"09/03/2024", "4.08"});
        for (int i = 0; i < timerEvents; ++i)
        {
            check.OnDriverCheckTimer();
        }
        m_messages = prompt.Messages;
    }

    DriverToolsTest::CScratchDirectory m_scratch;
    DriverToolsTest::CRecordedDiagnostics m_diagnostics;
    DriverTools::CTextFileReader m_reader;
    Journal m_journal;
    std::vector<std::string> m_messages;
};

TEST_F(DriverCheckTest, YesTearsDownInstallsAndRebuildsInThatOrder)
{
    Run(EInstalled::Nothing, true);

    // Ask first, then close and destroy, install, and create only after the installer has
    // reported.
    EXPECT_EQ(m_journal, (Journal{"ask", "close", "destroy", "install 4.08", "create"}));
    EXPECT_EQ(m_messages,
              std::vector<std::string>{"It is recommended that you install the latest version of the "
                                       "Ostrel USB Driver.\n\nDo you want to start the installation "
                                       "now?"});
}

TEST_F(DriverCheckTest, NoChangesNothing)
{
    Run(EInstalled::Nothing, false);

    EXPECT_EQ(m_journal, Journal{"ask"});
}

TEST_F(DriverCheckTest, AsksOncePerRunWhateverTheAnswer)
{
    // Three timer events with No still ask only once.
    Run(EInstalled::Nothing, false, 3);
    EXPECT_EQ(m_journal, Journal{"ask"});

    // Run appends to the journal, so it is cleared; the second Run builds a new check, which asks
    // again.
    m_journal.clear();
    Run(EInstalled::Nothing, true, 3);
    EXPECT_EQ(m_journal, (Journal{"ask", "close", "destroy", "install 4.08", "create"}));
}

TEST_F(DriverCheckTest, AnUpToDatePackageIsNotMentioned)
{
    // With the carried rules file already in place nothing is asked, yet the diagnostics still
    // record the packaged version.
    Run(EInstalled::CarriedPackage, true);

    EXPECT_TRUE(m_journal.empty());
    EXPECT_TRUE(m_diagnostics.Contains("Packaged version: 03-09-2024")) << m_diagnostics.All();
}

TEST_F(DriverCheckTest, AFailedInstallationIsReportedBeforeTheObjectsAreRebuilt)
{
    Run(EInstalled::Nothing, true, 1, "ERROR: The udev rule was not installed: refused.\nBy hand: ...");

    // The failure is reported between the installer's end and the rebuilding of the objects.
    EXPECT_EQ(m_journal, (Journal{"ask", "close", "destroy", "install 4.08",
                                  "report ERROR: The udev rule was not installed: refused.", "create"}));
}

// The installer may end long after the check began (pkexec's password dialog): until then the
// working objects stay gone, and the check says it is installing.
TEST(DriverCheckLaterTest, TheObjectsComeBackOnlyWhenTheInstallerHasEnded)
{
    DriverToolsTest::CScratchDirectory scratch;
    DriverToolsTest::CRecordedDiagnostics diagnostics;
    DriverTools::CTextFileReader reader;
    DriverTools::CUdevRulesStore store({scratch.Path() / "rules.d"}, reader, diagnostics);
    DriverTools::CDriverVersionCheck versionCheck(
        store, diagnostics,
        {std::string(DriverTools::CarriedRulesFileName()), DriverTools::DriverInterfaceGuid()});
    Journal journal;
    CScriptedPrompt prompt(journal, true);
    // Held: the installer's outcome waits until End is called below.
    CRecordingInstaller installer(journal, std::nullopt, true);
    CRecordingWorkingObjects objects(journal);
    DriverTools::CDriverCheck check(versionCheck, prompt, installer, objects, {"09/03/2024", "4.08"});

    check.OnDriverCheckTimer();
    // While the installer has not ended the check reports installing, and the objects stay
    // destroyed.
    EXPECT_TRUE(check.IsInstalling());
    EXPECT_EQ(journal, (Journal{"ask", "close", "destroy", "install 4.08"}));

    // Ending the installer runs the kept callback, which creates the objects again and ends the
    // installing state.
    installer.End();
    EXPECT_FALSE(check.IsInstalling());
    EXPECT_EQ(journal, (Journal{"ask", "close", "destroy", "install 4.08", "create"}));
}

TEST_F(DriverCheckTest, AFailedCheckShowsTheUserNothing)
{
    // A rules folder that cannot be listed makes the check fail: nothing is asked and only the
    // diagnostics record it.
    Run(EInstalled::Unlistable, true);

    EXPECT_TRUE(m_journal.empty());
    EXPECT_TRUE(m_diagnostics.Contains("Unable to get device IDs from INF file\n")) << m_diagnostics.All();
}

} // namespace
