/*
 * Keeps the emulated bus: instruments are added, attached and detached, listed per interface class
 * and opened, while notifications, pumps and cancellations are posted to the device thread. Device
 * state lives under m_lock and listeners under m_notifyLock, and Notify calls listeners while
 * holding the latter. Each appearance gives a device a new address and therefore a new path, so a
 * path from before a detach never matches again. Shutdown marks the bus stopped and cancels every
 * pending transfer as it stops the thread.
 */
#include "emulator/bus/BusCore.h"

#include "external/orvel/usb/platform/SyncEvent.h"

#include <algorithm>
#include <cerrno>

namespace Frelk::Emulator::Bus
{

namespace
{
// Maps each driver kind to its interface class. LegacySkarn falls through to the final return,
// which also catches any value outside the enum.
Platform::EInterfaceClass InterfaceClassOf(EDriverKind kind)
{
    switch (kind)
    {
    case EDriverKind::WinUsb:
        return Platform::EInterfaceClass::WinUsb;
    case EDriverKind::LegacyControl:
        return Platform::EInterfaceClass::LegacyControl;
    case EDriverKind::LegacyTrace:
        return Platform::EInterfaceClass::LegacyTrace;
    case EDriverKind::LegacyMabrik:
        return Platform::EInterfaceClass::LegacyMabrik;
    case EDriverKind::LegacySkarn:
        break;
    }
    return Platform::EInterfaceClass::LegacySkarn;
}

const char* ClassName(Platform::EInterfaceClass interfaceClass)
{
    // The class value is used directly as the index, so this order has to follow the numeric
    // values of EInterfaceClass.
    constexpr const char* names[] = {"winusb", "legacy-control", "legacy-trace", "legacy-mabrik",
                                     "legacy-skarn"};
    return names[static_cast<std::size_t>(interfaceClass)];
}
} // namespace

// IInstrumentHost of one device.
void CBusDevice::Schedule(std::chrono::microseconds delay, std::function<void()> task)
{
    // Tasks the instrument schedules run on the bus's device thread once the delay has passed.
    m_core.Thread().Schedule(delay, std::move(task));
}

void CBusDevice::OnBulkInReady()
{
    // The pump is posted rather than run inline, so it runs on the device thread and not under
    // whatever the instrument's caller holds.
    m_core.PostPump(*this);
}

void CBusDevice::OnInterruptReady()
{
    m_core.InterruptReady(*this);
}

void CBusDevice::OnDetached()
{
    m_core.DeviceDetached(*this);
}

void CBusDevice::OnAttached()
{
    m_core.DeviceAttached(*this);
}

CBusCore::CBusCore() = default;

CBusCore::~CBusCore()
{
    // Shutdown comes first, so pending transfers are already cancelled and the thread stopped
    // before any instrument is destroyed.
    Shutdown();
    // Instruments may still call their host while they go; the device table stays until they are.
    std::vector<std::unique_ptr<CBusDevice>> devices;
    {
        std::lock_guard lock(m_lock);
        // The table is moved out under m_lock but the instruments are reset outside it, because an
        // instrument that is going may call its host (for example OnDetached), and that takes
        // m_lock again. The CBusDevice objects stay alive in the local vector until every
        // instrument is gone.
        devices.swap(m_devices);
    }
    for (auto& device : devices)
    {
        device->Instrument.reset();
    }
}

CEmulatedInstrument& CBusCore::AddInstrument(CInstrumentConfig config, bool plugged)
{
    // The heap object does not move when the unique_ptr is pushed later, so `added` stays valid
    // after the move.
    auto device = std::make_unique<CBusDevice>(*this, config.DriverKind);
    CBusDevice& added = *device;
    // Built and published on the device thread, so that whatever it schedules or announces while
    // being built runs once the bus knows it.
    const auto build = [&]
    {
        added.Instrument = std::make_unique<CEmulatedInstrument>(added, std::move(config), plugged);
        if (added.Instrument->IsAttached())
        {
            // DeviceAttached runs before the device is in m_devices. Its devices-changed
            // notification is posted to this same thread, which is busy running build, so
            // listeners hear of it only after the push below.
            DeviceAttached(added);
        }
        std::lock_guard lock(m_lock);
        m_devices.push_back(std::move(device));
    };
    // RunSync reports false once the thread no longer runs tasks, and build then runs on the
    // caller.
    if (!m_thread.RunSync(build))
    {
        build(); // the bus has stopped: nothing runs on its thread any more
    }
    // The reference stays valid until the bus is destroyed, because devices are never removed
    // before then.
    return *added.Instrument;
}

std::string CBusCore::GetPath(const CEmulatedInstrument& instrument)
{
    std::lock_guard lock(m_lock);
    CBusDevice* device = FindLocked(instrument);
    return device != nullptr ? device->Path : std::string();
}

void CBusCore::SetDeviceFaults(const CEmulatedInstrument& instrument, const CDeviceFaults& faults)
{
    std::lock_guard lock(m_lock);
    if (CBusDevice* device = FindLocked(instrument))
    {
        device->Faults = faults;
        // The new faults replace any earlier set as a whole, and the pipe faults are armed at
        // once.
        device->PipeFaults.Arm(faults.Pipe);
    }
}

void CBusCore::FailListing(Platform::EInterfaceClass interfaceClass, std::uint32_t times, int systemError)
{
    std::lock_guard lock(m_lock);
    // The next `times` listings of this class fail with systemError, and listing works normally
    // after that.
    m_listingFaults[static_cast<std::size_t>(interfaceClass)] = {times, systemError};
}

void CBusCore::RaiseDevicesChanged()
{
    // The Raise methods post instead of notifying inline, so listeners are called only on the
    // device thread.
    m_thread.Post([this] { Notify(&Platform::IUsbPlatformListener::OnDevicesChanged); });
}

void CBusCore::RaiseSuspend()
{
    m_thread.Post([this] { Notify(&Platform::IUsbPlatformListener::OnSuspend); });
}

void CBusCore::RaiseResume()
{
    m_thread.Post([this] { Notify(&Platform::IUsbPlatformListener::OnResume); });
}

void CBusCore::Shutdown()
{
    m_thread.Stop(
        [this]
        {
            std::vector<CBusDevice*> devices;
            {
                std::lock_guard lock(m_lock);
                // Once m_stopped is set, Open and ListInterfaces refuse and IsOpenLocked fails for
                // every ref. Clearing the events keeps InterruptReady from setting them.
                m_stopped = true;
                for (auto& device : m_devices)
                {
                    devices.push_back(device.get());
                    device->NotificationEvent = nullptr;
                }
            }
            for (CBusDevice* device : devices)
            {
                // Every pending transfer of every device completes as Cancelled, whatever its
                // handle or endpoint.
                FailPending(*device, std::nullopt, std::nullopt, {Platform::EStatus::Cancelled, ECANCELED});
            }
        });
}

// The path the instrument has from now on; called when it appears (also while it is built).
void CBusCore::DeviceAttached(CBusDevice& device)
{
    {
        std::lock_guard lock(m_lock);
        // A second attach is ignored, so it does not use up another address or raise a second
        // notification.
        if (device.Present)
        {
            return;
        }
        device.Present = true;
        AssignPathLocked(device);
    }
    RaiseDevicesChanged();
}

void CBusCore::DeviceDetached(CBusDevice& device)
{
    {
        std::lock_guard lock(m_lock);
        if (!device.Present)
        {
            return;
        }
        device.Present = false;
        // Clearing OpenHandle makes every existing CDeviceRef to this device invalid, and it stays
        // invalid after a reattach, because a new Open hands out a fresh handle number.
        device.Path.clear();
        device.OpenHandle = 0;
        device.NotificationEvent = nullptr;
        device.HeldBackOut.clear();
    }
    // This is called outside m_lock because the pipe fault state has its own lock.
    device.PipeFaults.OnDetached();
    m_thread.Post(
        [this, &device]
        {
            // The device is captured by reference, which holds because devices are not removed
            // while the bus lives. Its pending transfers fail as NoDevice after the flags above
            // have been cleared.
            FailPending(device, std::nullopt, std::nullopt, {Platform::EStatus::NoDevice, ENODEV});
            Notify(&Platform::IUsbPlatformListener::OnDevicesChanged);
        });
}

void CBusCore::InterruptReady(CBusDevice& device)
{
    m_thread.Post(
        [this, &device]
        {
            // WinUsb devices deliver interrupt data through pumped transfers, while legacy devices
            // only signal the event registered for them.
            if (!IsLegacy(device.Kind))
            {
                Pump(device);
                return;
            }
            Platform::CSyncEvent* event = nullptr;
            {
                std::lock_guard lock(m_lock);
                event = device.NotificationEvent;
            }
            // Unregistering runs on this thread too, so the event is still registered here.
            if (event != nullptr)
            {
                event->Set();
            }
        });
}

void CBusCore::PostPump(CBusDevice& device)
{
    m_thread.Post([this, &device] { Pump(device); });
}

std::uint64_t CBusCore::AddSession()
{
    std::lock_guard lock(m_notifyLock);
    // A new session starts with no listener, and Notify skips it until SetListener is called.
    const std::uint64_t session = m_nextSession++;
    m_listeners[session] = nullptr;
    return session;
}

void CBusCore::SetListener(std::uint64_t session, Platform::IUsbPlatformListener* listener)
{
    std::lock_guard lock(m_notifyLock);
    m_listeners[session] = listener;
}

void CBusCore::RemoveSession(std::uint64_t session)
{
    std::lock_guard lock(m_notifyLock);
    m_listeners.erase(session);
}

void CBusCore::Notify(void (Platform::IUsbPlatformListener::*notification)())
{
    // The lock is held during the callbacks, and std::mutex is not recursive, so a listener must
    // not add, set or remove sessions from inside a notification.
    std::lock_guard lock(m_notifyLock);
    for (const auto& [session, listener] : m_listeners)
    {
        if (listener != nullptr)
        {
            (listener->*notification)();
        }
    }
}

Platform::CInterfaceList CBusCore::ListInterfaces(Platform::EInterfaceClass interfaceClass)
{
    std::lock_guard lock(m_lock);
    Platform::CInterfaceList list;
    if (m_stopped)
    {
        return list;
    }
    CListingFault& classFault = m_listingFaults[static_cast<std::size_t>(interfaceClass)];
    // A class-wide injected failure fails the whole listing, and each call uses up one count.
    if (classFault.Times > 0)
    {
        --classFault.Times;
        list.Result = {Platform::EStatus::Failed, classFault.SystemError};
        return list;
    }
    std::vector<CBusDevice*> members;
    for (auto& device : m_devices)
    {
        if (device->Present && InterfaceClassOf(device->Kind) == interfaceClass)
        {
            members.push_back(device.get());
        }
    }
    // Sorting by address lists devices in their order of appearance, so a device that reattaches
    // lists after those that stayed.
    std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->Address < b->Address; });
    for (CBusDevice* device : members)
    {
        // Each count of a per-device listing failure keeps that device out of Paths once and adds
        // one EIO to MemberFailures.
        if (device->Faults.ListingFailures > 0)
        {
            --device->Faults.ListingFailures;
            list.MemberFailures.push_back({Platform::EStatus::Failed, EIO});
            continue;
        }
        list.Paths.push_back(device->Path);
    }
    return list;
}

