// Faults of the USB pipes as a kernel reports them, through the libusb backend under umockdev:
// a stalled endpoint (-EPIPE), a transfer error (-EPROTO), failing reads (-EIO), a URB that is
// never reaped and a device that vanishes with URBs in flight. Each is told to the user in
// plain words within a bound, and a plug-back and a second update bring the carried version.
#include "emulator/bus/DeviceFaults.h"
#include "engine/UpdateEngine.h"
#include "external/orvel/port/PortUSB.h"
#include "external/orvel/usb/Factory.h"
#include "tests/support-engine/ProgressLog.h"
#include "tests/support-gui/GuiTestSupport.h"
#include "tests/support-stack/SmallContainer.h"
#include "tests/umockdev/LibUsbTestSupport.h"
#include "tests/usb/UsbTestSupport.h"

#include <chrono>

namespace Frelk::Umockdev::Test
{
namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using EKind = Frelk::Test::CProgressLog::EKind;
using EState = CUpdateEngine::EState;
using Emulator::EPhase;
using Emulator::Bus::CPipeFault;
using Emulator::Bus::EPipeFault;
using Texts = std::vector<std::string>;

// Long enough for libusb's event loop under umockdev, short enough for a test.
constexpr std::chrono::milliseconds ReplyTimeout = 1000ms;
constexpr std::chrono::milliseconds StepLimit = 30s;

const Texts UpToErase = {"Rebooting to update mode...", "Freeing space for update..."};
const Texts UpToTransfer = {"Rebooting to update mode...", "Freeing space for update...",
                            "Sending update..."};
const Texts WholeRun = {"Rebooting to update mode...",
                        "Freeing space for update...",
                        "Sending update...",
                        "Restarting...",
                        "Waiting for reboot to complete...",
                        "Update completed successfully."};
const Texts InUpdateMode = {"Freeing space for update...", "Sending update...", "Restarting...",
                            "Waiting for reboot to complete...", "Update completed successfully."};

// Each failure ends with what to do next: a re-plug for an instrument still plugged in, plugging
// it in again for one whose transfer failed because it has gone.
std::string Failure(const std::string& text, bool gone = false)
{
    return text + (text.ends_with(".") ? " " : ". ") +
           (gone ? "Plug the Frelk Solen 3 in again to retry."
                 : "Unplug the Frelk Solen 3 and plug it in again to retry.");
}
// Port codes of a failed read (19) and a failed write (20) on the bulk pipe.
std::string ItError(int code, const std::string& text, bool gone = false)
{
    return Failure("CITProtocol::OnError " + std::to_string(code) + " (" + text + ")", gone);
}
std::string CtrlError(int code, const std::string& text)
{
    return Failure("CtrlProtocol::OnError " + std::to_string(code) + " (" + text + ")");
}
const std::string Timeout = Failure("ERROR: Timeout: No reply from synth");

Texts operator+(Texts head, const Texts& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

struct CUsbRow
{
    const char* Name;
    CPipeFault Fault;
    Texts Seen; // from the Update button on
    EState State;
    std::chrono::milliseconds Within; // from the Update button to the state
};

void PrintTo(const CUsbRow& row, std::ostream* out)
{
    *out << row.Name;
}

class PipeFaultOverLibUsbTest : public testing::TestWithParam<CUsbRow>
{
protected:
    void SetUp() override { ASSERT_TRUE(CTestbed::IsActive()) << "run this test under umockdev-wrapper"; }

    ~PipeFaultOverLibUsbTest() override
    {
        Engine.reset();
        Port.reset();
        Factory.reset();
    }

    Texts StatusTexts() const
    {
        Texts texts;
        for (const auto& entry : Progress.Entries())
        {
            if (entry.Kind == EKind::Status || entry.Kind == EKind::Message)
            {
                texts.push_back(entry.Text);
            }
        }
        return texts;
    }

    bool WaitForCensus()
    {
        return FrelkTest::PumpUntil(
            [&] { return Progress.Count(EKind::EnableUpdate) > 0 && !Engine->IsBusy(); }, StepLimit);
    }

    bool StartUpdate() { return Engine->StartUpdate(Container.data(), static_cast<int>(Container.size())); }

    const std::vector<std::uint8_t> Container = Frelk::Test::SmallContainer(100, 534, 200000);
    const Orvel::USB::CDeviceFilter MainFilter{{58}, 0};
    CUmockdevBus Bus; // before the factory: libusb starts after the test bed
    Orvel::USB::Test::CCallLog Log;
    Orvel::USB::Test::CEventRecorder Window{Log, false};
    Frelk::Test::CProgressLog Progress;
    std::unique_ptr<Orvel::USB::CFactory> Factory = std::make_unique<Orvel::USB::CFactory>(
        &Window, -1, std::make_unique<LibUsb::CLibUsbPlatform>(TestOptions()));
    std::unique_ptr<Orvel::Port::CPortUSB> Port =
        std::make_unique<Orvel::Port::CPortUSB>(Factory.get(), MainFilter, &Window, 0);
    std::unique_ptr<CUpdateEngine> Engine =
        std::make_unique<CUpdateEngine>(&Progress, Port.get(), &Progress, ReplyTimeout);
};

TEST_P(PipeFaultOverLibUsbTest, IsToldAndAPlugBackRecovers)
{
    const CUsbRow& row = GetParam();
    ASSERT_TRUE(Engine->ValidateImage(Container.data(), static_cast<int>(Container.size())));
    Emulator::CInstrumentConfig config;
    config.Timing = *Emulator::CTimingProfile::FromName("instant");
    auto& instrument = Bus.AddInstrument(config, false);
    Bus.SetPipeFault(instrument, row.Fault);
    instrument.Plug();
    ASSERT_TRUE(WaitForCensus()) << Progress.StatusLine();
    Progress.Clear();

    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(StartUpdate());
    EXPECT_TRUE(FrelkTest::PumpUntil([&] { return Engine->GetState() == row.State; }, row.Within))
        << "state " << static_cast<int>(Engine->GetState()) << ", " << Progress.StatusLine();
    EXPECT_LE(Clock::now() - start, row.Within);
    // Whatever else would follow has had time to show.
    FrelkTest::PumpUntil([] { return false; }, 2 * ReplyTimeout);
    EXPECT_EQ(StatusTexts(), row.Seen);
    EXPECT_EQ(Engine->GetState(), row.State);

    // Recovery: the pipes work again; unplug, plug back, census, update.
    Bus.SetPipeFault(instrument, std::nullopt);
    instrument.Unplug();
    ASSERT_TRUE(FrelkTest::PumpUntil([&] { return !Port->IsOpen(); }, StepLimit));
    Progress.Clear();
    instrument.Plug();
    // After a failure too, the first plug-back runs the census.
    ASSERT_TRUE(WaitForCensus()) << Progress.StatusLine();
    ASSERT_EQ(Engine->GetState(), EState::Idle);
    const bool inUpdateMode = instrument.Observe().Mode == Emulator::ComponentUpdate;
    Progress.Clear();
    ASSERT_TRUE(StartUpdate());
    ASSERT_TRUE(FrelkTest::PumpUntil([&] { return !Engine->IsBusy(); }, StepLimit)) << Progress.StatusLine();
    EXPECT_EQ(StatusTexts(), inUpdateMode ? InUpdateMode : WholeRun);
    EXPECT_EQ(Progress.Count(EKind::Done), 1);
    EXPECT_EQ(instrument.Observe().Os, (Emulator::CFirmwareVersion{100, 534}));
}

// libusb reads -EPROTO and -EIO alike as a transfer error (EIO).
const CUsbRow Rows[] = {
    {"StalledWriteAtErase",
     {EPipeFault::StallBulkOut, EPhase::Erase, 2},
     UpToErase + Texts{ItError(20, "Bulk pipe write failed: Broken pipe")},
     EState::Failed,
     5s},
    {"ProtocolErrorOnAChunk",
     {EPipeFault::WriteError, EPhase::TransferData, 3},
     UpToTransfer + Texts{ItError(20, "Bulk pipe write failed: Input/output error")},
     EState::Failed,
     5s},
    {"ReadsFailFromAChunkOn",
     {EPipeFault::ReadKeepsFailing, EPhase::TransferData, 3},
     UpToTransfer + Texts{ItError(19, "Bulk pipe read failed: Input/output error")},
     EState::Failed,
     5s},
    {"StalledReadAtTheProtocolQuery",
     {EPipeFault::StallBulkIn, EPhase::ProtocolQuery, 1},
     Texts{"Rebooting to update mode...", CtrlError(19, "Bulk pipe read failed: Broken pipe")},
     EState::Failed,
     5s},
    {"ChunkNeverReaped",
     {EPipeFault::WriteNeverCompletes, EPhase::TransferData, 3},
     UpToTransfer + Texts{Timeout},
     EState::Failed,
     5s},
    {"VanishesWithAChunkInFlight",
     {EPipeFault::VanishInFlight, EPhase::TransferData, 3},
     UpToTransfer + Texts{ItError(20, "Bulk pipe write failed: No such device", true)},
     EState::Idle,
     5s},
};

INSTANTIATE_TEST_SUITE_P(Kernel, PipeFaultOverLibUsbTest, testing::ValuesIn(Rows),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace Frelk::Umockdev::Test
