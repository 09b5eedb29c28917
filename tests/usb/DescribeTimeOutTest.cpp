// Describing an instrument that stops answering: each request blocks the GUI thread for the
// transfer's whole limit, so the first request that times out ends the description, and the log
// says so. Other failures go on as before.
#include "emulator/bus/EmulatedBus.h"
#include "external/log/DiagnosticLog.h"
#include "external/orvel/usb/DeviceCapabilities.h"
#include "tests/usb/UsbTestSupport.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

namespace Orvel::USB::Test
{
namespace
{

using Capabilities::EDescribed;
using Frelk::Emulator::Bus::CDeviceFaults;
using Frelk::Emulator::Bus::CEmulatedBus;

// The emulated instrument's device, counting the requests that reach it; the one with the given
// number (from 1) fails with the given error instead.
class CCountingDevice final : public Platform::IWinUsbDevice
{
public:
    CCountingDevice(Platform::IWinUsbDevice& device, int failAt, int failure)
        : m_device(device), m_failAt(failAt), m_failure(failure)
    {
    }

    int Requests() const { return m_requests; }

    Platform::CTransferResult ControlTransfer(const Platform::CSetupPacket& setup,
                                              std::span<std::uint8_t> data) override
    {
        if (++m_requests == m_failAt)
        {
            return {{Platform::EStatus::Failed, m_failure}, 0};
        }
        return m_device.ControlTransfer(setup, data);
    }
    std::vector<Platform::CPipeInfo> QueryPipes() override { return m_device.QueryPipes(); }
    Platform::CResult SetShortPacketTerminate(std::uint8_t pipeId, bool enable) override
    {
        return m_device.SetShortPacketTerminate(pipeId, enable);
    }
    Platform::CResult StartRead(std::uint8_t pipeId, std::span<std::uint8_t> buffer,
                                Platform::COverlapped& record) override
    {
        return m_device.StartRead(pipeId, buffer, record);
    }
    Platform::CResult StartWrite(std::uint8_t pipeId, std::span<const std::uint8_t> data,
                                 Platform::COverlapped& record) override
    {
        return m_device.StartWrite(pipeId, data, record);
    }
    Platform::CResult AbortPipe(std::uint8_t pipeId) override { return m_device.AbortPipe(pipeId); }
    Platform::CTransferResult WriteSync(std::uint8_t pipeId, std::span<const std::uint8_t> data) override
    {
        return m_device.WriteSync(pipeId, data);
    }

private:
    Platform::IWinUsbDevice& m_device;
    const int m_failAt;
    const int m_failure;
    int m_requests = 0;
};

// The requests in their order: the device descriptor, the manufacturer, product and serial
// strings, then the seven vendor values.
constexpr int AllRequests = 11;

struct CFailureCase
{
    const char* Name;
    int FailAt; // 0: none fails
    int Failure;
    int RequestsSent;
    EDescribed Described;
};

class DescribeFailureTest : public testing::TestWithParam<CFailureCase>
{
};

TEST_P(DescribeFailureTest, ATimeOutEndsTheDescriptionOtherFailuresDoNot)
{
    CEmulatedBus bus;
    auto& instrument = bus.AddInstrument(Instrument(EDriverKind::WinUsb), true);
    const auto platform = bus.CreatePlatform();
    std::unique_ptr<Platform::IWinUsbDevice> device;
    ASSERT_TRUE(platform->OpenWinUsb(bus.GetPath(instrument), device).IsOk());
    CCountingDevice counting(*device, GetParam().FailAt, GetParam().Failure);
    CUSBDeviceInfo::CFields fields;

    EXPECT_EQ(Capabilities::DescribeWinUsb(counting, ETIMEDOUT, fields), GetParam().Described);
    EXPECT_EQ(counting.Requests(), GetParam().RequestsSent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DescribeFailureTest,
    testing::Values(CFailureCase{"NoFailure", 0, 0, AllRequests, EDescribed::Fully},
                    CFailureCase{"DeviceDescriptorTimesOut", 1, ETIMEDOUT, 1, EDescribed::StoppedAtTimeOut},
                    CFailureCase{"FirstStringTimesOut", 2, ETIMEDOUT, 2, EDescribed::StoppedAtTimeOut},
                    CFailureCase{"SerialStringTimesOut", 4, ETIMEDOUT, 4, EDescribed::StoppedAtTimeOut},
                    CFailureCase{"FirstVendorValueTimesOut", 5, ETIMEDOUT, 5, EDescribed::StoppedAtTimeOut},
                    CFailureCase{"LastVendorValueTimesOut", 11, ETIMEDOUT, 11, EDescribed::StoppedAtTimeOut},
                    // A stalled string is only missing: the other strings are still asked.
                    CFailureCase{"ManufacturerStalls", 2, EPIPE, 4, EDescribed::Partly},
                    CFailureCase{"SerialStalls", 4, EPIPE, AllRequests, EDescribed::Fully},
                    CFailureCase{"FirstVendorValueStalls", 5, EPIPE, 5, EDescribed::Partly}),
    [](const auto& info) { return std::string(info.param.Name); });

// Through the whole query, on the emulated bus: the instrument stays partly described, and the
// diagnostic log names it.
TEST(DescribeTimeOutLogTest, TheLogSaysWhichDeviceStoppedAnswering)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("frelk-describe-log-" + std::to_string(std::random_device()()));
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    Frelk::Log::CDiagnosticLog& log = Frelk::Log::ProgramLog();
    ASSERT_TRUE(log.Open(folder));
    CEmulatedBus bus;
    auto& instrument = bus.AddInstrument(Instrument(EDriverKind::WinUsb), true);
    CDeviceFaults faults;
    faults.TimingOutControlRequests = {4};
    bus.SetDeviceFaults(instrument, faults);
    const auto platform = bus.CreatePlatform();
    CUSBDeviceInfo info{2};

    const CQueryOutcome outcome = QueryDeviceCapabilities(
        *platform, bus.GetPath(instrument), Frelk::Emulator::InterfaceClassGuid(EDriverKind::WinUsb), info);

    EXPECT_EQ(outcome.Result, EQueryResult::PartlyDescribed);
    EXPECT_TRUE(outcome.TimedOut);
    std::ifstream file(log.Path());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("USB device " + bus.GetPath(instrument) +
                              " did not answer a request for its description in time; describing it "
                              "stopped there"),
              std::string::npos)
        << text.str();
    file.close();
    log.Open({});
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace Orvel::USB::Test
