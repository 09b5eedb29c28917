// The real program, started as a child process on the emulated bus: the USB pipe faults end the
// update with the text the user reads, which names a failed write as a write and a failed read
// as a read, and goes on with what to do next: plug in again an instrument that has gone, unplug
// and plug in one that is still there.
#include "tests/program/ConsoleTestSupport.h"
#include "tests/program/ProgramProcess.h"

#include <gtest/gtest.h>

namespace
{

using namespace std::chrono_literals;
using ProgramTest::Lines;

const std::string Replug = " Unplug the Frelk Solen 3 and plug it in again to retry.";
const std::string PlugBack = " Plug the Frelk Solen 3 in again to retry.";

struct CPipeFaultText
{
    const char* Fault;
    Lines Reached;
    std::string LastLine;
};

class ProgramPipeFaultTextTest : public testing::TestWithParam<CPipeFaultText>
{
};

TEST_P(ProgramPipeFaultTextTest, EndsWithTheFailureAndWhatToDoNext)
{
    const CPipeFaultText& c = GetParam();
    const auto run = ProgramTest::RunProgram(FRELK_PROGRAM, {"--console", "--emulate=instant", "--yes",
                                                             std::string("--emulate-fault=") + c.Fault});

    EXPECT_EQ(run.ExitCode, 1) << run.Output << run.Errors;
    EXPECT_EQ(
        ProgramTest::TextLines(run.Output),
        ProgramTest::Concat({{ProgramTest::ConnectPrompt, ProgramTest::CurrentOs}, c.Reached, {c.LastLine}}));
}

const Lines UpToErase = {"Rebooting to update mode...", "Freeing space for update..."};
const Lines UpToTransfer = {"Rebooting to update mode...", "Freeing space for update...",
                            "Sending update..."};

const CPipeFaultText PipeFaultTexts[] = {
    {"usb-write-error", UpToTransfer,
     "CITProtocol::OnError 20 (Bulk pipe write failed: Protocol error)." + Replug},
    {"usb-stall-bulk-out", UpToErase,
     "CITProtocol::OnError 20 (Bulk pipe write failed: Broken pipe)." + Replug},
    {"usb-write-never-completes", UpToTransfer,
     "CITProtocol::OnError 20 (Bulk pipe write failed: Connection timed out)." + Replug},
    {"usb-vanish-in-flight", UpToTransfer,
     "CITProtocol::OnError 20 (Bulk pipe write failed: No such device)." + PlugBack},
    {"usb-stall-bulk-in", UpToErase,
     "CITProtocol::OnError 19 (Bulk pipe read failed: Broken pipe)." + Replug},
    {"usb-read-keeps-failing", UpToTransfer,
     "CITProtocol::OnError 19 (Bulk pipe read failed: Input/output error)." + Replug},
    {"unplug-during-transfer", UpToTransfer, "ERROR: Lost contact with instrument." + PlugBack},
};

INSTANTIATE_TEST_SUITE_P(Faults, ProgramPipeFaultTextTest, testing::ValuesIn(PipeFaultTexts),
                         [](const testing::TestParamInfo<CPipeFaultText>& info)
                         {
                             std::string name = info.param.Fault;
                             std::erase(name, '-');
                             return name;
                         });

} // namespace
