// The libusb backend's texts for what the user can act on: a device the user may not open, with
// and without the udev rule installed, and a kernel driver that cannot be detached; and where the
// texts find the udev guide.
#include "external/orvel/usb/platform/SystemError.h"
#include "external/orvel/usb/platform/libusb/LibUsbResult.h"
#include "external/texts/UdevGuide.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace Orvel::USB::Platform::LibUsb
{
namespace
{

const std::string InstalledGuide = "/usr/share/doc/frelk-os-update/udev.md";

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(LibUsbTextsTest, WithoutTheRuleThePermissionTextSaysToInstallItAsTheGuideSays)
{
    const std::string text = PermissionText(false, InstalledGuide);
    EXPECT_TRUE(text.starts_with("Permission denied: this user may not use the instrument's USB device. "))
        << text;
    EXPECT_TRUE(Contains(text, "Install the udev rule 70-frelk-solen.rules as " + InstalledGuide + " says"))
        << text;
    EXPECT_TRUE(Contains(text, "over SSH")) << text;
    EXPECT_TRUE(Contains(text, "\"Without a local seat\"")) << text;
}

// The package has installed the rule: the user is not the one its grant reaches.
TEST(LibUsbTextsTest, WithTheRuleThePermissionTextExplainsTheLocalSeatInsteadOfAnInstall)
{
    const std::string text = PermissionText(true, InstalledGuide);
    EXPECT_TRUE(text.starts_with("Permission denied: this user may not use the instrument's USB device. "))
        << text;
    EXPECT_FALSE(Contains(text, "Install")) << text;
    EXPECT_TRUE(Contains(text, "70-frelk-solen.rules is installed")) << text;
    EXPECT_TRUE(Contains(text, "active local session")) << text;
    EXPECT_TRUE(Contains(text, "SSH")) << text;
    EXPECT_TRUE(Contains(text, "join it as " + InstalledGuide + " says in its part \"Without a local seat\""))
        << text;
}

TEST(LibUsbTextsTest, NeitherPermissionTextPointsAtTheSourceTreeOrTheReadme)
{
    for (const bool installed : {false, true})
    {
        const std::string text = PermissionText(installed, InstalledGuide);
        EXPECT_FALSE(Contains(text, "README")) << text;
        EXPECT_FALSE(Contains(text, "/etc/udev/rules.d")) << text;
    }
}

TEST(LibUsbTextsTest, AFailedDetachSaysSoWithTheSystemsReason)
{
    for (const int reason : {EPERM, EIO, EBUSY})
    {
        const int number = DetachFailure(reason);
        EXPECT_GT(number, 4095) << "above every errno value";
        const std::string text = SystemErrorText(number);
        EXPECT_TRUE(Contains(text, "kernel driver")) << text;
        EXPECT_TRUE(Contains(text, "could not be detached")) << text;
        EXPECT_TRUE(Contains(text, "(" + ErrnoText(reason) + ")")) << text;
        EXPECT_FALSE(Contains(text, "another application")) << text;
        EXPECT_NE(SystemErrorText(reason), text);
    }
}

// A program directory laid out as an installation: <prefix>/bin and <prefix>/share/doc.
class UdevGuideTest : public testing::Test
{
protected:
    UdevGuideTest()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "frelk-guide-XXXXXX").string();
        m_prefix = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(m_prefix / "bin");
    }
    ~UdevGuideTest() override { std::filesystem::remove_all(m_prefix); }

    std::filesystem::path Program() const { return m_prefix / "bin" / "frelk-os-update"; }
    std::filesystem::path Guide() const { return m_prefix / "share/doc/frelk-os-update/udev.md"; }

    std::filesystem::path m_prefix;
};

TEST_F(UdevGuideTest, TheGuideInstalledBesideTheProgramIsNamed)
{
    std::filesystem::create_directories(Guide().parent_path());
    std::ofstream(Guide()) << "# USB access on Linux\n";

    EXPECT_EQ(Frelk::Texts::UdevGuideFor(Program()), Guide().string());
}

TEST_F(UdevGuideTest, WithoutAnInstalledGuideTheSourcesCopyIsNamed)
{
    const std::string source = "docs/udev.md in the program's source";
    EXPECT_EQ(Frelk::Texts::UdevGuideFor(Program()), source) << "nothing installed";

    std::filesystem::create_directories(Guide());
    EXPECT_EQ(Frelk::Texts::UdevGuideFor(Program()), source) << "a directory of that name";

    EXPECT_EQ(Frelk::Texts::UdevGuideFor({}), source) << "the program's path unknown";
}

// This test runs from the build folder, where nothing is installed beside it.
TEST(UdevGuideOfThisProgramTest, IsTheSourcesCopyInABuild)
{
    EXPECT_EQ(Frelk::Texts::UdevGuide(), "docs/udev.md in the program's source");
}

} // namespace
} // namespace Orvel::USB::Platform::LibUsb
