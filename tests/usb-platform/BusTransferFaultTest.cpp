// Pipe faults of the emulated bus, transfer by transfer: which transfer a fault strikes, what it
// completes with, what the instrument gets, and that the pipes work again once the device has
// left the bus.
#include "emulator/bus/PipeFaults.h"
#include "external/orvel/usb/platform/SyncEvent.h"
#include "tests/usb-platform/BusTestSupport.h"

#include <array>
#include <cerrno>
#include <optional>

namespace Frelk::Emulator::Bus::Test
{
namespace
{
using namespace std::chrono_literals;
using Platform::COverlapped;
using Platform::CSyncEvent;
using Platform::EStatus;

// How a transfer ended, or nothing while it is still in flight.
using COutcome = std::optional<Platform::CResult>;
const COutcome InFlight = std::nullopt;
const COutcome Ok = Platform::CResult{};

COutcome Fails(int error)
{
    return Platform::CResult{EStatus::Failed, error};
}

const COutcome Gone = Platform::CResult{EStatus::NoDevice, ENODEV};

struct CFaultCase
{
    const char* Name;
    EPipeFault Kind;
    // The second exchange, which the fault strikes: its write, the bulk read waiting for the
    // reply and an interrupt read.
    COutcome Write;
    COutcome Read;
    COutcome Interrupt;
    std::size_t FramesReceived; // by the instrument, over both exchanges
    // A third exchange after it: its write and its read.
    COutcome LaterWrite;
    COutcome LaterRead;
};

void PrintTo(const CFaultCase& row, std::ostream* out)
{
    *out << row.Name;
}

class PipeFaultTest : public BusFixture, public testing::WithParamInterface<CFaultCase>
{
protected:
    // Everything the device thread had to do by now is done.
    void Settle()
    {
        for (int round = 0; round < 3; ++round)
        {
            CSyncEvent done{CSyncEvent::EReset::Manual};
            m_bus.Post([&] { done.Set(); });
            ASSERT_TRUE(done.Wait(5s));
        }
    }

