/*
 * Opens an instrument through libusb, claims its instrument interface (detaching a bound kernel
 * driver for as long as needed) and carries control and pipe transfers on it. Open is the only way
 * to build the object, and it hands over the handle only once the claim has succeeded; the
 * destructor undoes those steps in reverse. Reads and writes first pass FindPipe, which checks the
 * pipe and its direction, then go to the CTransferSet member. Writes take the per-endpoint flag
 * that SetShortPacketTerminate stores, so changing it affects later writes only.
 */
#include "external/orvel/usb/platform/libusb/LibUsbDevice.h"

#include "external/orvel/usb/platform/libusb/LibUsbContext.h"
#include "external/orvel/usb/platform/libusb/LibUsbResult.h"

#include <algorithm>
#include <cerrno>

namespace Orvel::USB::Platform::LibUsb
{

namespace
{

// A control transfer that the instrument has not answered by then has failed.
constexpr unsigned int ControlTimeoutMs = 5000;

// Only bulk and interrupt pipes take transfers; FindPipe turns any other pipe type away.
bool IsTransferPipe(const CPipeInfo& pipe)
{
    return pipe.Type == EPipeType::Bulk || pipe.Type == EPipeType::Interrupt;
}

std::size_t EndpointNumber(std::uint8_t pipeId)
{
    // Drops the direction bit, so IN 0x81 and OUT 0x01 both give 1; the result is always below 16,
    // which fits the 16-entry flag array.
    return pipeId & LIBUSB_ENDPOINT_ADDRESS_MASK;
}

} // namespace

CResult CLibUsbWinUsbDevice::Open(std::shared_ptr<CLibUsbContext> context, libusb_device* usbDevice,
                                  CInstrumentInterface instrumentInterface,
                                  std::unique_ptr<IWinUsbDevice>& device)
{
    libusb_device_handle* handle = nullptr;
    const int opened = libusb_open(usbDevice, &handle);
    if (opened != LIBUSB_SUCCESS)
    {
        return ResultOf(opened);
    }
    const int number = instrumentInterface.Number;
    bool detached = false;
    // Only a return of 1 means a driver is bound; 0 and negative errors skip the detach and leave
    // it to the claim to fail.
    if (libusb_kernel_driver_active(handle, number) == 1)
    {
        // A driver that stays bound would make the claim fail as if another application held the
        // interface; the user must hear of the driver instead. One that has just gone is no matter.
        const int detach = libusb_detach_kernel_driver(handle, number);
        if (detach != LIBUSB_SUCCESS && detach != LIBUSB_ERROR_NOT_FOUND)
        {
            libusb_close(handle);
            const CResult failure = ResultOf(detach);
            // A vanished device passes through as NoDevice; any other failure is wrapped so that
            // SystemErrorText names the driver. For example, LIBUSB_ERROR_ACCESS gives EACCES,
            // which is reported as DetachFailure(EACCES).
            return failure.Status == EStatus::NoDevice
                       ? failure
                       : CResult{EStatus::Failed, DetachFailure(failure.SystemError)};
        }
        // NOT_FOUND means this open detached nothing, so the destructor must not attach a driver
        // later.
        detached = detach == LIBUSB_SUCCESS;
    }
    const int claimed = libusb_claim_interface(handle, number);
    if (claimed != LIBUSB_SUCCESS)
    {
        if (detached)
        {
            // Rebinds the driver detached above, so a failed open leaves the interface bound as it
            // was found.
            libusb_attach_kernel_driver(handle, number);
        }
        libusb_close(handle);
        return ResultOf(claimed);
    }
    // From here the object owns the handle, and its destructor releases and closes it.
    device.reset(
        new CLibUsbWinUsbDevice(std::move(context), handle, std::move(instrumentInterface), detached));
    return {};
}

CLibUsbWinUsbDevice::CLibUsbWinUsbDevice(std::shared_ptr<CLibUsbContext> context,
                                         libusb_device_handle* handle,
                                         CInstrumentInterface instrumentInterface, bool kernelDriverDetached)
    : m_context(std::move(context)), m_handle(handle), m_interface(std::move(instrumentInterface)),
      m_kernelDriverDetached(kernelDriverDetached), m_transfers(handle)
{
}

// Transfers end before the interface is released and the handle closed.
CLibUsbWinUsbDevice::~CLibUsbWinUsbDevice()
{
    // nullopt cancels every endpoint; transfers use the claimed interface and the open handle, so
    // they end first.
    m_transfers.CancelAndWait(std::nullopt);
    libusb_release_interface(m_handle, m_interface.Number);
    if (m_kernelDriverDetached)
    {
        libusb_attach_kernel_driver(m_handle, m_interface.Number);
    }
    libusb_close(m_handle);
}

CTransferResult CLibUsbWinUsbDevice::ControlTransfer(const CSetupPacket& setup, std::span<std::uint8_t> data)
{
    // libusb moves setup.Length bytes through data, so a shorter span is refused before any bus
    // traffic; a longer one is used only up to Length.
    if (data.size() < setup.Length)
    {
        return {{EStatus::Failed, EINVAL}, 0};
    }
    // Blocks the calling thread for up to ControlTimeoutMs and returns the byte count or a
    // negative libusb error.
    const int count = libusb_control_transfer(m_handle, setup.RequestType, setup.Request, setup.Value,
                                              setup.Index, data.data(), setup.Length, ControlTimeoutMs);
    if (count < 0)
    {
        return {ResultOf(count), 0};
    }
    return {{}, static_cast<std::size_t>(count)};
}

CResult CLibUsbWinUsbDevice::SetShortPacketTerminate(std::uint8_t pipeId, bool enable)
{
    // OUT bulk pipes only; interrupt OUT pipes are refused.
    const CPipeInfo* pipe = FindPipe(pipeId, false);
    if (pipe == nullptr || pipe->Type != EPipeType::Bulk)
    {
        return {EStatus::Failed, EINVAL};
    }
    m_shortPacketTerminate[EndpointNumber(pipeId)].store(enable);
    return {};
}

CResult CLibUsbWinUsbDevice::StartRead(std::uint8_t pipeId, std::span<std::uint8_t> buffer,
                                       COverlapped& record)
{
    const CPipeInfo* pipe = FindPipe(pipeId, true);
    if (pipe == nullptr)
    {
        return {EStatus::Failed, EINVAL};
    }
    return m_transfers.Start({pipeId, pipe->Type, buffer, 0}, record);
}

// libusb only reads OUT buffers, whatever its transfer type says.
CResult CLibUsbWinUsbDevice::StartWrite(std::uint8_t pipeId, std::span<const std::uint8_t> data,
                                        COverlapped& record)
{
    const CPipeInfo* pipe = FindPipe(pipeId, false);
    if (pipe == nullptr)
    {
        return {EStatus::Failed, EINVAL};
    }
    // Read once per write, so a flag change made while this write is in flight does not affect it.
    const bool terminate = m_shortPacketTerminate[EndpointNumber(pipeId)].load();
    const std::span<std::uint8_t> buffer(const_cast<std::uint8_t*>(data.data()), data.size());
    // The pipe's packet size is the multiple: a 512-byte write on a pipe with 512-byte packets
    // ends with a zero-length packet, while 0 turns the packet off.
    return m_transfers.Start(
        {pipeId, pipe->Type, buffer, terminate ? pipe->MaximumPacketSize : std::uint16_t{0}}, record);
}

CResult CLibUsbWinUsbDevice::AbortPipe(std::uint8_t pipeId)
{
    // The direction bit of pipeId allows at most one lookup to match; either one is enough.
    if (FindPipe(pipeId, true) == nullptr && FindPipe(pipeId, false) == nullptr)
    {
        return {EStatus::Failed, EINVAL};
    }
    // Blocks until the transfers started on this endpoint before the call have completed.
    m_transfers.CancelAndWait(pipeId);
    return {};
}

// Goes through the asynchronous path so that AbortPipe ends it like any other transfer.
CTransferResult CLibUsbWinUsbDevice::WriteSync(std::uint8_t pipeId, std::span<const std::uint8_t> data)
{
    // The record is local, so the write is both started and awaited within this call.
    COverlapped record;
    const CResult started = StartWrite(pipeId, data, record);
    if (!started.IsOk())
    {
        return {started, 0};
    }
    return record.GetResult(true);
}

const CPipeInfo* CLibUsbWinUsbDevice::FindPipe(std::uint8_t pipeId, bool in) const
{
    const auto& pipes = m_interface.Pipes;
    auto pipe = std::find_if(pipes.begin(), pipes.end(),
                             [&](const CPipeInfo& candidate)
                             {
                                 // The direction must match in both places: the bit in pipeId and
                                 // the wanted direction. An IN pipe id never passes as a write.
                                 return candidate.PipeId == pipeId && IsTransferPipe(candidate) &&
                                        ((pipeId & LIBUSB_ENDPOINT_IN) != 0) == in;
                             });
    // Points into the const m_interface.Pipes, so the pointer stays valid for the object's
    // lifetime.
    return pipe == pipes.end() ? nullptr : &*pipe;
}

} // namespace Orvel::USB::Platform::LibUsb
