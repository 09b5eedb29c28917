// The Windows store over a stand-in Windows folder with fixture INF files (ASCII and UTF-16, as
// Windows writes them), and over the system's own INF folder.
#include "external/drivertools/windows/SystemInfStore.h"

#include "external/drivertools/include/CarriedPackage.h"
#include "external/drivertools/windows/SystemInfDirectory.h"
#include "tests/drivertools-windows/WindowsTestSupport.h"

// clang-format off: windows.h comes first, the other system headers build on its types.
#include <windows.h>
// clang-format on
#include <algorithm>
#include <gtest/gtest.h>

namespace
{

using DriverTools::Windows::CSystemInfStore;
using DriverTools::Windows::InfDirectoryOf;
using DriverToolsWindowsTest::CRecordedDiagnostics;
using DriverToolsWindowsTest::CScratchFolder;

// ASCII text as UTF-16LE with its byte order mark.
std::string Utf16(std::string_view text)
{
    std::string bytes = "\xFF\xFE";
    for (const char c : text)
    {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

std::string PackageInf(const std::string& driverVer)
{
    return "[Version]\r\nSignature=\"$Windows NT$\"\r\nDriverVer=" + driverVer +
           " ; installed copy\r\n[Strings]\r\nGuid=\"" + DriverTools::DriverInterfaceGuid() + "\"\r\n";
}

class SystemInfStoreTest : public testing::Test
{
protected:
    SystemInfStoreTest()
    {
        m_windows.Write("INF/oem3.inf", Utf16(PackageInf("10/01/2024,4.08.0.0")));
        m_windows.Write("INF/oem12.inf", PackageInf("08/30/2024,4.07.0.0"));
        m_windows.Write("INF/machine.inf", PackageInf("06/21/2006,10.0.0.0"));
        m_windows.Write("INF/oem3.pnf", "binary record");
    }

    CScratchFolder m_windows;
    CRecordedDiagnostics m_diagnostics;
    CSystemInfStore m_store{InfDirectoryOf(m_windows.Path()), m_diagnostics};
};

TEST_F(SystemInfStoreTest, ListsTheInfFilesOfTheInfFolderInNameOrder)
{
    EXPECT_EQ(m_store.ListFiles(), (std::vector<std::string>{"machine.inf", "oem12.inf", "oem3.inf"}));
    EXPECT_TRUE(m_store.MayBeInstalledCopy("oem3.inf"));
    EXPECT_FALSE(m_store.MayBeInstalledCopy("machine.inf"));
}

// A UTF-16 file reads as well as an ASCII one.
TEST_F(SystemInfStoreTest, ReadsLinesAndDriverVerInEitherEncoding)
{
    for (const char* file : {"oem3.inf", "oem12.inf"})
    {
        SCOPED_TRACE(file);
        const auto lines = m_store.Lines(file);
        ASSERT_TRUE(lines.has_value()) << m_diagnostics.All();
        EXPECT_NE(std::find(lines->begin(), lines->end(), DriverTools::DriverInterfaceGuid()), lines->end());
    }
    EXPECT_EQ(m_store.DriverVer("oem3.inf"), "10/01/2024,4.08.0.0");
    EXPECT_EQ(m_store.DriverVer("oem12.inf"), "08/30/2024,4.07.0.0");
}

// SetupAPI keeps the name an INF was installed under in a record of its own; a file without one
// (as every fixture file is) is its own original.
TEST_F(SystemInfStoreTest, TheOriginalNameComesFromSetupApi)
{
    EXPECT_EQ(m_store.OriginalName("oem12.inf"), "oem12.inf") << m_diagnostics.All();
    EXPECT_TRUE(m_diagnostics.Lines.empty()) << m_diagnostics.All();
}

TEST_F(SystemInfStoreTest, AFileThatCannotBeReadFailsWithADiagnostic)
{
    EXPECT_FALSE(m_store.DriverVer("oem99.inf").has_value());
    EXPECT_FALSE(m_store.OriginalName("oem99.inf").has_value());
    EXPECT_EQ(m_diagnostics.Lines.size(), 2u) << m_diagnostics.All();
}

TEST(SystemInfDirectoryTest, IsTheInfFolderOfTheSystemsWindowsFolder)
{
    wchar_t windows[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableW(L"WINDIR", windows, MAX_PATH), 0u);
    const std::filesystem::path directory = DriverTools::Windows::WindowsDirectory();

    EXPECT_TRUE(std::filesystem::equivalent(directory, windows)) << directory;
    EXPECT_TRUE(std::filesystem::is_directory(InfDirectoryOf(directory)));
    EXPECT_TRUE(InfDirectoryOf({}).empty());
}

TEST(SystemInfDirectoryTest, TheSystemsStoreListsItsInfFiles)
{
    CRecordedDiagnostics diagnostics;
    CSystemInfStore store(InfDirectoryOf(DriverTools::Windows::WindowsDirectory()), diagnostics);
    const auto files = store.ListFiles();
    ASSERT_TRUE(files.has_value()) << diagnostics.All();
    EXPECT_FALSE(files->empty());
}

} // namespace
