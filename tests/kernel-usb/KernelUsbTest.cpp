// The program through a real Linux kernel: each scenario boots the test guest (QEMU, Debian's
// kernel, the host's /usr), which runs the Linux build's frelk-os-update against the emulated
// instrument served from this process over usbredir, and ends with the guest's verdict. The
// guest's part of each scenario is scenarios/<name>.sh; its console is kept in the artifacts
// folder as kernel-usb-<name>.log. The guest asks for plugging and unplugging over its second
// serial port. tools/kernel-usb/guest.sh prepare must have run (the CTest fixture does).
#include "emulator/usbredir/UsbredirServer.h"
#include "tests/kernel-usb/ControlChannel.h"
#include "tests/kernel-usb/GuestBoot.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace Frelk::KernelUsb::Test
{
namespace
{

using namespace std::chrono_literals;
using Emulator::CFirmwareVersion;
using Emulator::CInstrumentConfig;
using Emulator::Bus::CPipeFault;
using Emulator::Bus::EPipeFault;

// The guest's own limit; the test's is a little longer, for QEMU to end.
constexpr std::chrono::seconds GuestLimit = 200s;
const CFirmwareVersion Carried{100, 534};

std::string ArtifactsFolder()
{
    const char* folder = std::getenv("FRELK_ARTIFACTS_DIR");
    return folder != nullptr ? folder : FRELK_BUILD_DIR "/artifacts";
}

class KernelUsbTest : public testing::Test
{
protected:
    ~KernelUsbTest() override
    {
        Control.reset();
        Server.reset();
        std::filesystem::remove_all(m_folder);
    }

    void StartInstrument(CInstrumentConfig config = {}, bool offerAudio = false)
    {
        std::string error;
        Server = Emulator::Usbredir::CUsbredirServer::Start({m_folder + "/usb.sock", offerAudio},
                                                            std::move(config), true, error);
        ASSERT_NE(Server, nullptr) << error;
        Control = CControlChannel::Listen(
            m_folder + "/control.sock", [this](const std::string& request) { return OnRequest(request); },
            error);
        ASSERT_NE(Control, nullptr) << error;
    }

    // Boots the guest with the scenario; true when the guest's script succeeded.
    bool RunScenario(const std::string& name)
    {
        const std::string console = ArtifactsFolder() + "/kernel-usb-" + name + ".log";
        const std::vector<std::string> arguments = {
            "boot",
            "--build",
            FRELK_BUILD_DIR,
            "--run",
            FRELK_SOURCE_DIR "/tests/kernel-usb/scenarios/" + name + ".sh",
            "--console",
            console,
            "--usbredir",
            m_folder + "/usb.sock",
            "--control",
            m_folder + "/control.sock",
            "--share",
            FRELK_SOURCE_DIR,
            "--share",
            FRELK_BUILD_DIR,
            "--env",
            "PROGRAM=" FRELK_PROGRAM,
            "--env",
            "GUEST_LIB=" FRELK_SOURCE_DIR "/tools/kernel-usb/guest-lib.sh",
            "--env",
            "UDEV_RULE=" FRELK_UDEV_RULE,
            "--env",
            "VENDOR_ID=" FRELK_VENDOR_HEX,
            "--time-limit",
            std::to_string(GuestLimit.count()),
        };
        const CGuestRun run =
            BootGuest(FRELK_SOURCE_DIR "/tools/kernel-usb/guest.sh", arguments, GuestLimit + 30s);
        RecordProperty("guest_seconds", std::to_string(run.Took.count()));
        std::ofstream(ArtifactsFolder() + "/kernel-usb-times.txt", std::ios::app)
            << name << " " << run.Took.count() << "\n";
        EXPECT_EQ(run.Status, 0) << "the guest's console (" << console << ") ends:\n"
                                 << LastLines(console, 60);
        return run.Status == 0;
    }

    // The guest's requests, on the control channel's thread.
    std::string OnRequest(const std::string& request)
    {
        if (request == "plug")
        {
            Server->Instrument().Plug();
        }
        else if (request == "unplug")
        {
            Server->Instrument().Unplug();
        }
        else
        {
            return "unknown request";
        }
        return "ok";
    }

    // The instrument ended on the carried OS after the given number of appearances on the bus.
    void ExpectUpdated(std::uint32_t appearances)
    {
        const Emulator::CInstrumentObservation seen = Server->Instrument().Observe();
        EXPECT_TRUE(seen.ImageAccepted);
        EXPECT_EQ(seen.Mode, Emulator::ComponentOs);
        EXPECT_EQ(seen.Os, Carried);
        EXPECT_EQ(seen.Generation, appearances);
    }

    std::unique_ptr<Emulator::Usbredir::CUsbredirServer> Server;
    std::unique_ptr<CControlChannel> Control;

private:
    static std::string MakeFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "frelk-kernel-usb-XXXXXX").string();
        return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }

    const std::string m_folder = MakeFolder();
};

// The fault strikes on the given request of the image transfer.
CPipeFault DuringTheTransfer(EPipeFault fault)
{
    CPipeFault striking;
    striking.Kind = fault;
    striking.Phase = Emulator::EPhase::TransferData;
    striking.Occurrence = 10;
    return striking;
}

TEST_F(KernelUsbTest, WholeUpdate)
{
    StartInstrument();
    ASSERT_TRUE(RunScenario("update"));
    ExpectUpdated(3); // plugged in, back in update mode, back in the new OS
}

TEST_F(KernelUsbTest, List)
{
    StartInstrument();
    ASSERT_TRUE(RunScenario("list"));
    EXPECT_FALSE(Server->Instrument().Observe().ImageAccepted);
}

TEST_F(KernelUsbTest, UnplugDuringTheTransferThenUpdateAgain)
{
    StartInstrument();
    Server->SetPipeFault(DuringTheTransfer(EPipeFault::VanishInFlight));
    ASSERT_TRUE(RunScenario("unplug"));
    EXPECT_EQ(Control->Requests(), std::vector<std::string>{"plug"});
    ExpectUpdated(4); // plugged in, in update mode, plugged back in update mode, in the new OS
}

TEST_F(KernelUsbTest, StalledBulkEndpoint)
{
    StartInstrument();
    Server->SetPipeFault(DuringTheTransfer(EPipeFault::StallBulkOut));
    ASSERT_TRUE(RunScenario("stall"));
    EXPECT_EQ(Control->Requests(), (std::vector<std::string>{"unplug", "plug"}));
    ExpectUpdated(4); // plugged in, in update mode, plugged back in update mode, in the new OS
}

TEST_F(KernelUsbTest, AudioInterfacesStayWithTheirDriver)
{
    StartInstrument({}, true);
    ASSERT_TRUE(RunScenario("audio"));
    ExpectUpdated(3);
}

TEST_F(KernelUsbTest, WithoutAUdevDaemon)
{
    StartInstrument();
    ASSERT_TRUE(RunScenario("no-udev"));
    ExpectUpdated(3);
}

TEST_F(KernelUsbTest, UdevRule)
{
    StartInstrument();
    ASSERT_TRUE(RunScenario("udev-rule"));
    ExpectUpdated(3);
}

} // namespace
} // namespace Frelk::KernelUsb::Test
