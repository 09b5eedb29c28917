// What an instrument says about itself (its product string) is outside input: a newline in it
// must not forge a line of the log, and escape sequences must not reach the terminal. The
// listing over the emulated bus shows both places at once.
#include "app/InstrumentList.h"
#include "emulator/bus/EmulatedBus.h"
#include "external/log/DiagnosticLog.h"
#include "resources/CarriedImage.h"
#include "tests/program/LogFolder.h"
#include "tests/support-gui/GuiTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

namespace
{

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

// A time stamp at the start of a line that the program did not write.
const std::string Forged = "2026-01-01T00:00:00.000Z forged line";
const std::string HostileProduct = "Solen\n" + Forged +
                                   "\x1b]0;owned\x07\x1b[2J\r\xC2\x9B"
                                   "31m";
const std::string PrintableProduct = "Solen\\x0a" + Forged + "\\x1b]0;owned\\x07\\x1b[2J\\x0d\\u009b31m";

class DeviceStringTest : public testing::Test
{
protected:
    DeviceStringTest() { EXPECT_TRUE(Frelk::Log::ProgramLog().Open(m_folder.LogDirectory())); }
    ~DeviceStringTest() override { Frelk::Log::ProgramLog().Open({}); }

    std::optional<int> ListInstrumentNamed(const std::string& product)
    {
        Frelk::Emulator::CInstrumentConfig config;
        config.Product = product;
        m_bus.AddInstrument(config);
        CProgramSetup setup;
        setup.WorkingObjects.PlatformMaker = m_bus.Maker();
        setup.WorkingObjects.CarriedImage = CarriedContainer();
        std::optional<int> exitCode;
        CInstrumentList list(setup, 2s, m_output, m_errors, [&](int code) { exitCode = code; });
        FrelkTest::PumpUntil([&] { return exitCode.has_value(); }, 12s);
        return exitCode;
    }

    ProgramTest::CLogFolder m_folder;
    Frelk::Emulator::Bus::CEmulatedBus m_bus;
    std::ostringstream m_output;
    std::ostringstream m_errors;
};

TEST_F(DeviceStringTest, AProductStringReachesTheTerminalAndTheLogPrintableOnly)
{
    ASSERT_EQ(ListInstrumentNamed(HostileProduct), CInstrumentList::Found) << m_errors.str();

    EXPECT_EQ(m_output.str(), PrintableProduct +
                                  " OS (HW 3):  Boot v1.10 b40,  Update v1.02 b77,  OS v0.98 b500,  "
                                  "TP v1.12 b31\n");
    const std::string log = m_folder.Text();
    EXPECT_THAT(log, HasSubstr("Z USB device arrived in slot 0: " + PrintableProduct + ", vendor"));
    EXPECT_THAT(log, HasSubstr("Z shown: " + PrintableProduct + " OS (HW 3):"));
    EXPECT_THAT(log, Not(HasSubstr("\n" + Forged)));
    EXPECT_EQ(log.find_first_of(std::string("\x1b\x07\r", 3)), std::string::npos);
}

} // namespace