    // Waits for a transfer expected to end, or settles the bus for one expected to stay.
    COutcome OutcomeOf(CSignalledRecord& transfer, const COutcome& expected)
    {
        if (expected)
        {
            transfer.Done.Wait(5s);
        }
        else
        {
            Settle();
        }
        if (transfer.Record.IsInFlight())
        {
            return InFlight;
        }
        return transfer.Record.GetResult(true).Result;
    }
};

std::string Describe(const COutcome& outcome)
{
    return outcome ? "status " + std::to_string(static_cast<int>(outcome->Status)) + " errno " +
                         std::to_string(outcome->SystemError)
                   : "in flight";
}

TEST_P(PipeFaultTest, StrikesTheChosenTransfer)
{
    const CFaultCase& row = GetParam();
    CEmulatedInstrument& instrument = Plug();
    CDeviceFaults faults;
    faults.Pipe = CPipeFault{row.Kind, std::nullopt, 2};
    m_bus.SetDeviceFaults(instrument, faults);
    auto device = OpenWinUsb(instrument);
    const auto query = VersionQuery();
    std::array<std::uint8_t, 49152> buffer{};
    std::array<std::uint8_t, 16> interruptBuffer{};

    // The first exchange is untouched.
    CSignalledRecord firstRead;
    ASSERT_TRUE(device->StartRead(BulkInPipe, buffer, firstRead.Record).IsOk());
    ASSERT_EQ(device->WriteSync(BulkOutPipe, query).Count, query.size());
    ASSERT_TRUE(firstRead.Done.Wait(5s));
    ASSERT_TRUE(firstRead.Record.GetResult(true).IsOk());

    CSignalledRecord read, interrupt, write;
    ASSERT_TRUE(device->StartRead(InterruptPipe, interruptBuffer, interrupt.Record).IsOk());
    ASSERT_TRUE(device->StartRead(BulkInPipe, buffer, read.Record).IsOk());
    ASSERT_TRUE(device->StartWrite(BulkOutPipe, query, write.Record).IsOk());
    EXPECT_EQ(Describe(OutcomeOf(write, row.Write)), Describe(row.Write));
    EXPECT_EQ(Describe(OutcomeOf(read, row.Read)), Describe(row.Read));
    EXPECT_EQ(Describe(OutcomeOf(interrupt, row.Interrupt)), Describe(row.Interrupt));
    EXPECT_EQ(instrument.Observe().Frames.size(), row.FramesReceived);

    CSignalledRecord laterRead, laterWrite;
    if (!row.Read)
    {
        ASSERT_TRUE(device->AbortPipe(BulkInPipe).IsOk());
    }
    if (device->StartRead(BulkInPipe, buffer, laterRead.Record).IsOk() &&
        device->StartWrite(BulkOutPipe, query, laterWrite.Record).IsOk())
    {
        EXPECT_EQ(Describe(OutcomeOf(laterWrite, row.LaterWrite)), Describe(row.LaterWrite));
        EXPECT_EQ(Describe(OutcomeOf(laterRead, row.LaterRead)), Describe(row.LaterRead));
    }
    else
    {
        EXPECT_EQ(Describe(row.LaterWrite), Describe(Gone))
            << "only a device that has left refuses transfers";
    }
    device.reset(); // ends what is still in flight before the records go
}

// A stall or a failing read lasts; a transfer error and a read that fails once do not. A failed
// read leaves the reply with the instrument for the next read.
const CFaultCase FaultCases[] = {
    {"StallBulkOut", EPipeFault::StallBulkOut, Fails(EPIPE), InFlight, InFlight, 1, Fails(EPIPE), InFlight},
    {"WriteError", EPipeFault::WriteError, Fails(EPROTO), InFlight, InFlight, 1, Ok, Ok},
    {"WriteNeverCompletes", EPipeFault::WriteNeverCompletes, InFlight, InFlight, InFlight, 1, InFlight,
     InFlight},
    {"StallBulkIn", EPipeFault::StallBulkIn, Ok, Fails(EPIPE), InFlight, 2, Ok, Fails(EPIPE)},
    {"StallInterrupt", EPipeFault::StallInterrupt, Ok, Ok, Fails(EPIPE), 2, Ok, Ok},
    {"ReadFailsOnce", EPipeFault::ReadFailsOnce, Ok, Fails(EIO), InFlight, 2, Ok, Ok},
    {"ReadKeepsFailing", EPipeFault::ReadKeepsFailing, Ok, Fails(EIO), InFlight, 2, Ok, Fails(EIO)},
    {"VanishInFlight", EPipeFault::VanishInFlight, Gone, Gone, Gone, 1, Gone, Gone},
};

INSTANTIATE_TEST_SUITE_P(Kinds, PipeFaultTest, testing::ValuesIn(FaultCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(BusFixture, AStruckFaultEndsWhenTheDeviceLeavesTheBus)
{
    CEmulatedInstrument& instrument = Plug();
    CDeviceFaults faults;
    faults.Pipe = CPipeFault{EPipeFault::StallBulkOut, std::nullopt, 1};
    m_bus.SetDeviceFaults(instrument, faults);
    auto device = OpenWinUsb(instrument);
    EXPECT_EQ(device->WriteSync(BulkOutPipe, VersionQuery()).Result.SystemError, EPIPE);
    device.reset();

    instrument.Unplug();
    instrument.Plug();
    EXPECT_EQ(m_listener.WaitFor(3).size(), 3u) << "plugged, left and back";
    device = OpenWinUsb(instrument);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->WriteSync(BulkOutPipe, VersionQuery()).IsOk());
}

// A phase's request is picked as the instrument picks it: by message, counted since the faults
// were set; with no phase, by the count of bulk OUT transfers.
TEST(PipeFaultState, StrikesOnTheChosenRequestOfAPhase)
{
    const auto chunk = MakeFrame(2, 4, {0, 0, 0, 1});
    const auto erase = MakeFrame(2, 8, {0, 0, 0, 0});
    CPipeFaultState state;
    state.Arm(CPipeFault{EPipeFault::WriteError, EPhase::TransferData, 2});
    std::vector<EOutAction> actions;
    for (const auto* frame : {&erase, &chunk, &erase, &chunk, &chunk})
    {
        actions.push_back(state.OnBulkOut(*frame).Action);
    }
    EXPECT_EQ(actions, (std::vector<EOutAction>{EOutAction::Deliver, EOutAction::Deliver, EOutAction::Deliver,
                                                EOutAction::Fail, EOutAction::Deliver}));

    state.Arm(CPipeFault{EPipeFault::WriteError, std::nullopt, 3});
    actions.clear();
    for (const auto* frame : {&erase, &chunk, &erase, &chunk})
    {
        actions.push_back(state.OnBulkOut(*frame).Action);
    }
    EXPECT_EQ(actions, (std::vector<EOutAction>{EOutAction::Deliver, EOutAction::Deliver, EOutAction::Fail,
                                                EOutAction::Deliver}));
}

TEST(PipeFaultState, AReadFaultWaitsForItsStrike)
{
    CPipeFaultState state;
    state.Arm(CPipeFault{EPipeFault::ReadKeepsFailing, std::nullopt, 2});
    EXPECT_EQ(state.ReadError(BulkInPipe), 0);
    state.OnBulkOut(VersionQuery());
    EXPECT_EQ(state.ReadError(BulkInPipe), 0);
    state.OnBulkOut(VersionQuery());
    EXPECT_EQ(state.ReadError(BulkInPipe), EIO);
    EXPECT_EQ(state.ReadError(InterruptPipe), 0);
    EXPECT_EQ(state.ReadError(BulkInPipe), EIO);
    state.OnDetached();
    EXPECT_EQ(state.ReadError(BulkInPipe), 0);
}

} // namespace
} // namespace Frelk::Emulator::Bus::Test
