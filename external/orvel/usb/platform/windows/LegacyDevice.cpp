/*
 * Wraps a file handle opened on the legacy driver. DeviceIoControl calls run overlapped and wait
 * in place. Reads and writes go through COverlappedRequests, so the watcher thread completes their
 * records. A second watcher waits on the driver's own event and sets whichever CSyncEvent is
 * registered.
 */
#include "external/orvel/usb/platform/windows/LegacyDevice.h"

#include "external/orvel/usb/platform/CompletionQueue.h"
#include "external/orvel/usb/platform/LegacyIoctl.h"
#include "external/orvel/usb/platform/SyncEvent.h"
#include "external/orvel/usb/platform/windows/Win32Result.h"

#include <cstring>

namespace Orvel::USB::Platform::Windows
{

CResult CWindowsLegacyDevice::Open(HANDLE file, std::unique_ptr<ILegacyDevice>& device)
{
    HANDLE driverEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (driverEvent == nullptr)
    {
        // Captured before CloseHandle, which could overwrite the thread's last error.
        const CResult failed = LastWin32Result();
        CloseHandle(file);
        return failed;
    }
    device.reset(new CWindowsLegacyDevice(file, driverEvent));
    return {};
}

CWindowsLegacyDevice::CWindowsLegacyDevice(HANDLE file, HANDLE driverEvent)
    : m_file(file), m_driverEvent(driverEvent),
      m_requests([this](OVERLAPPED& overlapped) { return ResultOf(overlapped); })
{
}

CWindowsLegacyDevice::~CWindowsLegacyDevice()
{
    // Cancels and then waits for every request in flight, so no completion touches the device once
    // its members go.
    CancelIo();
    bool registered = false;
    {
        std::lock_guard lock(m_lock);
        registered = m_notified != nullptr;
    }
    if (registered)
    {
        TellDriver(LegacyIoctl::UnregisterEvent);
    }
    // Comes before CloseHandle, so the watcher neither waits on the event nor runs
    // PassOnDriverEvent once the event is closed.
    m_eventWatcher.Forget(m_driverEvent);
    CloseHandle(m_file);
    CloseHandle(m_driverEvent);
}

// Overlapped like every request on the handle, waited for here.
CTransferResult CWindowsLegacyDevice::IoControl(std::uint32_t code, std::span<const std::uint8_t> input,
                                                std::span<std::uint8_t> output)
{
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr)
    {
        return {LastWin32Result(), 0};
    }
    DWORD count = 0;
    // DeviceIoControl takes a non-const input pointer; the byte count comes from
    // GetOverlappedResult rather than this call.
    BOOL done = DeviceIoControl(m_file, code, const_cast<std::uint8_t*>(input.data()),
                                static_cast<DWORD>(input.size()), output.data(),
                                static_cast<DWORD>(output.size()), nullptr, &overlapped);
    if (done || GetLastError() == ERROR_IO_PENDING)
    {
        // Waits with bWait TRUE on the call's own manual-reset event, whether the operation is
        // pending or already done.
        done = GetOverlappedResult(m_file, &overlapped, &count, TRUE);
    }
    // Built before CloseHandle, so LastWin32Result still sees the failing call's error.
    const CTransferResult result{done ? CResult{} : LastWin32Result(), count};
    CloseHandle(overlapped.hEvent);
    return result;
}

CResult CWindowsLegacyDevice::TellDriver(std::uint32_t code)
{
    // The handle is widened to 64 bits and sent as eight raw bytes, with no output.
    std::uint64_t value = reinterpret_cast<std::uintptr_t>(m_driverEvent);
    std::uint8_t input[sizeof(value)];
    std::memcpy(input, &value, sizeof(value));
    return IoControl(code, input, {}).Result;
}

CResult CWindowsLegacyDevice::RegisterEventNotification(CSyncEvent& event)
{
    bool watched = false;
    {
        std::lock_guard lock(m_lock);
        watched = m_notified != nullptr;
    }
    const CResult registered = TellDriver(LegacyIoctl::RegisterEvent);
    if (!registered.IsOk())
    {
        return registered;
    }
    {
        std::lock_guard lock(m_lock);
        m_notified = &event;
    }
    // Only the first registration adds the watch; a later one just retargets m_notified, because
    // the driver event is watched once.
    if (!watched && !m_eventWatcher.Watch(
                        m_driverEvent, [this] { PassOnDriverEvent(); }, false))
    {
        return ResultOfWin32(ERROR_TOO_MANY_CMDS);
    }
    return {};
}

CResult CWindowsLegacyDevice::UnregisterEventNotification(CSyncEvent& event)
{
    {
        std::lock_guard lock(m_lock);
        if (m_notified != &event)
        {
            return ResultOfWin32(ERROR_INVALID_PARAMETER);
        }
    }
    const CResult unregistered = TellDriver(LegacyIoctl::UnregisterEvent);
    // Forget returns only when PassOnDriverEvent neither runs nor can start. The driver's result
    // is returned while local state is cleared either way.
    m_eventWatcher.Forget(m_driverEvent);
    {
        std::lock_guard lock(m_lock);
        m_notified = nullptr;
    }
    return unregistered;
}

// Watcher thread.
void CWindowsLegacyDevice::PassOnDriverEvent()
{
    // The lock is held while setting, so Unregister cannot clear m_notified midway.
    std::lock_guard lock(m_lock);
    if (m_notified != nullptr)
    {
        m_notified->Set();
    }
}

CResult CWindowsLegacyDevice::AttachCompletionQueue(CCompletionQueue& queue, std::uintptr_t key)
{
    if (m_queueAttached)
    {
        return ResultOfWin32(ERROR_ALREADY_ASSIGNED);
    }
    m_queueAttached = true;
    // The queue is captured by reference, and the watcher thread posts each completed record to it
    // with this key.
    m_requests.SetAfterCompletion([&queue, key](COverlapped& record) { queue.Post(key, &record); });
    return {};
}

CResult CWindowsLegacyDevice::StartRead(std::span<std::uint8_t> buffer, COverlapped& record)
{
    // Pipe 0 groups every read and write together. The lambda captures by reference because Start
    // calls it before returning.
    return m_requests.Start(
        0, record,
        [&](OVERLAPPED& overlapped)
        { return ReadFile(m_file, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped); });
}

CResult CWindowsLegacyDevice::StartWrite(std::span<const std::uint8_t> data, COverlapped& record)
{
    return m_requests.Start(
        0, record,
        [&](OVERLAPPED& overlapped)
        { return WriteFile(m_file, data.data(), static_cast<DWORD>(data.size()), nullptr, &overlapped); });
}

CResult CWindowsLegacyDevice::CancelIo()
{
    const CResult cancelled =
        CancelIoEx(m_file, nullptr) || GetLastError() == ERROR_NOT_FOUND ? CResult{} : LastWin32Result();
    m_requests.WaitFor(std::nullopt);
    return cancelled;
}

// Watcher thread: the request's event is set, so this does not wait.
CTransferResult CWindowsLegacyDevice::ResultOf(OVERLAPPED& overlapped) const
{
    DWORD count = 0;
    if (!GetOverlappedResult(m_file, &overlapped, &count, FALSE))
    {
        return {LastWin32Result(), count};
    }
    return {{}, count};
}

} // namespace Orvel::USB::Platform::Windows
