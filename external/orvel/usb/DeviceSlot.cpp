/*
 * Keeps the order of a slot's writes and shields deliveries from closing. WritePending marks a
 * queued write in flight. TakeWrite or TakeWriteOrWait takes it, and ReleaseWrite, an empty
 * NextWaitingWrite or TakeWaitingWrites give it back. m_writeLock guards the waiting queue and
 * orders those flag changes with TakeWrite's wait. m_ioLock guards the callback, the legacy device
 * and each change of Closing, so BeginClosing waits for a running delivery.
 */
#include "external/orvel/usb/DeviceSlot.h"

#include <utility>

namespace Orvel::USB
{

CDeviceSlot::CDeviceSlot(std::uint8_t index)
    : Index(index), ReadBuffer(TransferBufferSize), WriteBuffer(TransferBufferSize),
      SyncWriteBuffer(TransferBufferSize)
{
    // Each WinUSB pipe record is bound once to its own manual-reset event for the slot's whole
    // life.
    InterruptRecord.SetEvent(&InterruptEvent);
    BulkInRecord.SetEvent(&BulkInEvent);
    BulkOutRecord.SetEvent(&BulkOutEvent);
}

void CDeviceSlot::SetLegacyDevice(std::unique_ptr<Platform::ILegacyDevice> device)
{
    std::unique_ptr<Platform::ILegacyDevice> previous;
    {
        std::lock_guard<std::mutex> guard(m_ioLock);
        // The swap happens under the I/O lock, so WithLegacyDevice sees either the old device or
        // the new one.
        previous = std::exchange(m_legacyDevice, std::move(device));
    }
    // The old device, if any, is released here, outside the lock: releasing cancels its
    // transfers, which may take a moment.
}

bool CDeviceSlot::TakeWrite(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_writeLock);
    // exchange(true) tests and takes the flag in one step; the call gives false if the flag is
    // still taken at the limit.
    return m_writeReleased.wait_for(lock, limit, [this] { return !WritePending.exchange(true); });
}

void CDeviceSlot::ReleaseWrite()
{
    WritePending.store(false);
    {
        // The empty lock scope waits out a TakeWrite that holds the lock between its check and its
        // wait, so the notification cannot be lost.
        std::lock_guard lock(m_writeLock);
    }
    m_writeReleased.notify_all();
}

CDeviceSlot::EWriteTurn CDeviceSlot::TakeWriteOrWait(std::span<const std::uint8_t> data,
                                                     std::uint64_t userValue, std::int32_t sequence)
{
    std::lock_guard lock(m_writeLock);
    if (!WritePending.exchange(true))
    {
        return EWriteTurn::StartNow;
    }
    // When the queue already holds 8 writes this one is refused, and the flag stays with the write
    // in flight.
    if (m_waitingWrites.size() >= MaxWaitingWrites)
    {
        return EWriteTurn::QueueFull;
    }
    m_waitingWrites.push_back({{data.begin(), data.end()}, userValue, sequence});
    return EWriteTurn::Waits;
}

std::optional<CWaitingWrite> CDeviceSlot::NextWaitingWrite()
{
    std::lock_guard lock(m_writeLock);
    if (m_waitingWrites.empty())
    {
        // The flag is cleared under the same lock TakeWriteOrWait queues under, so a concurrent
        // write either starts itself or is found here.
        WritePending.store(false);
        return std::nullopt;
    }
    // The flag stays set and passes to this write.
    CWaitingWrite next = std::move(m_waitingWrites.front());
    m_waitingWrites.pop_front();
    return next;
}

std::deque<CWaitingWrite> CDeviceSlot::TakeWaitingWrites()
{
    std::lock_guard lock(m_writeLock);
    WritePending.store(false);
    return std::exchange(m_waitingWrites, {});
}

void CDeviceSlot::SetCallback(IStreamCallback* callback)
{
    std::lock_guard<std::mutex> guard(m_ioLock);
    m_callback = callback;
}

IStreamCallback* CDeviceSlot::GetCallback() const
{
    std::lock_guard<std::mutex> guard(m_ioLock);
    return m_callback;
}

void CDeviceSlot::BeginClosing()
{
    std::lock_guard<std::mutex> guard(m_ioLock);
    // Taking the lock waits for a running Deliver or WithLegacyDevice to end before Closing is
    // set.
    Closing.store(true);
}

void CDeviceSlot::Reopen()
{
    std::lock_guard<std::mutex> guard(m_ioLock);
    Closing.store(false);
}

} // namespace Orvel::USB
