// The carried installer script, run as root in a private mount namespace where /etc and /usr/sbin
// are copy-on-write overlays and /run/udev is empty: what it installs, with which mode, and how it
// asks udev (a stand-in udevadm) to apply the rule. Skipped where namespaces cannot be made.
#include "external/drivertools/include/CarriedPackage.h"
#include "external/drivertools/linux/ChildProcess.h"
#include "frelk/BuildSettings.h"
#include "tests/drivertools/DriverToolsTestSupport.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{

// Mounts the overlays, places the stand-in udevadm, runs the installer and copies out what it did.
// Nothing runs when a mount fails, so the real /etc is never written.
constexpr const char* NamespaceScript = R"(set -eu
scratch=$1
exec 2> "$scratch/namespace-errors"
rules=$2
preinstalled=$3
mnt=$scratch/mnt
mount -t tmpfs tmpfs "$mnt"
mkdir "$mnt/etc" "$mnt/etc-work" "$mnt/sbin" "$mnt/sbin-work"
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$mnt/etc,workdir=$mnt/etc-work" /etc
mount -t overlay overlay -o "lowerdir=/usr/sbin,upperdir=$mnt/sbin,workdir=$mnt/sbin-work" /usr/sbin
if [ -d /run/udev ]; then mount -t tmpfs tmpfs /run/udev; fi
cp "$scratch/udevadm" /usr/sbin/udevadm
if [ "$preinstalled" = yes ]; then
    mkdir -p /etc/udev/rules.d
    echo "# DriverVer=01/15/2020,3.00.0.0" > "/etc/udev/rules.d/$rules"
    chmod 0600 "/etc/udev/rules.d/$rules"
fi
touch "$scratch/ready"
status=0
/bin/sh "$scratch/installer.sh" > "$scratch/stdout" 2> "$scratch/stderr" || status=$?
echo "$status" > "$scratch/status"
ls -A /etc/udev/rules.d > "$scratch/listing"
stat -c '%a' /etc/udev/rules.d > "$scratch/directory-mode"
stat -c '%a %u' "/etc/udev/rules.d/$rules" > "$scratch/rules-mode"
cat "/etc/udev/rules.d/$rules" > "$scratch/rules"
)";

// Each field holds a file the namespace script wrote into scratch; a file it never wrote reads as
// an empty string.
struct CScriptRun
{
    std::string Status;
    std::string Stdout;
    std::string Stderr;
    std::string Listing;
    std::string DirectoryMode;
    std::string RulesMode;
    std::string Rules;
    std::string UdevadmCalls;
};

class InstallerScriptTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Mounting needs root and the unshare tool; GTEST_SKIP in SetUp keeps the test body from
        // running.
        if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/unshare"))
        {
            GTEST_SKIP() << "needs root and unshare for a private mount namespace";
        }
    }

    // udevadmExit: what the stand-in udevadm ends with; settleExit: the same for its settle.
    void Run(int udevadmExit, bool preinstalled, CScriptRun& run, int settleExit = 0)
    {
        const std::string rules(DriverTools::CarriedRulesFileName());
        m_scratch.Write("installer.sh", DriverTools::CarriedInstallerScript());
        m_scratch.Write("namespace.sh", NamespaceScript);
        // The fake udevadm appends each argument list to udevadm-calls. It exits with settleExit
        // for settle and with udevadmExit for every other subcommand.
        m_scratch.Write("udevadm",
                        "#!/bin/sh\necho \"$*\" >> '" + (m_scratch.Path() / "udevadm-calls").string() +
                            "'\n[ \"$1\" = settle ] && exit " + std::to_string(settleExit) + "\nexit " +
                            std::to_string(udevadmExit) + "\n",
                        std::filesystem::perms(0755));
        // Mount point for the tmpfs that holds the overlay upper and work directories.
        std::filesystem::create_directory(m_scratch.Path() / "mnt");
        int systemError = 0;
        // A private mount namespace keeps the overlays and tmpfs mounts away from the host. The
        // script receives the scratch path, the rules file name and yes or no for a preinstalled
        // rule.
        const auto status =
            DriverTools::RunAndWait({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh",
                                     (m_scratch.Path() / "namespace.sh").string(), m_scratch.Path().string(),
                                     rules, preinstalled ? "yes" : "no"},
                                    systemError);
        // Under set -eu, ready is written only after every mount and the udevadm copy succeeded,
        // so its absence means the namespace could not be set up.
        if (!std::filesystem::exists(m_scratch.Path() / "ready"))
        {
            GTEST_SKIP() << "no private mount namespace: " << m_scratch.Read("namespace-errors");
        }
        // A zero here means the listing and stat steps after the installer worked; the installer's
        // own exit status is read from the status file.
        EXPECT_EQ(status, std::optional<int>(0)) << m_scratch.Read("namespace-errors");
        run = {m_scratch.Read("status"),  m_scratch.Read("stdout"),         m_scratch.Read("stderr"),
               m_scratch.Read("listing"), m_scratch.Read("directory-mode"), m_scratch.Read("rules-mode"),
               m_scratch.Read("rules"),   m_scratch.Read("udevadm-calls")};
    }

    // The vendor is four lowercase hex digits, e.g. 0x12ab gives idVendor=12ab, matching the
    // installer's trigger line.
    std::string TriggerCall() const
    {
        char vendor[8];
        std::snprintf(vendor, sizeof vendor, "%04x", Frelk::Settings::UsbVendorId);
        return std::string("trigger --action=change --subsystem-match=usb --attr-match=idVendor=") + vendor +
               "\n";
    }

    // The bounded wait for udev to have applied the rule.
    static std::string SettleCall() { return "settle --timeout=10\n"; }

    DriverToolsTest::CScratchDirectory m_scratch;
};

