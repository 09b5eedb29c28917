// The legacy device's overlapped machinery with real Win32 I/O: its handle is the client end of a
// named pipe whose server end the test holds, so reads pend until the test writes, writes reach
// the test, and cancelling ends what is pending. The driver's I/O controls have no driver here:
// the pipe refuses them, which shows how a refusal comes back.
#include "external/orvel/usb/platform/CompletionQueue.h"
#include "external/orvel/usb/platform/LegacyIoctl.h"
#include "external/orvel/usb/platform/SyncEvent.h"
#include "external/orvel/usb/platform/windows/SystemDevices.h"
#include "external/orvel/usb/platform/windows/WindowsPlatform.h"

#include <array>
#include <atomic>
#include <gtest/gtest.h>
#include <string>

namespace Orvel::USB::Platform::Windows::Test
{
namespace
{
using namespace std::chrono_literals;

// Arbitrary completion key; tests compare each queue entry's Key with it to show whose completion
// it is.
constexpr std::uintptr_t Key = 7;

// Lists one legacy control interface, whose path is a fresh named pipe served by the test.
class CPipeDevices final : public ISystemDevices
{
public:
    explicit CPipeDevices(std::string path) : m_path(std::move(path)) {}

    // Whatever class is asked for, it returns the pipe path as the only entry of Paths.
    CInterfaceList ListInterfaces(const GUID&) override { return {{}, {m_path}, {}}; }
    std::vector<CInstrumentNode> FindInstruments() override { return {}; }

    HANDLE Open(const std::string& path) override
    {
        // FILE_FLAG_OVERLAPPED lets reads pend and complete on the queue, and share mode 0 gives
        // the test's client the pipe to itself.
        return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    }

private:
    const std::string m_path;
};

std::string FreshPipeName()
{
    // The atomic counter and the process id give each fixture its own pipe, so tests running in
    // sequence or in parallel processes do not meet on one name.
    static std::atomic<int> counter{0};
    return "\\\\.\\pipe\\frelk-legacy-test-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(counter++);
}

class LegacyOverPipe : public testing::Test
{
protected:
    // The server end must exist before SetUp opens the client through the platform; it allows one
    // instance and has 4096-byte buffers in byte mode.
    LegacyOverPipe()
        : m_path(FreshPipeName()),
          m_server(CreateNamedPipeA(m_path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                    4096, 0, nullptr)),
          m_platform(std::make_unique<CPipeDevices>(m_path))
    {
    }
    ~LegacyOverPipe() override
    {
        // The device goes first so its cancellations reach a queue that is still open; the server
        // handle closes last.
        m_device.reset();
        m_queue.Close();
        CloseHandle(m_server);
    }

    void SetUp() override
    {
        ASSERT_NE(m_server, INVALID_HANDLE_VALUE);
        // The request goes through the platform down to CPipeDevices, which reports the single
        // pipe path.
        ASSERT_EQ(m_platform.ListInterfaces(EInterfaceClass::LegacyControl).Paths.size(), 1u);
        const CResult opened = m_platform.OpenLegacy(m_path, m_device);
        ASSERT_TRUE(opened.IsOk()) << opened.SystemError;
        // From here on every completion on this handle is posted to m_queue tagged with Key.
        ASSERT_TRUE(m_device->AttachCompletionQueue(m_queue, Key).IsOk());
    }

    // The next completion posted to the queue.
    CCompletionQueue::CEntry NextCompletion() { return m_queue.Get(5000ms); }

