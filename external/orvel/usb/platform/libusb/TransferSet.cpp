#include "external/orvel/usb/platform/libusb/TransferSet.h"

#include "external/orvel/usb/platform/libusb/LibUsbResult.h"

#include <algorithm>
#include <cerrno>
#include <climits>

namespace Orvel::USB::Platform::LibUsb
{

namespace
{

bool EndsOnPacketBoundary(const CTransferRequest& request)
{
    return request.ZeroPacketMultiple != 0 && !request.Buffer.empty() &&
           request.Buffer.size() % request.ZeroPacketMultiple == 0;
}

// Transfers have no time-out of libusb's own: the transport bounds every write by aborting the
// pipe at its write limit, and a read waits for the instrument for as long as the device is open,
// since closing cancels it (CancelAndWait).
void Fill(libusb_transfer* transfer, libusb_device_handle* handle, const CTransferRequest& request,
          libusb_transfer_cb_fn callback, void* self)
{
    const int length = static_cast<int>(request.Buffer.size());
    if (request.Type == EPipeType::Interrupt)
    {
        libusb_fill_interrupt_transfer(transfer, handle, request.Endpoint, request.Buffer.data(), length,
                                       callback, self, 0);
    }
    else
    {
        libusb_fill_bulk_transfer(transfer, handle, request.Endpoint, request.Buffer.data(), length, callback,
                                  self, 0);
    }
    if (EndsOnPacketBoundary(request))
    {
        transfer->flags = LIBUSB_TRANSFER_ADD_ZERO_PACKET;
    }
}

} // namespace

CTransferSet::~CTransferSet()
{
    CancelAndWait(std::nullopt);
}

CResult CTransferSet::Start(const CTransferRequest& request, COverlapped& record)
{
    if (request.Buffer.size() > static_cast<std::size_t>(INT_MAX))
    {
        return {EStatus::Failed, EINVAL};
    }
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (transfer == nullptr)
    {
        return {EStatus::Failed, ENOMEM};
    }
    if (!record.Begin())
    {
        libusb_free_transfer(transfer);
        return {EStatus::Failed, EBUSY};
    }
    Fill(transfer, m_handle, request, &CTransferSet::OnTransferDone, this);
    const CResult result = Submit(transfer, record);
    if (!result.IsOk())
    {
        record.Abandon();
        libusb_free_transfer(transfer);
    }
    return result;
}

// The flight is listed before libusb has the transfer, because it may complete at once on the
// event thread (a completed transfer is no longer listed after the submission).
CResult CTransferSet::Submit(libusb_transfer* transfer, COverlapped& record)
{
    {
        std::lock_guard lock(m_lock);
        m_flights.push_back({transfer, &record, m_nextId++, transfer->endpoint});
    }
    const int submitted = libusb_submit_transfer(transfer);
    std::lock_guard lock(m_lock);
    const auto flight = FlightOf(transfer);
    if (submitted != LIBUSB_SUCCESS)
    {
        m_flights.erase(flight);
        m_finished.notify_all();
    }
    else if (flight != m_flights.end() && flight->CancelRequested)
    {
        libusb_cancel_transfer(transfer);
    }
    return ResultOf(submitted);
}

void LIBUSB_CALL CTransferSet::OnTransferDone(libusb_transfer* transfer)
{
    static_cast<CTransferSet*>(transfer->user_data)->Finish(transfer);
}

// Event thread. The record is completed before the flight leaves the list, so that whoever waits
// for the list finds the record's event set.
void CTransferSet::Finish(libusb_transfer* transfer)
{
    COverlapped* record = nullptr;
    {
        std::lock_guard lock(m_lock);
        record = FlightOf(transfer)->Record;
    }
    record->Complete(TransferResultOf(transfer->status, transfer->actual_length));
    {
        std::lock_guard lock(m_lock);
        m_flights.erase(FlightOf(transfer));
        m_finished.notify_all();
    }
    libusb_free_transfer(transfer);
}

// Under m_lock; end() once the transfer has been finished.
std::vector<CTransferSet::CFlight>::iterator CTransferSet::FlightOf(libusb_transfer* transfer)
{
    return std::find_if(m_flights.begin(), m_flights.end(),
                        [&](const CFlight& flight) { return flight.Transfer == transfer; });
}

void CTransferSet::CancelAndWait(std::optional<std::uint8_t> endpoint)
{
    std::unique_lock lock(m_lock);
    const std::uint64_t lastId = m_nextId - 1;
    for (CFlight& flight : m_flights)
    {
        if (!endpoint || flight.Endpoint == *endpoint)
        {
            // Fails harmlessly for a transfer that has just completed and is being finished, and
            // for one still being submitted, which Submit then cancels.
            flight.CancelRequested = true;
            libusb_cancel_transfer(flight.Transfer);
        }
    }
    m_finished.wait(lock, [&] { return !HasFlightUpTo(endpoint, lastId); });
}

bool CTransferSet::HasFlightUpTo(std::optional<std::uint8_t> endpoint, std::uint64_t lastId) const
{
    return std::any_of(m_flights.begin(), m_flights.end(),
                       [&](const CFlight& flight)
                       { return flight.Id <= lastId && (!endpoint || flight.Endpoint == *endpoint); });
}

} // namespace Orvel::USB::Platform::LibUsb
