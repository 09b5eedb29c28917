// Enumeration, scans and the power notifications of the device manager; GUI thread.
#include "external/orvel/usb/DeviceCapabilities.h"
#include "external/orvel/usb/InterfaceClass.h"
#include "external/orvel/usb/USBMan.h"

#include <algorithm>

namespace Orvel::USB
{

namespace
{

constexpr std::chrono::milliseconds ResumeDuration{10000};
constexpr std::chrono::milliseconds ResumeScanPeriod{1000};

bool ContainsPath(const std::vector<std::pair<std::string, std::string>>& list, const std::string& path)
{
    return std::any_of(list.begin(), list.end(), [&](const auto& entry) { return entry.first == path; });
}

} // namespace

void CUSBMan::BuildDeviceList(CPresentList& present)
{
    present.clear();
    for (const CInterfaceClass& interfaceClass : InterfaceClasses())
    {
        Platform::CInterfaceList list = m_platform.ListInterfaces(interfaceClass.Class);
        if (!list.Result.IsOk())
        {
            m_callback.OnManagerError({ResultBuildDeviceListFailed, list.Result.SystemError});
            continue;
        }
        for (const Platform::CResult& failure : list.MemberFailures)
        {
            m_callback.OnManagerError({ResultBuildDeviceListFailed, failure.SystemError});
        }
        for (const std::string& path : list.Paths)
        {
            present.emplace_back(path, interfaceClass.Guid);
        }
    }
}

// Removals always come before additions. A device that left and came back under the same path
// between two scans is both known and present and is reported neither way.
void CUSBMan::UpdateDeviceList()
{
    CPresentList present;
    BuildDeviceList(present);
    std::erase_if(m_refusedPaths, [&](const std::string& path) { return !ContainsPath(present, path); });
    CPresentList added;
    for (const auto& entry : present)
    {
        if (!m_known.Contains(entry.first))
        {
            added.push_back(entry);
        }
    }
    std::vector<std::string> gone;
    for (std::size_t i = 0; i < m_known.GetCount(); ++i)
    {
        if (!ContainsPath(present, m_known.At(i).Path))
        {
            gone.push_back(m_known.At(i).Path);
        }
    }
    RemoveDevices(gone);
    AddDevices(added);
}

void CUSBMan::AddDevices(const CPresentList& added)
{
    for (const auto& [path, guid] : added)
    {
        m_known.Add(path);
        m_known.SetGuid(m_known.IndexOf(path), guid);
        AddDevice(path, guid);
    }
}

// A device that finds no free slot stays known but is never reported. One that is not described
// keeps its slot silently until it goes away, except while resuming, when it is forgotten so
// that the next scan tries it again.
void CUSBMan::AddDevice(const std::string& path, const std::string& guid)
{
    CDeviceSlot* slot = FindFreeSlot();
    if (slot == nullptr)
    {
        return;
    }
    slot->Description = std::make_unique<CUSBDeviceInfo>(slot->Index);
    slot->Path = path;
    if (FindInterfaceClass(guid) == nullptr)
    {
        m_callback.OnManagerError({ResultUndefinedProductType, 0});
    }
    CQueryOutcome outcome = QueryDeviceCapabilities(m_platform, path, guid, *slot->Description);
    switch (outcome.Result)
    {
    case EQueryResult::Described:
        m_refusedPaths.erase(path);
        slot->UsesDriverEvents = slot->Description->UsesDriverEvents();
        m_callback.OnDeviceArrived(slot->Index);
        break;
    case EQueryResult::HeldByOther:
        m_callback.OnDeviceError(slot->Index, {ResultDeviceInUse, outcome.SystemError});
        break;
    case EQueryResult::PartlyDescribed:
        if (m_state == EState::Resuming)
        {
            ResetSlot(*slot);
            m_known.Remove(path);
        }
        break;
    case EQueryResult::Failed:
        // Without access the instrument would never show up; say why instead of staying silent.
        if (outcome.OpenRefused)
        {
            ForgetRefusedDevice(*slot, path, outcome.SystemError);
        }
        break;
    }
}

// Told once, then forgotten so that a later scan tries it again: access granted meanwhile (a udev
// rule installed, the session become the active one) opens the device without a re-plug.
void CUSBMan::ForgetRefusedDevice(CDeviceSlot& slot, const std::string& path, int systemError)
{
    if (m_refusedPaths.insert(path).second)
    {
        m_callback.OnDeviceError(slot.Index, {ResultOpenFailed, systemError});
    }
    ResetSlot(slot);
    m_known.Remove(path);
    // A scan that is due (a change, the periodic scans of a resume) tries it anyway.
    if (!m_scanTimer.IsRunning())
    {
        ScheduleScan(m_limits.OpenRetry);
    }
}

void CUSBMan::RemoveDevices(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
    {
        CDeviceSlot* slot = FindSlot(path);
        if (slot == nullptr)
        {
            continue;
        }
        IStreamCallback* callback = slot->GetCallback();
        if (slot->Open && slot->HasDevice() && callback != nullptr)
        {
            callback->OnDisconnect();
        }
        try
        {
            m_known.Remove(path);
            if (slot->Open)
            {
                ClosePort(slot->Index);
            }
            ResetSlot(*slot);
        }
        catch (const XUSBException&)
        {
            // ClosePort has reset the slot itself.
        }
        m_callback.OnDeviceRemoved(slot->Index);
    }
}

CDeviceSlot* CUSBMan::FindFreeSlot()
{
    auto it =
        std::find_if(m_slots.begin(), m_slots.end(), [](const auto& slot) { return slot->Path.empty(); });
    return it == m_slots.end() ? nullptr : it->get();
}

CDeviceSlot* CUSBMan::FindSlot(const std::string& path)
{
    auto it =
        std::find_if(m_slots.begin(), m_slots.end(), [&](const auto& slot) { return slot->Path == path; });
    return it == m_slots.end() ? nullptr : it->get();
}

void CUSBMan::OnScanTimer(wxTimerEvent&)
{
    UpdateDeviceList();
}

void CUSBMan::OnResumeTimer(wxTimerEvent&)
{
    m_state = EState::Normal;
    ScheduleScan();
}

// Notifications are not filtered: any change causes one scan a quarter second after the last of
// a burst.
void CUSBMan::OnDeviceChange()
{
    m_scanTimer.Stop();
    ScheduleScan();
}

void CUSBMan::OnPowerSuspend()
{
    m_scanTimer.Stop();
    CPresentList present;
    BuildDeviceList(present);
    std::vector<std::string> paths;
    for (const auto& entry : present)
    {
        paths.push_back(entry.first);
    }
    if (!paths.empty())
    {
        RemoveDevices(paths);
    }
}

// While resuming the scan runs every second until the resume timer ends it.
void CUSBMan::OnPowerResume()
{
    m_state = EState::Resuming;
    m_resumeTimer.Start(static_cast<int>(ResumeDuration.count()), wxTIMER_ONE_SHOT);
    m_scanTimer.Start(static_cast<int>(ResumeScanPeriod.count()), wxTIMER_CONTINUOUS);
}

} // namespace Orvel::USB