TEST_F(InstallerScriptTest, InstallsTheRuleReadableByAllAndAsksUdevToApplyIt)
{
    CScriptRun run;
    Run(0, false, run);
    // GTEST_SKIP inside Run only returns from Run, so each test checks IsSkipped itself before
    // asserting.
    if (IsSkipped())
    {
        return;
    }

    EXPECT_EQ(run.Status, "0\n") << run.Stderr;
    EXPECT_EQ(run.Rules, DriverTools::CarriedRulesText());
    // Mode 644, owner uid 0: root owns the rule and anyone can read it.
    EXPECT_EQ(run.RulesMode, "644 0\n");
    EXPECT_EQ(run.DirectoryMode, "755\n");
    EXPECT_EQ(run.Listing, std::string(DriverTools::CarriedRulesFileName()) + "\n");
    EXPECT_EQ(run.UdevadmCalls, "control --reload-rules\n" + TriggerCall() + SettleCall());
    EXPECT_EQ(run.Stderr, "");
}

TEST_F(InstallerScriptTest, ReplacesAnOlderRule)
{
    CScriptRun run;
    // The preinstalled rule is older and has mode 0600; afterwards the new text, mode 644 and a
    // single listed file show it was replaced.
    Run(0, true, run);
    if (IsSkipped())
    {
        return;
    }

    EXPECT_EQ(run.Status, "0\n") << run.Stderr;
    EXPECT_EQ(run.Rules, DriverTools::CarriedRulesText());
    EXPECT_EQ(run.RulesMode, "644 0\n");
    EXPECT_EQ(run.Listing, std::string(DriverTools::CarriedRulesFileName()) + "\n");
}

TEST_F(InstallerScriptTest, AFailedReloadIsReportedButTheInstallationStands)
{
    CScriptRun run;
    // udevadm exits 1 on the reload, so no trigger or settle follows, yet the installer still
    // exits 0 and only warns on stderr.
    Run(1, false, run);
    if (IsSkipped())
    {
        return;
    }

    EXPECT_EQ(run.Status, "0\n");
    EXPECT_EQ(run.Rules, DriverTools::CarriedRulesText());
    EXPECT_EQ(run.UdevadmCalls, "control --reload-rules\n");
    EXPECT_NE(run.Stderr.find("udev did not reload its rules"), std::string::npos) << run.Stderr;
}

TEST_F(InstallerScriptTest, AUdevThatDoesNotSettleInTimeIsReportedButTheInstallationStands)
{
    CScriptRun run;
    // Only settle fails: all three calls are made, and the installer warns about the 10-second
    // limit but exits 0.
    Run(0, false, run, 1);
    if (IsSkipped())
    {
        return;
    }

    EXPECT_EQ(run.Status, "0\n");
    EXPECT_EQ(run.Rules, DriverTools::CarriedRulesText());
    EXPECT_EQ(run.UdevadmCalls, "control --reload-rules\n" + TriggerCall() + SettleCall());
    EXPECT_NE(run.Stderr.find("udev has not applied the rule within 10 seconds"), std::string::npos)
        << run.Stderr;
}

} // namespace
