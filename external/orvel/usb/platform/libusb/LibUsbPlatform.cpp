/*
 * Builds the libusb backend. At construction it decides whether every scan needs a fresh libusb
 * context, creates the shared context and starts hot-plug watching through libusb or a poller,
 * plus a logind sleep watcher when asked. Every watcher reports only through the listener slot.
 * Listing and opening both scan a device list from ScanContext for instruments of the vendor id.
 * Opening picks the instrument whose path matches and passes that context to the device, which
 * keeps it. The destructor stops the watchers before the context can go.
 */
#include "external/orvel/usb/platform/libusb/LibUsbPlatform.h"

#include "external/orvel/usb/platform/LogindSleepWatcher.h"
#include "external/orvel/usb/platform/libusb/DevicePoller.h"
#include "external/orvel/usb/platform/libusb/InstrumentScan.h"
#include "external/orvel/usb/platform/libusb/LibUsbContext.h"
#include "external/orvel/usb/platform/libusb/LibUsbDevice.h"
#include "external/orvel/usb/platform/libusb/LibUsbResult.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace Orvel::USB::Platform::LibUsb
{

namespace
{

bool UdevDaemonRuns(const std::string& controlSocket)
{
    // Only checks that the path exists (F_OK), not that it is a socket or that anything listens on
    // it.
    return access(controlSocket.c_str(), F_OK) == 0;
}

} // namespace

// m_options is declared, and so initialised, before m_freshContexts, which reads it; Create may
// give no context when libusb cannot start.
CLibUsbPlatform::CLibUsbPlatform(CLibUsbOptions options)
    : m_options(std::move(options)), m_freshContexts(!UdevDaemonRuns(m_options.UdevControlSocket)),
      m_context(CLibUsbContext::Create())
{
    StartWatching();
    if (m_options.WatchSleep)
    {
        // Created even without a libusb context, so suspend and resume still reach the listener.
        m_sleepWatcher = std::make_unique<CLogindSleepWatcher>(
            [this](bool goingToSleep) {
                m_listener.Notify(goingToSleep ? &IUsbPlatformListener::OnSuspend
                                               : &IUsbPlatformListener::OnResume);
            },
            m_options.SleepBusAddress);
    }
}

// The watchers stop before the context goes, so nothing notifies once the destructor returns.
CLibUsbPlatform::~CLibUsbPlatform()
{
    // The poller's callback scans through m_context and m_options, so it stops before hot-plug
    // ends and the members go.
    m_sleepWatcher.reset();
    m_poller.reset();
    if (m_context)
    {
        m_context->StopHotplug();
    }
}

void CLibUsbPlatform::StartWatching()
{
    if (!m_context)
    {
        return;
    }
    auto changed = [this] { m_listener.Notify(&IUsbPlatformListener::OnDevicesChanged); };
    // libusb hot-plug is tried only when the shared context's list follows the bus and polling is
    // not forced. If WatchHotplug fails, the code falls back to the poller.
    if (!m_freshContexts && !m_options.ForcePolling && m_context->WatchHotplug(m_options.VendorId, changed))
    {
        return;
    }
    // The poller compares paths only; the list result and member failures play no part in
    // detecting a change.
    m_poller = std::make_unique<CDevicePoller>(
        m_options.PollPeriod, [this] { return ListInstruments().Paths; }, changed);
}

void CLibUsbPlatform::SetListener(IUsbPlatformListener* listener)
{
    m_listener.Set(listener);
}

CInterfaceList CLibUsbPlatform::ListInterfaces(EInterfaceClass interfaceClass)
{
    if (interfaceClass != EInterfaceClass::WinUsb || !m_context)
    {
        return {};
    }
    return ListInstruments();
}

std::shared_ptr<CLibUsbContext> CLibUsbPlatform::ScanContext() const
{
    // Each call with fresh contexts makes a new one, which may be null; callers treat null as no
    // USB.
    return m_freshContexts ? CLibUsbContext::Create() : m_context;
}

CInterfaceList CLibUsbPlatform::ListInstruments()
{
    CInterfaceList list;
    const std::shared_ptr<CLibUsbContext> context = ScanContext();
    if (!context)
    {
        return list;
    }
    CDeviceList devices(context->Get());
    // The list's own result; failures of single devices go to MemberFailures instead.
    list.Result = devices.GetResult();
    CInstrumentScan scan = ScanInstruments(devices, m_options.VendorId);
    for (const CFoundInstrument& instrument : scan.Instruments)
    {
        list.Paths.push_back(instrument.Path);
    }
    list.MemberFailures = std::move(scan.Failures);
    return list;
}

CResult CLibUsbPlatform::OpenWinUsb(const std::string& path, std::unique_ptr<IWinUsbDevice>& device)
{
    // Without the shared context no fresh one is tried either, so every open fails with NoDevice.
    std::shared_ptr<CLibUsbContext> context = m_context ? ScanContext() : nullptr;
    if (!context)
    {
        return {EStatus::NoDevice, ENODEV};
    }
    CDeviceList devices(context->Get());
    CInstrumentScan scan = ScanInstruments(devices, m_options.VendorId);
    // Paths change on re-enumeration, so a path from before a replug finds nothing here.
    auto found = std::find_if(scan.Instruments.begin(), scan.Instruments.end(),
                              [&](const CFoundInstrument& instrument) { return instrument.Path == path; });
    if (found == scan.Instruments.end())
    {
        return {EStatus::NoDevice, ENODEV};
    }
    // Runs while devices still holds the list that found->Device comes from.
    return CLibUsbWinUsbDevice::Open(std::move(context), found->Device, found->Interface, device);
}

CResult CLibUsbPlatform::OpenLegacy(const std::string&, std::unique_ptr<ILegacyDevice>&)
{
    return {EStatus::NoDevice, ENODEV};
}

std::string CLibUsbPlatform::SystemErrorText(int systemError) const
{
    return LibUsb::SystemErrorText(systemError);
}

void CLibUsbPlatform::SetDevicesOpen(bool open)
{
    if (m_sleepWatcher)
    {
        m_sleepWatcher->SetSleepDelay(open);
    }
}

UsbPlatformMaker LibUsbPlatformMaker(CLibUsbOptions options)
{
    // options is captured by value, so each call of the maker builds a platform from the same
    // copy.
    return
        [options]() -> std::unique_ptr<IUsbPlatform> { return std::make_unique<CLibUsbPlatform>(options); };
}

} // namespace Orvel::USB::Platform::LibUsb
