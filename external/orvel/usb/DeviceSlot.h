// One place of the device manager's slot table: the device that occupies it, its description
// and everything its I/O needs. The manager owns the slots for its whole life, so worker threads
// may always touch a slot's flags, records and buffers.
#pragma once

#include "external/orvel/usb/StreamCallback.h"
#include "external/orvel/usb/USBDeviceInfo.h"
#include "external/orvel/usb/platform/Overlapped.h"
#include "external/orvel/usb/platform/SyncEvent.h"
#include "external/orvel/usb/platform/UsbPlatform.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace Orvel::USB
{

// Every read and every queued write uses a buffer of this size; a frame is never longer.
inline constexpr std::size_t TransferBufferSize = 0xC000;
inline constexpr std::size_t InterruptBufferSize = 16;

// A queued write of the WinUSB kind that waits for the one in flight.
struct CWaitingWrite
{
    std::vector<std::uint8_t> Data;
    std::uint64_t UserValue = 0;
    std::int32_t Sequence = -1;
};

class CDeviceSlot
{
public:
    explicit CDeviceSlot(std::uint8_t index);
    CDeviceSlot(const CDeviceSlot&) = delete;
    CDeviceSlot& operator=(const CDeviceSlot&) = delete;

    const std::uint8_t Index;

    // GUI thread only.
    std::string Path; // empty: the slot is free
    std::unique_ptr<CUSBDeviceInfo> Description;
    bool UsesDriverEvents = false;
    bool Open = false;
    std::unique_ptr<Platform::IWinUsbDevice> WinUsbDevice;
    std::uint8_t InterruptPipe = 0;
    std::uint8_t BulkInPipe = 0;
    std::uint8_t BulkOutPipe = 0;
    std::thread PipeThread;

    // Shared with the worker threads.
    std::atomic<bool> ReadPending{false};
    std::atomic<bool> WritePending{false};
    std::atomic<bool> Closing{false};
    std::atomic<bool> Priming{false};
    std::atomic<std::uint64_t> WriteUserValue{0};
    std::atomic<std::int32_t> WriteSequence{-1};
    // Legacy transfers started and not yet handled by the completion thread.
    std::atomic<int> LegacyInFlight{0};
    // WinUSB: when the queued write in flight is overdue (steady clock ticks); set before it starts.
    std::atomic<std::chrono::steady_clock::rep> WriteDeadline{0};

    // Pipe thread only: failed interrupt reads in a row, and when to try the next one.
    int InterruptFailures = 0;
    std::optional<std::chrono::steady_clock::time_point> InterruptRetryAt;

    // The device fills ReadBuffer while ReadPending is set; the worker that handles the read's
    // completion reads it before the next read starts. WriteBuffer is refilled only after the
    // previous queued write has completed. SyncWriteBuffer holds a legacy blocking write for as
    // long as its transfer may still use it.
    std::vector<std::uint8_t> ReadBuffer;
    std::vector<std::uint8_t> WriteBuffer;
    std::vector<std::uint8_t> SyncWriteBuffer;
    std::array<std::uint8_t, InterruptBufferSize> InterruptBuffer{};

    // WinUSB: one record per pipe, each completing into its manual-reset event; the stop event
    // ends the pipe thread.
    Platform::CSyncEvent InterruptEvent{Platform::CSyncEvent::EReset::Manual};
    Platform::CSyncEvent BulkInEvent{Platform::CSyncEvent::EReset::Manual};
    Platform::CSyncEvent BulkOutEvent{Platform::CSyncEvent::EReset::Manual};
    Platform::CSyncEvent StopEvent{Platform::CSyncEvent::EReset::Auto};
    // Set when a queued write has started, so that the pipe thread watches its deadline.
    Platform::CSyncEvent WriteStartedEvent{Platform::CSyncEvent::EReset::Auto};
    Platform::COverlapped InterruptRecord;
    Platform::COverlapped BulkInRecord;
    Platform::COverlapped BulkOutRecord;

    // Legacy: records completing through the manager's completion queue, and the event the
    // driver sets when it has event records.
    Platform::COverlapped ReadRecord;
    Platform::COverlapped WriteRecord;
    Platform::COverlapped SyncWriteRecord;
    Platform::CSyncEvent DriverEvent{Platform::CSyncEvent::EReset::Auto};

    bool IsWinUsb() const { return WinUsbDevice != nullptr; }
    bool HasDevice() const { return WinUsbDevice != nullptr || m_legacyDevice != nullptr; }

    // GUI thread. The legacy device is also used by the event-listener thread, so it changes only
    // under the slot's I/O lock.
    Platform::ILegacyDevice* GetLegacyDevice() const { return m_legacyDevice.get(); }
    void SetLegacyDevice(std::unique_ptr<Platform::ILegacyDevice> device);

    // GUI thread: takes write pending once the previous queued write has released it, waiting at
    // most limit; false when it is still taken then.
    bool TakeWrite(std::chrono::milliseconds limit);
    // Worker thread that handled a queued write's completion: clears write pending and wakes
    // TakeWrite.
    void ReleaseWrite();

    // WinUSB, GUI thread: takes write pending when no queued write is in flight (StartNow: the
    // caller starts this write); otherwise the write, copied, waits behind the one in flight, at
    // most MaxWaitingWrites of them.
    enum class EWriteTurn
    {
        StartNow,
        Waits,
        QueueFull,
    };
    static constexpr std::size_t MaxWaitingWrites = 8;
    EWriteTurn TakeWriteOrWait(std::span<const std::uint8_t> data, std::uint64_t userValue,
                               std::int32_t sequence);
    // WinUSB, pipe thread, once a queued write has been reported: the next waiting write, for which
    // write pending stays taken; none: write pending is released.
    std::optional<CWaitingWrite> NextWaitingWrite();
    // The pipe thread, or the GUI thread once the pipe thread has ended: every waiting write, in
    // order; write pending is released.
    std::deque<CWaitingWrite> TakeWaitingWrites();

    // GUI thread.
    void SetCallback(IStreamCallback* callback);
    IStreamCallback* GetCallback() const;

    // GUI thread: from its return on no delivery runs or starts until the next Reopen.
    void BeginClosing();
    void Reopen();

    // Worker threads: runs deliver(callback) unless the slot is closing or has no callback; a
    // closing slot waits for a running delivery to end.
    template <typename Action> void Deliver(Action&& deliver)
    {
        std::lock_guard<std::mutex> guard(m_ioLock);
        if (!Closing.load() && m_callback != nullptr)
        {
            deliver(*m_callback);
        }
    }

    // Event-listener thread: runs fetch(device, callback or none) on the open legacy device
    // unless the slot is closing; neither can go away meanwhile.
    template <typename Action> void WithLegacyDevice(Action&& fetch)
    {
        std::lock_guard<std::mutex> guard(m_ioLock);
        if (!Closing.load() && m_legacyDevice != nullptr)
        {
            fetch(*m_legacyDevice, m_callback);
        }
    }

private:
    std::mutex m_writeLock; // orders ReleaseWrite's notification with TakeWrite's check
    std::condition_variable m_writeReleased;
    std::deque<CWaitingWrite> m_waitingWrites; // guarded by m_writeLock
    mutable std::mutex m_ioLock; // guards m_callback and m_legacyDevice and spans every delivery
    IStreamCallback* m_callback = nullptr;
    std::unique_ptr<Platform::ILegacyDevice> m_legacyDevice;
};

} // namespace Orvel::USB
