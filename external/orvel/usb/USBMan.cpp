#include "external/orvel/usb/USBMan.h"

namespace Orvel::USB
{

CUSBMan::CUSBMan(IFactoryCallback& callback, Platform::IUsbPlatform& platform, std::size_t slotCount)
    : m_callback(callback), m_platform(platform), m_scanTimer(this, ScanTimerId),
      m_resumeTimer(this, ResumeTimerId)
{
    m_slots.reserve(slotCount);
    for (std::size_t i = 0; i < slotCount; ++i)
    {
        m_slots.push_back(std::make_unique<CDeviceSlot>(static_cast<std::uint8_t>(i)));
    }
    m_window = std::make_unique<CUSBEventWindow>(static_cast<IUSBWindowClient&>(*this));
    m_listenerThread = std::thread([this] { RunListenerThread(); });
    try
    {
        m_completionThread = std::thread([this] { RunCompletionThread(); });
    }
    catch (...)
    {
        // No thread left for the second one: the first ends before the members it uses go.
        m_stopListener.Set();
        m_listenerThread.join();
        throw;
    }
    Bind(wxEVT_TIMER, &CUSBMan::OnScanTimer, this, ScanTimerId);
    Bind(wxEVT_TIMER, &CUSBMan::OnResumeTimer, this, ResumeTimerId);
    m_platform.SetListener(m_window.get());
}

// Streams close their own devices before the manager goes; a device still open here is closed
// too, because its pipe thread and transfers use the slot.
CUSBMan::~CUSBMan()
{
    m_platform.SetListener(nullptr);
    m_scanTimer.Stop();
    m_resumeTimer.Stop();
    for (auto& slot : m_slots)
    {
        CloseDevice(*slot);
    }
    m_stopListener.Set();
    m_listenerThread.join();
    m_completions.Close();
    m_completionThread.join();
    m_window.reset();
}

void CUSBMan::ScheduleScan(std::chrono::milliseconds delay)
{
    m_scanTimer.Start(static_cast<int>(delay.count()), wxTIMER_ONE_SHOT);
}

CUSBDeviceInfo* CUSBMan::GetDeviceInfo(std::int32_t slot) const
{
    if (slot < 0 || static_cast<std::size_t>(slot) >= m_slots.size())
    {
        return nullptr;
    }
    return m_slots[static_cast<std::size_t>(slot)]->Description.get();
}

bool CUSBMan::IsSlotUsed(std::int32_t slot) const
{
    return slot >= 0 && static_cast<std::size_t>(slot) < m_slots.size() &&
           !m_slots[static_cast<std::size_t>(slot)]->Path.empty();
}

bool CUSBMan::IsOpen(std::int32_t slot) const
{
    if (slot < 0 || static_cast<std::size_t>(slot) >= m_slots.size())
    {
        return false;
    }
    const CDeviceSlot& s = *m_slots[static_cast<std::size_t>(slot)];
    return s.Open && s.HasDevice();
}

void CUSBMan::SetInUse(std::int32_t slot, bool inUse)
{
    if (CUSBDeviceInfo* info = GetDeviceInfo(slot))
    {
        info->SetInUse(inUse);
    }
}

std::string CUSBMan::GetResultText(const CUSBResult& result) const
{
    return USB::GetResultText(result, m_platform);
}

// A read that cannot be restarted has no transfer to report through, so its failure goes to the
// stream as a stream error; a device that has left the bus is removed by the next scan instead.
void CUSBMan::OnReadAgain(std::uint8_t slotIndex)
{
    if (slotIndex >= m_slots.size())
    {
        return;
    }
    CDeviceSlot& slot = *m_slots[slotIndex];
    if (slot.Closing.load() || !slot.Open || !slot.HasDevice() || slot.ReadPending.load())
    {
        return;
    }
    Platform::CResult started = StartBulkRead(slot);
    if (!started.IsOk() && started.Status != Platform::EStatus::NoDevice)
    {
        CUSBResult result{ResultReadFailed, started.SystemError};
        slot.Deliver([&](IStreamCallback& callback) { callback.OnStreamError(result); });
    }
}

} // namespace Orvel::USB
