// The console's listing over the emulated bus: every connected instrument on a line of its own,
// and an instrument that may not be opened told with the device's own text instead of "none found".
#include "app/InstrumentList.h"

#include "emulator/bus/EmulatedBus.h"
#include "resources/CarriedImage.h"
#include "tests/support-gui/GuiTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

namespace
{

using namespace std::chrono_literals;
using Frelk::Emulator::CFirmwareVersion;
using Frelk::Emulator::CInstrumentConfig;

// The listing line of the default emulated instrument, with its OS at v0.98 build 500; other
// components keep the emulator's defaults.
const std::string FirstLine =
    "Frelk Solen 3 OS (HW 3):  Boot v1.10 b40,  Update v1.02 b77,  OS v0.98 b500,  TP v1.12 b31";

class InstrumentListTest : public testing::Test
{
protected:
    // An instrument of its own serial number, with the OS version given.
    void AddInstrument(const char* serial, CFirmwareVersion os, bool permitted = true)
    {
        CInstrumentConfig config;
        config.SerialNumber = serial;
        config.Components[Frelk::Emulator::ComponentOs].Version = os;
        // Faults are attached to the instrument object the bus returned, after it has been added.
        auto& instrument = m_bus.AddInstrument(config);
        if (!permitted)
        {
            Frelk::Emulator::Bus::CDeviceFaults faults;
            // Opening this instrument then fails with a permission status and EACCES. The listing
            // must report that case with the system's own error text, not as none found.
            faults.OpenFailure =
                Orvel::USB::Platform::CResult{Orvel::USB::Platform::EStatus::NoPermission, EACCES};
            m_bus.SetDeviceFaults(instrument, faults);
        }
    }

    // Runs the listing to its end (bounded); the exit code, or none when it did not end.
    std::optional<int> List(std::chrono::milliseconds wait = 2s)
    {
        CProgramSetup setup;
        setup.WorkingObjects.PlatformMaker = m_bus.Maker();
        setup.WorkingObjects.CarriedImage = CarriedContainer();
        std::optional<int> exitCode;
        // The listing reports its end only through this callback. Events are pumped until the code
        // is set or until the wait plus ten seconds has passed, which leaves the result empty on a
        // timeout.
        CInstrumentList list(setup, wait, m_output, m_errors, [&](int code) { exitCode = code; });
        FrelkTest::PumpUntil([&] { return exitCode.has_value(); }, wait + 10s);
        return exitCode;
    }

    std::string PermissionText()
    {
        // The text is taken from the emulated platform's own message for EACCES, so the
        // expectation matches whatever that platform says.
        return "Unable to open device: " + m_bus.CreatePlatform()->SystemErrorText(EACCES) + "\n";
    }

    Frelk::Emulator::Bus::CEmulatedBus m_bus;
    std::ostringstream m_output;
    std::ostringstream m_errors;
};

TEST_F(InstrumentListTest, EachConnectedInstrumentIsListedOnALineOfItsOwn)
{
    AddInstrument("FS3-000001", {98, 500});
    AddInstrument("FS3-000002", {100, 612});

    EXPECT_EQ(List(), CInstrumentList::Found);

    std::istringstream lines(m_output.str());
    std::vector<std::string> listed;
    for (std::string line; std::getline(lines, line);)
    {
        listed.push_back(line);
    }
    // Sorted so that the comparison does not depend on the order in which the instruments were
    // listed.
    std::sort(listed.begin(), listed.end());
    const std::string second =
        "Frelk Solen 3 OS (HW 3):  Boot v1.10 b40,  Update v1.02 b77,  OS v1.00 b612,  TP v1.12 b31";
    EXPECT_EQ(listed, (std::vector<std::string>{FirstLine, second})) << m_output.str();
    EXPECT_EQ(m_errors.str(), "");
}

TEST_F(InstrumentListTest, AnInstrumentThatMayNotBeOpenedIsToldWithTheDevicesTextAndExitsWithThree)
{
    AddInstrument("FS3-000001", {98, 500}, false);

    // NotOpened rather than NoneFound, because an instrument was present even though it could not
    // be opened.
    EXPECT_EQ(List(1s), CInstrumentList::NotOpened);

    EXPECT_EQ(m_output.str(), "") << "no \"none found\": one was found";
    EXPECT_EQ(m_errors.str(), PermissionText());
}

TEST_F(InstrumentListTest, TheOthersAreListedBesideOneThatMayNotBeOpened)
{
    AddInstrument("FS3-000001", {98, 500}, false);
    AddInstrument("FS3-000002", {98, 500});

    EXPECT_EQ(List(), CInstrumentList::Found);

    EXPECT_EQ(m_output.str(), FirstLine + "\n");
    EXPECT_EQ(m_errors.str(), PermissionText());
}

TEST_F(InstrumentListTest, AnEmptyBusIsNoneFoundAfterTheWait)
{
    // With nothing on the bus, the listing ends only after the whole 500 ms wait.
    EXPECT_EQ(List(500ms), CInstrumentList::NoneFound);

    EXPECT_EQ(m_output.str(), "No Frelk Solen 3 found. Connect it to the USB port and try again.\n");
    EXPECT_EQ(m_errors.str(), "");
}

} // namespace
