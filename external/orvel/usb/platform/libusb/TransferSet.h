// The asynchronous transfers of one open device, each with the record it completes. Transfers
// start on any thread and complete on the context's event thread, which completes the record
// (setting its event) and wakes whoever waits for the device's transfers to end; nothing else.
#pragma once

#include "external/orvel/usb/platform/Overlapped.h"
#include "external/orvel/usb/platform/UsbPlatform.h"

#include <condition_variable>
#include <cstdint>
#include <libusb.h>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace Orvel::USB::Platform::LibUsb
{

struct CTransferRequest
{
    std::uint8_t Endpoint = 0;
    EPipeType Type = EPipeType::Bulk;
    // Written by IN transfers, read by OUT transfers.
    std::span<std::uint8_t> Buffer;
    // OUT only: end the transfer with a zero-length packet when its length is a multiple of this
    // (0: never). libusb adds the packet on Linux; where it cannot, the transfer does not start
    // (Unsupported).
    std::uint16_t ZeroPacketMultiple = 0;
};

class CTransferSet
{
public:
    explicit CTransferSet(libusb_device_handle* handle) : m_handle(handle) {}
    CTransferSet(const CTransferSet&) = delete;
    CTransferSet& operator=(const CTransferSet&) = delete;
    // Cancels and waits for whatever is still in flight.
    ~CTransferSet();

    // Does not block beyond submitting. Fails (record untouched) when the record is in flight or
    // libusb refuses the transfer.
    CResult Start(const CTransferRequest& request, COverlapped& record);

    // Cancels the transfers in flight on the endpoint (every endpoint when none) and blocks until
    // each has completed and its record's event is set. Transfers started meanwhile are not
    // waited for. Any thread but the event thread.
    void CancelAndWait(std::optional<std::uint8_t> endpoint);

private:
    struct CFlight
    {
        libusb_transfer* Transfer = nullptr;
        COverlapped* Record = nullptr;
        std::uint64_t Id = 0;
        std::uint8_t Endpoint = 0;
        // An abort came while the transfer was being submitted.
        bool CancelRequested = false;
    };

    CResult Submit(libusb_transfer* transfer, COverlapped& record);
    // Event thread.
    static void LIBUSB_CALL OnTransferDone(libusb_transfer* transfer);
    void Finish(libusb_transfer* transfer);
    std::vector<CFlight>::iterator FlightOf(libusb_transfer* transfer);
    bool HasFlightUpTo(std::optional<std::uint8_t> endpoint, std::uint64_t lastId) const;

    libusb_device_handle* const m_handle;
    mutable std::mutex m_lock;
    std::condition_variable m_finished;
    // Guarded by m_lock. A transfer is freed only after leaving m_flights, so it can be cancelled
    // under the lock.
    std::vector<CFlight> m_flights;
    std::uint64_t m_nextId = 1;
};

} // namespace Orvel::USB::Platform::LibUsb