Platform::CResult CBusCore::Open(const std::string& path, bool legacy, CDeviceRef& ref)
{
    std::lock_guard lock(m_lock);
    CBusDevice* device = FindPresentLocked(path);
    if (device == nullptr || m_stopped)
    {
        return {Platform::EStatus::NoDevice, ENODEV};
    }
    const Platform::CResult openable = CheckOpenableLocked(*device, legacy);
    if (!openable.IsOk())
    {
        return openable;
    }
    // Handles count up from 1, so 0 means not open. Opening also resets the per-handle state left
    // behind by an earlier handle.
    device->OpenHandle = m_nextHandle++;
    device->NotificationEvent = nullptr;
    device->ShortPacketTerminate = false;
    device->HeldBackOut.clear();
    ref = {device, device->OpenHandle};
    return {};
}

Platform::CResult CBusCore::CheckOpenableLocked(CBusDevice& device, bool legacy)
{
    // Opening a WinUsb device through the legacy path, or the other way round, is answered as if
    // no device were there.
    if (IsLegacy(device.Kind) != legacy)
    {
        return {Platform::EStatus::NoDevice, ENODEV};
    }
    if (device.Faults.OpenFailure)
    {
        return *device.Faults.OpenFailure;
    }
    // The instrument never calls back while it holds its lock, so asking it here cannot deadlock.
    if (device.OpenHandle != 0 || device.Instrument->IsHeldByAnotherApplication())
    {
        return {Platform::EStatus::HeldByOther, EBUSY};
    }
    return {};
}

CBusDevice* CBusCore::FindLocked(const CEmulatedInstrument& instrument)
{
    for (auto& device : m_devices)
    {
        if (device->Instrument.get() == &instrument)
        {
            return device.get();
        }
    }
    return nullptr;
}

CBusDevice* CBusCore::FindPresentLocked(const std::string& path)
{
    for (auto& device : m_devices)
    {
        if (device->Present && device->Path == path)
        {
            return device.get();
        }
    }
    return nullptr;
}

bool CBusCore::IsOpenLocked(const CDeviceRef& ref) const
{
    // For example, after a Close or a detach followed by a new Open, an old ref's Handle no longer
    // equals OpenHandle, so the ref stays dead.
    return !m_stopped && ref.Device->Present && ref.Device->OpenHandle == ref.Handle;
}

void CBusCore::AssignPathLocked(CBusDevice& device)
{
    // For example, the first WinUsb device gets emulated-usb/winusb/1, and after a detach and
    // reattach it becomes emulated-usb/winusb/2.
    device.Address = m_nextAddress++;
    device.Path = std::string("emulated-usb/") + ClassName(InterfaceClassOf(device.Kind)) + "/" +
                  std::to_string(device.Address);
}

} // namespace Frelk::Emulator::Bus
