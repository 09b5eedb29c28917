// Opening, closing and resetting device slots; GUI thread.
#include "external/orvel/usb/InterfaceClass.h"
#include "external/orvel/usb/USBMan.h"
#include "message-core/Crc16.h"

#include <algorithm>
#include <array>

namespace Orvel::USB
{

namespace
{

constexpr std::chrono::milliseconds PrimingPause{50};
constexpr std::chrono::milliseconds ReadDrainPoll{5};

// The Ctrl protocol's version query (protocol 7, version 0, message 0, no payload). The
// instrument answers it, and the answer completes a pending read.
std::array<std::uint8_t, 18> VersionQueryFrame()
{
    std::array<std::uint8_t, 18> frame{0, 0, 0, 18, 0, 0, 0, 7};
    std::uint16_t crc = Torva::Crc16(frame.data(), 16);
    frame[16] = static_cast<std::uint8_t>(crc >> 8);
    frame[17] = static_cast<std::uint8_t>(crc);
    return frame;
}

} // namespace

CDeviceSlot& CUSBMan::SlotAt(std::int32_t slot) const
{
    if (slot < 0 || static_cast<std::size_t>(slot) >= m_slots.size())
    {
        throw XUSBException(ResultOpenFailed, ConditionError(ECondition::NoDevice));
    }
    return *m_slots[static_cast<std::size_t>(slot)];
}

CDeviceSlot& CUSBMan::OpenSlotAt(std::int32_t slot, std::int32_t failureCode) const
{
    if (!IsOpen(slot))
    {
        throw XUSBException(failureCode, ConditionError(ECondition::NoDevice));
    }
    return *m_slots[static_cast<std::size_t>(slot)];
}

void CUSBMan::OpenPort(std::int32_t slotIndex, IStreamCallback* callback, bool startReading)
{
    CDeviceSlot& slot = SlotAt(slotIndex);
    if (slot.Path.empty() || slot.Open)
    {
        throw XUSBException(ResultOpenFailed,
                            ConditionError(slot.Open ? ECondition::InUse : ECondition::NoDevice));
    }
    slot.SetCallback(callback);
    try
    {
        OpenDevice(slot);
    }
    catch (const XUSBException&)
    {
        slot.SetCallback(nullptr);
        throw;
    }
    slot.Open = true;
    slot.WritePending.store(false);
    slot.ReadPending.store(false);
    slot.Reopen();
    ReportDevicesOpen();
    if (startReading)
    {
        StartReading(slot);
    }
}

void CUSBMan::OpenDevice(CDeviceSlot& slot)
{
    const CInterfaceClass* interfaceClass = nullptr;
    if (m_known.Contains(slot.Path))
    {
        interfaceClass = FindInterfaceClass(m_known.GetGuid(m_known.IndexOf(slot.Path)));
    }
    if (interfaceClass == nullptr)
    {
        throw XUSBException(ResultOpenFailed, ConditionError(ECondition::NoDevice));
    }
    if (interfaceClass->Class == Platform::EInterfaceClass::WinUsb)
    {
        OpenWinUsb(slot);
    }
    else
    {
        OpenLegacy(slot);
    }
}

// Access denied is reported to the factory as well, which shows the in-use message.
void CUSBMan::ThrowOpenFailure(CDeviceSlot& slot, const Platform::CResult& opened)
{
    if (opened.Status == Platform::EStatus::HeldByOther)
    {
        if (slot.Description)
        {
            slot.Description->SetInUse(true);
        }
        m_callback.OnDeviceError(slot.Index, {ResultDeviceInUse, opened.SystemError});
        throw XUSBException(ResultDeviceInUse, 0);
    }
    throw XUSBException(ResultOpenFailed, opened.SystemError);
}

// A first read that cannot start leaves nothing open behind.
void CUSBMan::StartReading(CDeviceSlot& slot)
{
    try
    {
        if (slot.IsWinUsb())
        {
            ReadAsync(slot.Index);
            return;
        }
        slot.Priming.store(true);
        ReadAsync(slot.Index);
        std::this_thread::sleep_for(PrimingPause);
        slot.Priming.store(false);
    }
    catch (const XUSBException&)
    {
        slot.Priming.store(false);
        ClosePort(slot.Index);
        throw;
    }
}

void CUSBMan::ClosePort(std::int32_t slotIndex)
{
    CDeviceSlot& slot = SlotAt(slotIndex);
    if (!slot.Open || !slot.HasDevice())
    {
        return;
    }
    slot.BeginClosing();
    if (slot.ReadPending.load() || slot.WritePending.load())
    {
        CancelPendingIo(slotIndex);
    }
    if (!slot.IsWinUsb() && slot.UsesDriverEvents)
    {
        Platform::CResult unregistered =
            slot.GetLegacyDevice()->UnregisterEventNotification(slot.DriverEvent);
        if (!unregistered.IsOk())
        {
            ResetSlot(slot);
            throw XUSBException(ResultUnregisterEventFailed, unregistered.SystemError);
        }
    }
    CloseDevice(slot);
}

// Releases the device after its worker activity has ended; closing stays set until the next
// open or reset.
void CUSBMan::CloseDevice(CDeviceSlot& slot)
{
    if (!slot.HasDevice())
    {
        return;
    }
    slot.BeginClosing();
    if (slot.IsWinUsb())
    {
        CloseWinUsb(slot);
    }
    else
    {
        CloseLegacy(slot);
    }
    slot.Open = false;
    slot.Priming.store(false);
    slot.ReadPending.store(false);
    slot.WritePending.store(false);
    ReportDevicesOpen();
}

// The platform may hold sleep back while devices are open (see IUsbPlatform::SetDevicesOpen).
void CUSBMan::ReportDevicesOpen()
{
    const bool anyOpen = std::any_of(m_slots.begin(), m_slots.end(),
                                     [](const std::unique_ptr<CDeviceSlot>& slot) { return slot->Open; });
    if (anyOpen != m_devicesOpen)
    {
        m_devicesOpen = anyOpen;
        m_platform.SetDevicesOpen(anyOpen);
    }
}

void CUSBMan::ResetSlot(CDeviceSlot& slot)
{
    CloseDevice(slot);
    slot.Path.clear();
    slot.Open = false;
    slot.Description.reset();
    slot.UsesDriverEvents = false;
    slot.SetCallback(nullptr);
    slot.WriteUserValue.store(0);
    slot.WriteSequence.store(-1);
    slot.Priming.store(false);
    slot.ReadPending.store(false);
    slot.WritePending.store(false);
    slot.Reopen();
}

// Ends the transfers of a device about to close; never blocks for long, whatever the device does.
void CUSBMan::CancelPendingIo(std::int32_t slotIndex) noexcept
{
    if (!IsOpen(slotIndex))
    {
        return;
    }
    CDeviceSlot& slot = *m_slots[static_cast<std::size_t>(slotIndex)];
    if (slot.IsWinUsb())
    {
        CancelWinUsbIo(slot);
    }
    else
    {
        CancelLegacyIo(slot);
    }
}

// Aborting a pipe ends its transfers at once, whether or not the instrument answers.
void CUSBMan::CancelWinUsbIo(CDeviceSlot& slot)
{
    if (slot.WritePending.load())
    {
        slot.WinUsbDevice->AbortPipe(slot.BulkOutPipe);
    }
    if (slot.ReadPending.load())
    {
        slot.WinUsbDevice->AbortPipe(slot.BulkInPipe);
    }
}

// A pending read cannot be cancelled on every legacy driver, so the instrument is asked for its
// version: its answer completes the read. Both waits are short; a device that does not answer
// is closed all the same.
void CUSBMan::CancelLegacyIo(CDeviceSlot& slot)
{
    if (slot.WritePending.load())
    {
        slot.GetLegacyDevice()->CancelIo();
        WaitForLegacyCompletions(slot);
    }
    if (!slot.ReadPending.load() || slot.WritePending.load())
    {
        return;
    }
    try
    {
        std::array<std::uint8_t, 18> frame = VersionQueryFrame();
        slot.WriteUserValue.store(0);
        if (WriteSyncLegacy(slot, frame.data(), frame.size(), m_limits.CloseDrain) != frame.size())
        {
            return;
        }
        const auto until = std::chrono::steady_clock::now() + m_limits.CloseDrain;
        while (slot.ReadPending.load() && std::chrono::steady_clock::now() < until)
        {
            std::this_thread::sleep_for(ReadDrainPoll);
        }
    }
    catch (const XUSBException&)
    {
    }
}

} // namespace Orvel::USB
