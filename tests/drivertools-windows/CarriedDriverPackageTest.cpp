// The driver package the program carries: an INF that gives the instrument (in its OS and in its
// update mode alike) Windows' own WinUSB with the interface class the backend looks for, dated
// and versioned as the check expects, so that once installed the check finds it up to date.
#include "external/drivertools/windows/CarriedDriverPackage.h"

#include "external/drivertools/include/CarriedPackage.h"
#include "external/drivertools/include/DriverVersionCheck.h"
#include "external/drivertools/inf/InfDirectoryStore.h"
#include "external/drivertools/windows/InfFileReader.h"
#include "frelk/BuildSettings.h"
#include "tests/drivertools-windows/WindowsTestSupport.h"

#include <gtest/gtest.h>

namespace
{

using DriverTools::Windows::CarriedDriverPackage;
using DriverToolsWindowsTest::CRecordedDiagnostics;
using DriverToolsWindowsTest::CScratchFolder;

// The INF folder of a computer on which the package was installed: Windows keeps it as oem<N>.inf
// and records the name it was installed under, which this store reports.
class CInstalledPackageStore final : public DriverTools::IPackageStore
{
public:
    CInstalledPackageStore(const std::filesystem::path& folder, DriverTools::IDiagnostics& diagnostics)
        : m_files(folder, m_reader, diagnostics)
    {
    }

    std::optional<std::vector<std::string>> ListFiles() override { return m_files.ListFiles(); }
    bool MayBeInstalledCopy(const std::string& file) const override
    {
        return m_files.MayBeInstalledCopy(file);
    }
    std::optional<std::string> OriginalName(const std::string&) override
    {
        return CarriedDriverPackage().InfName;
    }
    std::optional<std::vector<std::string>> Lines(const std::string& file) override
    {
        return m_files.Lines(file);
    }
    std::optional<std::string> DriverVer(const std::string& file) override { return m_files.DriverVer(file); }

private:
    DriverTools::Windows::CInfFileReader m_reader;
    DriverTools::CInfDirectoryStore m_files;
};

TEST(CarriedDriverPackage, OnceInstalledTheCheckFindsItUpToDate)
{
    const CScratchFolder inf;
    inf.Write("oem7.inf", CarriedDriverPackage().Inf);
    CRecordedDiagnostics diagnostics;
    CInstalledPackageStore store(inf.Path(), diagnostics);
    DriverTools::CDriverVersionCheck check(
        store, diagnostics, {Frelk::Settings::PackageInfName, DriverTools::DriverInterfaceGuid()});

    EXPECT_EQ(check.CheckDriverVersion(Frelk::Settings::PackagedDriverDate),
              DriverTools::EDriverCheckResult::UpToDate)
        << diagnostics.All();
    EXPECT_EQ(store.DriverVer("oem7.inf"), std::string(Frelk::Settings::PackagedDriverDate) + "," +
                                               Frelk::Settings::PackagedDriverVersion + ".0.0");
}

TEST(CarriedDriverPackage, GivesTheInstrumentWinUsbAndNamesItsCatalog)
{
    const auto package = CarriedDriverPackage();
    const std::string inf(package.Inf);
    EXPECT_EQ(package.InfName, Frelk::Settings::PackageInfName);
    EXPECT_EQ(package.CatalogName, "ostrelwinusb.cat");
    for (const std::string& line : std::vector<std::string>{
             "Class       = USBDevice", "CatalogFile = ostrelwinusb.cat", "Include = winusb.inf",
             "Needs   = WINUSB.NT", "Needs   = WINUSB.NT.Services",
             "%Instrument% = Instrument_Install, USB\\VID_3D1F&PID_003A",
             "HKR,,DeviceInterfaceGUIDs,0x10000,\"" + DriverTools::DriverInterfaceGuid() + "\""})
    {
        EXPECT_NE(inf.find(line + "\r\n"), std::string::npos) << line;
    }
    EXPECT_EQ(package.IsSigned(), Frelk::Settings::CarriesDriverCatalog);
}

} // namespace
