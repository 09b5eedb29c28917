#include "external/orvel/usb/platform/windows/WinUsbDevice.h"

#include "external/log/DiagnosticLog.h"
#include "external/orvel/usb/platform/windows/Win32Result.h"

#include <algorithm>

namespace Orvel::USB::Platform::Windows
{

namespace
{

// A control transfer that the instrument has not answered by then has failed.
constexpr ULONG ControlTimeoutMs = 5000;
constexpr std::uint8_t EndpointIn = 0x80;

EPipeType PipeTypeOf(USBD_PIPE_TYPE type)
{
    switch (type)
    {
    case UsbdPipeTypeIsochronous:
        return EPipeType::Isochronous;
    case UsbdPipeTypeBulk:
        return EPipeType::Bulk;
    case UsbdPipeTypeInterrupt:
        return EPipeType::Interrupt;
    default:
        return EPipeType::Control;
    }
}

bool IsTransferPipe(const CPipeInfo& pipe)
{
    return pipe.Type == EPipeType::Bulk || pipe.Type == EPipeType::Interrupt;
}

// The endpoints of alternate setting 0, in endpoint order.
bool QueryPipesOf(WINUSB_INTERFACE_HANDLE usb, std::vector<CPipeInfo>& pipes)
{
    USB_INTERFACE_DESCRIPTOR setting{};
    if (!WinUsb_QueryInterfaceSettings(usb, 0, &setting))
    {
        return false;
    }
    for (UCHAR index = 0; index < setting.bNumEndpoints; ++index)
    {
        WINUSB_PIPE_INFORMATION pipe{};
        if (!WinUsb_QueryPipe(usb, 0, index, &pipe))
        {
            return false;
        }
        pipes.push_back({PipeTypeOf(pipe.PipeType), pipe.PipeId, pipe.MaximumPacketSize});
    }
    return true;
}

// WinUSB bounds control transfers on the default pipe by itself; the policy only makes the bound
// the transport's own. Like libusb, a device that refuses it is used all the same.
void BoundControlTransfers(WINUSB_INTERFACE_HANDLE usb)
{
    ULONG timeout = ControlTimeoutMs;
    if (!WinUsb_SetPipePolicy(usb, 0, PIPE_TRANSFER_TIMEOUT, sizeof(timeout), &timeout))
    {
        const DWORD error = GetLastError();
        Frelk::Log::ProgramLog().WriteFormatted("WinUSB did not take the control pipe's time-out of %lu ms "
                                                "(system error %lu: %s); WinUSB's own applies",
                                                timeout, error,
                                                Win32ErrorText(static_cast<int>(error)).c_str());
    }
}

} // namespace

CResult CWindowsWinUsbDevice::Open(HANDLE file, std::unique_ptr<IWinUsbDevice>& device)
{
    WINUSB_INTERFACE_HANDLE usb = nullptr;
    if (!WinUsb_Initialize(file, &usb))
    {
        const CResult failed = LastWin32Result();
        CloseHandle(file);
        return failed;
    }
    std::vector<CPipeInfo> pipes;
    if (!QueryPipesOf(usb, pipes))
    {
        const CResult failed = LastWin32Result();
        WinUsb_Free(usb);
        CloseHandle(file);
        return failed;
    }
    BoundControlTransfers(usb);
    device.reset(new CWindowsWinUsbDevice(file, usb, std::move(pipes)));
    return {};
}

CWindowsWinUsbDevice::CWindowsWinUsbDevice(HANDLE file, WINUSB_INTERFACE_HANDLE usb,
                                           std::vector<CPipeInfo> pipes)
    : m_file(file), m_usb(usb), m_pipes(std::move(pipes)),
      m_requests([this](OVERLAPPED& overlapped) { return ResultOf(overlapped); })
{
}

CWindowsWinUsbDevice::~CWindowsWinUsbDevice()
{
    for (const CPipeInfo& pipe : m_pipes)
    {
        WinUsb_AbortPipe(m_usb, pipe.PipeId);
    }
    m_requests.WaitFor(std::nullopt);
    WinUsb_Free(m_usb);
    CloseHandle(m_file);
}

// Synchronous on the overlapped handle: WinUSB waits for the transfer (at most the pipe's
// time-out) when no OVERLAPPED is given.
CTransferResult CWindowsWinUsbDevice::ControlTransfer(const CSetupPacket& setup, std::span<std::uint8_t> data)
{
    if (data.size() < setup.Length)
    {
        return {ResultOfWin32(ERROR_INVALID_PARAMETER), 0};
    }
    WINUSB_SETUP_PACKET packet{};
    packet.RequestType = setup.RequestType;
    packet.Request = setup.Request;
    packet.Value = setup.Value;
    packet.Index = setup.Index;
    packet.Length = setup.Length;
    ULONG count = 0;
    if (!WinUsb_ControlTransfer(m_usb, packet, data.data(), setup.Length, &count, nullptr))
    {
        return {LastWin32Result(), count};
    }
    return {{}, count};
}

// WinUSB sends no zero-length packet after a write of whole packets unless the pipe says so.
CResult CWindowsWinUsbDevice::SetShortPacketTerminate(std::uint8_t pipeId, bool enable)
{
    const CPipeInfo* pipe = FindPipe(pipeId, false);
    if (pipe == nullptr || pipe->Type != EPipeType::Bulk)
    {
        return ResultOfWin32(ERROR_INVALID_PARAMETER);
    }
    UCHAR value = enable ? TRUE : FALSE;
    if (!WinUsb_SetPipePolicy(m_usb, pipeId, SHORT_PACKET_TERMINATE, sizeof(value), &value))
    {
        return LastWin32Result();
    }
    return {};
}

CResult CWindowsWinUsbDevice::StartRead(std::uint8_t pipeId, std::span<std::uint8_t> buffer,
                                        COverlapped& record)
{
    if (FindPipe(pipeId, true) == nullptr)
    {
        return ResultOfWin32(ERROR_INVALID_PARAMETER);
    }
    return m_requests.Start(pipeId, record,
                            [&](OVERLAPPED& overlapped)
                            {
                                return WinUsb_ReadPipe(m_usb, pipeId, buffer.data(),
                                                       static_cast<ULONG>(buffer.size()), nullptr,
                                                       &overlapped);
                            });
}

// WinUSB only reads the buffer of a write, whatever its signature says.
CResult CWindowsWinUsbDevice::StartWrite(std::uint8_t pipeId, std::span<const std::uint8_t> data,
                                         COverlapped& record)
{
    if (FindPipe(pipeId, false) == nullptr)
    {
        return ResultOfWin32(ERROR_INVALID_PARAMETER);
    }
    return m_requests.Start(pipeId, record,
                            [&](OVERLAPPED& overlapped)
                            {
                                return WinUsb_WritePipe(m_usb, pipeId, const_cast<std::uint8_t*>(data.data()),
                                                        static_cast<ULONG>(data.size()), nullptr,
                                                        &overlapped);
                            });
}

// WinUsb_AbortPipe cancels; the transfers end when their events are set, which is waited for.
CResult CWindowsWinUsbDevice::AbortPipe(std::uint8_t pipeId)
{
    if (FindPipe(pipeId, true) == nullptr && FindPipe(pipeId, false) == nullptr)
    {
        return ResultOfWin32(ERROR_INVALID_PARAMETER);
    }
    const CResult aborted = WinUsb_AbortPipe(m_usb, pipeId) ? CResult{} : LastWin32Result();
    m_requests.WaitFor(pipeId);
    return aborted;
}

// Goes through the overlapped path so that AbortPipe ends it like any other transfer.
CTransferResult CWindowsWinUsbDevice::WriteSync(std::uint8_t pipeId, std::span<const std::uint8_t> data)
{
    COverlapped record;
    const CResult started = StartWrite(pipeId, data, record);
    if (!started.IsOk())
    {
        return {started, 0};
    }
    return record.GetResult(true);
}

const CPipeInfo* CWindowsWinUsbDevice::FindPipe(std::uint8_t pipeId, bool in) const
{
    auto pipe = std::find_if(m_pipes.begin(), m_pipes.end(),
                             [&](const CPipeInfo& candidate) {
                                 return candidate.PipeId == pipeId && IsTransferPipe(candidate) &&
                                        ((pipeId & EndpointIn) != 0) == in;
                             });
    return pipe == m_pipes.end() ? nullptr : &*pipe;
}

// Watcher thread: the request's event is set, so this does not wait.
CTransferResult CWindowsWinUsbDevice::ResultOf(OVERLAPPED& overlapped) const
{
    ULONG count = 0;
    if (!WinUsb_GetOverlappedResult(m_usb, &overlapped, &count, FALSE))
    {
        return {LastWin32Result(), count};
    }
    return {{}, count};
}

} // namespace Orvel::USB::Platform::Windows