    std::string m_path;
    HANDLE m_server;
    CWindowsPlatform m_platform;
    CCompletionQueue m_queue;
    std::unique_ptr<ILegacyDevice> m_device;
};

TEST_F(LegacyOverPipe, AReadPendsUntilDataComesAndIsPostedWithTheDevicesKey)
{
    std::array<std::uint8_t, 64> buffer{};
    COverlapped record;
    ASSERT_TRUE(m_device->StartRead(buffer, record).IsOk());
    // GetResult(false) reads the state without waiting, so an unfinished read shows as Pending
    // with ERROR_IO_INCOMPLETE.
    const CTransferResult pending = record.GetResult(false);
    EXPECT_EQ(pending.Result.Status, EStatus::Pending);
    EXPECT_EQ(pending.Result.SystemError, ERROR_IO_INCOMPLETE) << "what a legacy write's time-out reports";

    const char reply[] = "reply";
    DWORD written = 0;
    // The server handle is not overlapped, so this write completes before returning, which
    // completes the pending read.
    ASSERT_TRUE(WriteFile(m_server, reply, 5, &written, nullptr));
    const CCompletionQueue::CEntry entry = NextCompletion();
    ASSERT_EQ(entry.Outcome, CCompletionQueue::EWait::Completion);
    EXPECT_EQ(entry.Key, Key);
    // The entry points at the caller's own COverlapped, which is how a completion is matched to
    // its transfer.
    EXPECT_EQ(entry.Record, &record);
    const CTransferResult read = record.GetResult(false);
    ASSERT_TRUE(read.IsOk());
    EXPECT_EQ(read.Count, 5u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 5), "reply");
}

TEST_F(LegacyOverPipe, AWriteReachesTheOtherEndAndCompletesOnTheQueue)
{
    const std::array<std::uint8_t, 3> data{1, 2, 3};
    COverlapped record;
    CSyncEvent done(CSyncEvent::EReset::Manual);
    // A manual-reset event stays set after completion, so it can be checked after the queue entry
    // is taken.
    record.SetEvent(&done);
    ASSERT_TRUE(m_device->StartWrite(data, record).IsOk());
    const CCompletionQueue::CEntry entry = NextCompletion();
    ASSERT_EQ(entry.Outcome, CCompletionQueue::EWait::Completion);
    EXPECT_EQ(entry.Record, &record);
    EXPECT_TRUE(done.IsSet());
    EXPECT_EQ(record.GetResult(false).Count, 3u);

    std::array<std::uint8_t, 8> received{};
    DWORD count = 0;
    // Reads on the server end only once the device's write has completed, so the three bytes are
    // already in the pipe.
    ASSERT_TRUE(ReadFile(m_server, received.data(), static_cast<DWORD>(received.size()), &count, nullptr));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(received[2], 3);
}

TEST_F(LegacyOverPipe, CancellingCompletesAndPostsThePendingReadBeforeItReturns)
{
    std::array<std::uint8_t, 64> buffer{};
    COverlapped record;
    ASSERT_TRUE(m_device->StartRead(buffer, record).IsOk());
    ASSERT_TRUE(m_device->CancelIo().IsOk());
    EXPECT_FALSE(record.IsInFlight());
    EXPECT_EQ(record.GetResult(false).Result.Status, EStatus::Cancelled);
    // A zero wait shows the entry was already queued when CancelIo returned.
    const CCompletionQueue::CEntry entry = m_queue.Get(0ms);
    EXPECT_EQ(entry.Outcome, CCompletionQueue::EWait::Completion) << "posted before CancelIo returned";
    EXPECT_EQ(entry.Record, &record);
}

TEST_F(LegacyOverPipe, ClosingTheDeviceCancelsWhatIsPending)
{
    std::array<std::uint8_t, 64> buffer{};
    COverlapped record;
    ASSERT_TRUE(m_device->StartRead(buffer, record).IsOk());
    // Releasing the device cancels the pending read and posts it, so the record must outlive the
    // device.
    m_device.reset();
    EXPECT_EQ(record.GetResult(false).Result.Status, EStatus::Cancelled);
    EXPECT_EQ(m_queue.Get(0ms).Record, &record);
}

TEST_F(LegacyOverPipe, AnIoControlTheHandleDoesNotKnowIsRefusedWithTheSystemsError)
{
    std::array<std::uint8_t, LegacyIoctl::DriverNameMaxSize> name{};
    const CTransferResult answered = m_device->IoControl(LegacyIoctl::GetDriverName, {}, name);
    EXPECT_FALSE(answered.IsOk());
    // With no driver behind the pipe the call fails, reporting a non-zero system error and zero
    // bytes.
    EXPECT_NE(answered.Result.SystemError, 0);
    EXPECT_EQ(answered.Count, 0u);
}

TEST_F(LegacyOverPipe, AQueueIsAttachedOnceAndOnlyARegisteredEventUnregisters)
{
    CCompletionQueue other;
    // A second attach is refused while the first queue stays attached.
    EXPECT_FALSE(m_device->AttachCompletionQueue(other, Key).IsOk());
    CSyncEvent event(CSyncEvent::EReset::Auto);
    // An event that was never registered is rejected with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(m_device->UnregisterEventNotification(event).SystemError, ERROR_INVALID_PARAMETER);
}

TEST_F(LegacyOverPipe, AWinUsbOpenOfALegacyPathFindsNoDevice)
{
    std::unique_ptr<IWinUsbDevice> device;
    // The pipe path is not a WinUSB device, so the WinUSB open reports NoDevice.
    EXPECT_EQ(m_platform.OpenWinUsb(m_path, device).Status, EStatus::NoDevice);
}

} // namespace
} // namespace Orvel::USB::Platform::Windows::Test
