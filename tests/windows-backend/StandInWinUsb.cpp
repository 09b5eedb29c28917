// A stand-in for winusb.dll, for tests only: WinUsb_* on emulated instruments. Transfers with an
// OVERLAPPED start on the emulated bus and report ERROR_IO_PENDING; the stand-in's own completion
// thread then fills the OVERLAPPED (status and count) and sets its event, as the system would.
// When an instrument plugs or unplugs it sends WM_DEVICECHANGE to the backend's notification
// windows, as the system does to windows registered for the interface class. It also keeps what
// SetupAPI would tell of each instrument: its device node, the driver Windows gave it (decided
// when it plugs in) and the interface classes that driver registered.
#include "emulator/bus/EmulatedBus.h"
#include "external/orvel/usb/platform/SyncEvent.h"
#include "external/orvel/usb/platform/windows/SystemNotifier.h"
#include "frelk/BuildSettings.h"
#include "tests/windows-backend/StandInControl.h"
#include "tests/windows-backend/StandInOsDescriptors.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <dbt.h>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <winternl.h>
#include <winusb.h>

namespace
{

namespace Platform = Orvel::USB::Platform;
namespace Bus = Frelk::Emulator::Bus;

constexpr NTSTATUS StatusPending = 0x00000103;
constexpr NTSTATUS StatusCancelled = static_cast<NTSTATUS>(0xC0000120);
constexpr NTSTATUS StatusDeviceNotConnected = static_cast<NTSTATUS>(0xC000009D);
constexpr NTSTATUS StatusNotSupported = static_cast<NTSTATUS>(0xC00000BB);
constexpr NTSTATUS StatusUnsuccessful = static_cast<NTSTATUS>(0xC0000001);
// A Win32 error carried as a status of its own facility, so that any error can come back whole.
constexpr NTSTATUS StatusWin32Facility = static_cast<NTSTATUS>(0xC0070000);

// Keeps only the low 16 bits of the error and ORs them into the facility status, so that
// Win32ErrorOfStatus can take the number back out unchanged: ERROR_GEN_FAILURE (31, 0x1F) becomes
// 0xC007001F and comes back as 31. An error above 0xFFFF would lose its high bits.
NTSTATUS StatusOfWin32(DWORD error)
{
    return static_cast<NTSTATUS>(static_cast<DWORD>(StatusWin32Facility) | (error & 0xFFFF));
}

// Statuses made by StatusOfWin32 are known by their upper 16 bits and unpacked directly. Any other
// status, such as the cancelled or not-connected ones that NtStatusOf gives, goes through the
// system's RtlNtStatusToDosError.
DWORD Win32ErrorOfStatus(NTSTATUS status)
{
    if ((static_cast<DWORD>(status) & 0xFFFF0000) == static_cast<DWORD>(StatusWin32Facility))
    {
        return static_cast<DWORD>(status) & 0xFFFF;
    }
    return RtlNtStatusToDosError(status);
}

// Case-insensitive comparison of GUID text, character by character after toupper. Strings of
// different length never match, so both sides must carry braces or neither.
bool SameGuidText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) {
                                                  return std::toupper(static_cast<unsigned char>(x)) ==
                                                         std::toupper(static_cast<unsigned char>(y));
                                              });
}

// The carried package's interface class in braced form: the form that node InterfaceGuids hold and
// that Paths compares against.
std::string CarriedInterfaceClass()
{
    return std::string("{") + Frelk::Settings::GuidWinUsb + "}";
}

// Turns an emulated platform result back into the Win32 error that WinUSB would set, so the
// backend under test maps it as it would a real one. HeldByOther and NoPermission both become
// ERROR_ACCESS_DENIED, and any status without a case becomes ERROR_GEN_FAILURE.
DWORD Win32ErrorOf(const Platform::CResult& result)
{
    switch (result.Status)
    {
    case Platform::EStatus::Ok:
        return ERROR_SUCCESS;
    case Platform::EStatus::Pending:
        return ERROR_IO_INCOMPLETE;
    case Platform::EStatus::HeldByOther:
    case Platform::EStatus::NoPermission:
        return ERROR_ACCESS_DENIED;
    case Platform::EStatus::NoDevice:
        return ERROR_DEVICE_NOT_CONNECTED;
    case Platform::EStatus::Cancelled:
        return ERROR_OPERATION_ABORTED;
    case Platform::EStatus::Unsupported:
        return ERROR_NOT_SUPPORTED;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// Status the completion thread writes to OVERLAPPED::Internal for a transfer the bus finished.
// Zero is success, the only value WinUsb_GetOverlappedResult treats as such; statuses without a
// case all become StatusUnsuccessful.
NTSTATUS NtStatusOf(const Platform::CResult& result)
{
    switch (result.Status)
    {
    case Platform::EStatus::Ok:
        return 0;
    case Platform::EStatus::NoDevice:
        return StatusDeviceNotConnected;
    case Platform::EStatus::Cancelled:
        return StatusCancelled;
    case Platform::EStatus::Unsupported:
        return StatusNotSupported;
    default:
        return StatusUnsuccessful;
    }
}

// WinUSB's failure form: the last error is set and FALSE is returned. Start uses it with
// ERROR_IO_PENDING as well, which is how a started overlapped transfer is reported.
BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// One WinUSB interface handle: the emulated device opened by WinUsb_Initialize.
struct CInterface
{
    // Owned by the interface handle, so WinUsb_Free, which deletes the CInterface, also destroys
    // the opened device.
    std::unique_ptr<Platform::IWinUsbDevice> Device;
    // The path given to CreateFile. Together with a pipe number it is the key for m_faults and
    // m_policies.
    std::string Path;
};

// A transfer with an OVERLAPPED: the bus completes the record, the completion thread the OVERLAPPED.
// One that a fault ends never reaches the bus and completes with its error.
struct CTransfer
{
    // Its event is m_anyDone, so the bus completing it wakes the completion thread.
    Platform::COverlapped Record;
    // The caller's OVERLAPPED, not owned. It has to stay valid until the completion thread sets
    // its event.
    OVERLAPPED* Overlapped = nullptr;
    // Non-zero when a FailNextTransfer fault claimed this transfer. The bus then never sees it,
    // and the completion thread reports this error with a count of zero.
    DWORD InjectedError = ERROR_SUCCESS;
    // Guarded by the stand-in's lock: the bus took it (or the fault owns it), so an idle record
    // means done.
    bool Started = false;
};

// An instrument as SetupAPI knows it.
struct CNode
{
    // Created by the bus in AddInstrument. An unplugged instrument keeps its node; PresentNodes
    // only filters it out.
    Frelk::Emulator::CEmulatedInstrument* Instrument = nullptr;
    // Formatted in AddInstrument as USB\VID_xxxx&PID_xxxx\serial, from the build settings' ids and
    // the instrument's serial.
    std::string InstanceId;
    // "WinUSB" when AddInstrument chose a driver, otherwise empty. Nodes lists it as it stands.
    std::string Service;
    // The classes Paths matches against. An empty list means the instrument is listed under no
    // class at all.
    std::vector<std::string> InterfaceGuids;
};

// Device thread of the bus: tells every notification window of the backend that the device tree
// changed, as the system tells every top-level window whenever a device comes or goes, whether a
// driver serves it or not. Sent, not posted, as the system does.
class CDeviceBroadcast final : public Platform::IUsbPlatformListener
{
public:
    void OnDevicesChanged() override
    {
        using Orvel::USB::Platform::Windows::NotifierWindowClass;
        // Gets each top-level window of the notifier class in turn: each call passes the previous
        // hit as the window to start after, until FindWindowExW returns null.
        for (HWND window = FindWindowExW(nullptr, nullptr, NotifierWindowClass, nullptr); window != nullptr;
             window = FindWindowExW(nullptr, window, NotifierWindowClass, nullptr))
        {
            // SMTO_ABORTIFHUNG with a one-second limit keeps a hung notification window from
            // holding up the bus's device thread indefinitely.
            SendMessageTimeoutW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0, SMTO_ABORTIFHUNG, 1000,
                                nullptr);
        }
    }
    // Power events are not broadcast; the tests send WM_POWERBROADCAST to the window directly.
    void OnSuspend() override {}
    void OnResume() override {}
};

class CStandIn
{
public:
    // m_bus is declared before m_platform, so it exists when CreatePlatform runs in the
    // initializer. m_broadcast comes earlier still and is ready for SetListener.
    CStandIn() : m_platform(m_bus.CreatePlatform())
    {
        m_platform->SetListener(&m_broadcast);
        // Started last, once every member the thread reads has been constructed.
        m_completer = std::thread([this] { RunCompletions(); });
    }

    // Shutdown order: set m_stopping under the lock, then wake the thread, which sees the flag and
    // returns. It is joined before the bus shuts down, so no completion runs during Shutdown.
    // Transfers left in m_inFlight get no completion.
    ~CStandIn()
    {
        {
            std::lock_guard lock(m_lock);
            m_stopping = true;
        }
        m_anyDone.Set();
        m_completer.join();
        m_bus.Shutdown();
    }

    // The node is complete before anyone can list the instrument: listing waits for the lock.
    int AddInstrument(int driver, const std::string& msOsInterfaceGuid)
    {
        std::lock_guard lock(m_lock);
        // The index in m_nodes is the instrument number the caller gets back. The serial counts
        // from one: instrument number 2 gets "FS3-000003".
        const int number = static_cast<int>(m_nodes.size());
        char serial[16];
        std::snprintf(serial, sizeof serial, "FS3-%06d", number + 1);
        Frelk::Emulator::CInstrumentConfig config;
        config.SerialNumber = serial;
        // Only an instrument served by OS descriptors carries the interface GUID in its
        // descriptors. The other driver kinds get no descriptors.
        if (driver == StandInOsDescriptors)
        {
            config.MsOsInterfaceGuid = msOsInterfaceGuid;
        }
        CNode node;
        node.Instrument = &m_bus.AddInstrument(config);
        char instanceId[64];
        std::snprintf(instanceId, sizeof instanceId, "USB\\VID_%04X&PID_%04X\\%s",
                      Frelk::Settings::UsbVendorId, Frelk::Settings::UsbProductId, serial);
        node.InstanceId = instanceId;
        // The carried package binds WinUSB under the carried class without asking the device. For
        // OS descriptors, the descriptor set is read from the instrument through control-in
        // requests, and WinUSB is bound only if it asks for WinUSB. Otherwise, including
        // StandInNoDriver, the node keeps an empty service and no classes.
        if (driver == StandInDriverPackage)
        {
            node.Service = "WinUSB";
            node.InterfaceGuids = {CarriedInterfaceClass()};
        }
        else if (driver == StandInOsDescriptors)
        {
            Frelk::Emulator::CEmulatedInstrument& instrument = *node.Instrument;
            // The lambda holds the instrument by reference. That is enough because it is used only
            // during this call.
            const auto binding = Orvel::USB::Platform::Windows::Test::ReadMsOsDescriptors(
                [&instrument](const Frelk::Emulator::CSetupPacket& setup)
                { return instrument.ControlIn(setup); });
            if (binding)
            {
                node.Service = "WinUSB";
                node.InterfaceGuids = binding->InterfaceGuids;
            }
        }
        // The node is moved in only after it is complete. Listing takes m_lock, so no one can see
        // it half made.
        m_nodes.push_back(std::move(node));
        return number;
    }

    Frelk::Emulator::CEmulatedInstrument& Instrument(int number)
    {
        std::lock_guard lock(m_lock);
        // at() throws std::out_of_range for a number AddInstrument never returned. The reference
        // is used after the lock is released.
        return *m_nodes.at(static_cast<std::size_t>(number)).Instrument;
    }

    // Returns a newline-terminated list of the bus paths of present instruments whose classes
    // include interfaceClass, compared case-insensitively: two matches give "p1\np2\n", and none
    // gives an empty string.
    std::string Paths(const std::string& interfaceClass)
    {
        std::lock_guard lock(m_lock);
        std::string list;
        for (const CNode& node : PresentNodes())
        {
            const auto& guids = node.InterfaceGuids;
            if (std::any_of(guids.begin(), guids.end(),
                            [&](const std::string& guid) { return SameGuidText(guid, interfaceClass); }))
            {
                list += m_bus.GetPath(*node.Instrument) + "\n";
            }
        }
        return list;
    }

    // Returns one line per present instrument: instance id, service and comma-joined classes,
    // separated by tabs. An instrument with no driver gives its id followed by two tabs and a
    // newline.
    std::string Nodes()
    {
        std::lock_guard lock(m_lock);
        std::string list;
        for (const CNode& node : PresentNodes())
        {
            std::string guids;
            for (const std::string& guid : node.InterfaceGuids)
            {
                guids += (guids.empty() ? "" : ",") + guid;
            }
            list += node.InstanceId + "\t" + node.Service + "\t" + guids + "\n";
        }
        return list;
    }

    void FailNextTransfer(int instrument, UCHAR pipe, DWORD error)
    {
        // The path is resolved before m_lock is taken, because Instrument() takes m_lock itself
        // and std::mutex does not allow locking twice.
        const std::string path = m_bus.GetPath(Instrument(instrument));
        std::lock_guard lock(m_lock);
        // Only the next transfer on this path and pipe takes the fault. A second call before that
        // transfer replaces the error.
        m_faults[{path, pipe}] = error;
    }

    // Atomic rather than under m_lock, so a test thread can set it while WinUsb_SetPipePolicy
    // reads it.
    void RefuseTimeoutPolicy(DWORD error) { m_refusedTimeoutPolicy = error; }
    DWORD RefusedTimeoutPolicy() const { return m_refusedTimeoutPolicy; }

    // Only paths the platform lists under the WinUSB class right now can be opened. After an
    // unplug, the path gives ERROR_FILE_NOT_FOUND, which the backend test expects.
    HANDLE CreateFile(const std::string& path)
    {
        const auto paths = m_platform->ListInterfaces(Platform::EInterfaceClass::WinUsb).Paths;
        if (std::find(paths.begin(), paths.end(), path) == paths.end())
        {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        // A real handle, so that the caller's CloseHandle is what it would be on a device.
        HANDLE file = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::lock_guard lock(m_lock);
        // The event handle stands for the opened file; WinUsb_Initialize looks the path up by it.
        m_files[file] = path;
        return file;
    }

    // The path is copied under the lock, and the device is opened after the lock is released.
    BOOL Initialize(HANDLE file, WINUSB_INTERFACE_HANDLE* handle)
    {
        std::string path;
        {
            std::lock_guard lock(m_lock);
            auto known = m_files.find(file);
            if (known == m_files.end())
            {
                return Fail(ERROR_INVALID_HANDLE);
            }
            path = known->second;
        }
        auto usbInterface = std::make_unique<CInterface>();
        usbInterface->Path = path;
        // A second open of a path that is already open comes back HeldByOther, which Win32ErrorOf
        // turns into ERROR_ACCESS_DENIED.
        const Platform::CResult opened = m_platform->OpenWinUsb(path, usbInterface->Device);
        if (!opened.IsOk())
        {
            return Fail(Win32ErrorOf(opened));
        }
        *handle = usbInterface.release();
        return TRUE;
    }

    BOOL Start(CInterface& usbInterface, OVERLAPPED* overlapped, bool read, UCHAR pipe, std::uint8_t* buffer,
               ULONG length)
    {
        auto transfer = std::make_unique<CTransfer>();
        transfer->Overlapped = overlapped;
        transfer->Record.SetEvent(&m_anyDone);
        // The OVERLAPPED is marked pending, and its event reset, before anything can complete the
        // transfer. An event left set by an earlier use of the same OVERLAPPED then cannot pass
        // for this transfer's completion.
        overlapped->Internal = StatusPending;
        overlapped->InternalHigh = 0;
        ResetEvent(overlapped->hEvent);
        CTransfer& started = *transfer;
        {
            std::lock_guard lock(m_lock);
            // A queued fault is taken here, under the same lock as the list. The transfer is
            // marked Started at once, so the completion thread finishes it without the bus ever
            // seeing it.
            auto fault = m_faults.find({usbInterface.Path, pipe});
            if (fault != m_faults.end())
            {
                transfer->InjectedError = fault->second;
                transfer->Started = true;
                m_faults.erase(fault);
            }
            // The transfer is queued with Started still false, so the completion thread leaves it
            // alone even if its idle record looks finished before the bus has it.
            m_inFlight.push_back(std::move(transfer));
        }
        // A faulted transfer is reported as pending like any other; setting m_anyDone has it
        // completed with the injected error.
        if (started.InjectedError != ERROR_SUCCESS)
        {
            m_anyDone.Set();
            return Fail(ERROR_IO_PENDING);
        }
        const Platform::CResult result =
            read ? usbInterface.Device->StartRead(pipe, std::span(buffer, length), started.Record)
                 : usbInterface.Device->StartWrite(pipe, std::span<const std::uint8_t>(buffer, length),
                                                   started.Record);
        // The bus did not take the record, so the transfer is dropped from the list and the caller
        // gets the mapped error at once.
        if (!result.IsOk())
        {
            std::lock_guard lock(m_lock);
            m_inFlight.remove_if([&](const auto& candidate) { return candidate.get() == &started; });
            return Fail(Win32ErrorOf(result));
        }
        {
            std::lock_guard lock(m_lock);
            // Only now may the completion thread finish it, once its record goes idle.
            started.Started = true;
        }
        // It may have completed already, while the completion thread passed it over.
        m_anyDone.Set();
        return Fail(ERROR_IO_PENDING);
    }

    // Counts faulted transfers too, until the completion thread has finished them.
    std::size_t InFlight()
    {
        std::lock_guard lock(m_lock);
        return m_inFlight.size();
    }

    // Called by WinUsb_SetPipePolicy only after the emulated device accepted the setting.
    void RecordPolicy(const std::string& path, UCHAR pipe, bool enabled)
    {
        std::lock_guard lock(m_lock);
        m_policies[{path, pipe}] = enabled;
    }

    // Returns 1 only for a pipe whose policy was set and enabled. A pipe never set, or a rejected
    // setting, gives 0.
    int Policy(int instrument, UCHAR pipe)
    {
        const std::string path = m_bus.GetPath(Instrument(instrument));
        std::lock_guard lock(m_lock);
        auto policy = m_policies.find({path, pipe});
        return policy != m_policies.end() && policy->second ? 1 : 0;
    }

private:
    // Under m_lock: the nodes of the instruments on the bus now.
    std::vector<CNode> PresentNodes()
    {
        // Presence is decided by the platform's current list, so an unplugged instrument's node
        // drops out. The returned nodes are copies.
        const auto present = m_platform->ListInterfaces(Platform::EInterfaceClass::WinUsb).Paths;
        std::vector<CNode> nodes;
        for (const CNode& node : m_nodes)
        {
            if (std::find(present.begin(), present.end(), m_bus.GetPath(*node.Instrument)) != present.end())
            {
                nodes.push_back(node);
            }
        }
        return nodes;
    }

    // Completion thread: finishes every transfer whose record the bus has completed.
    void RunCompletions()
    {
        for (;;)
        {
            // An auto-reset event: several completions before the thread wakes cost a single pass,
            // because each pass scans the whole list.
            m_anyDone.Wait();
            std::list<std::unique_ptr<CTransfer>> done;
            {
                std::lock_guard lock(m_lock);
                if (m_stopping)
                {
                    return;
                }
                for (auto transfer = m_inFlight.begin(); transfer != m_inFlight.end();)
                {
                    // The next iterator is taken first, because the splice moves the current node
                    // into done.
                    auto next = std::next(transfer);
                    // Both conditions are needed: a record not yet handed to the bus is idle too.
                    if ((*transfer)->Started && !(*transfer)->Record.IsInFlight())
                    {
                        done.splice(done.end(), m_inFlight, transfer);
                    }
                    transfer = next;
                }
            }
            for (const auto& transfer : done)
            {
                if (transfer->InjectedError != ERROR_SUCCESS)
                {
                    // Count and status are written before the event is set, so a waiter that
                    // returns from WaitForSingleObject reads final values.
                    transfer->Overlapped->InternalHigh = 0;
                    transfer->Overlapped->Internal = StatusOfWin32(transfer->InjectedError);
                }
                else
                {
                    // The record is already idle, so asking without waiting gives its final
                    // result.
                    const Platform::CTransferResult result = transfer->Record.GetResult(false);
                    transfer->Overlapped->InternalHigh = result.Count;
                    transfer->Overlapped->Internal = NtStatusOf(result.Result);
                }
                // Each CTransfer in done is freed when the list goes out of scope at the end of
                // the pass.
                SetEvent(transfer->Overlapped->hEvent);
            }
        }
    }

    CDeviceBroadcast m_broadcast;
    Bus::CEmulatedBus m_bus;
    std::unique_ptr<Platform::IUsbPlatform> m_platform;
    // Auto-reset: one Set releases one Wait.
    Platform::CSyncEvent m_anyDone{Platform::CSyncEvent::EReset::Auto};
    std::mutex m_lock;
    // Guarded by m_lock.
    std::vector<CNode> m_nodes;
    std::map<HANDLE, std::string> m_files;
    std::map<std::pair<std::string, UCHAR>, bool> m_policies;
    std::map<std::pair<std::string, UCHAR>, DWORD> m_faults;
    std::atomic<DWORD> m_refusedTimeoutPolicy{ERROR_SUCCESS};
    // A std::list, so the reference that Start holds to its transfer stays valid while other
    // transfers are added or removed.
    std::list<std::unique_ptr<CTransfer>> m_inFlight;
    bool m_stopping = false;
    std::thread m_completer;
};

// Never destroyed: at process exit its threads are gone already and must not be joined.
CStandIn& StandIn()
{
    // A function-local static: created once, on the first call from any thread.
    static CStandIn* standIn = new CStandIn;
    return *standIn;
}

// The handle must be one that WinUsb_Initialize returned and WinUsb_Free has not yet freed.
CInterface& InterfaceOf(WINUSB_INTERFACE_HANDLE handle)
{
    return *static_cast<CInterface*>(handle);
}

} // namespace

// Exported with unmangled C names, which match winusb.dll's own.
#define WINUSB_EXPORT extern "C" __declspec(dllexport)

WINUSB_EXPORT BOOL WINAPI WinUsb_Initialize(HANDLE deviceHandle, WINUSB_INTERFACE_HANDLE* interfaceHandle)
{
    return StandIn().Initialize(deviceHandle, interfaceHandle);
}

WINUSB_EXPORT BOOL WINAPI WinUsb_Free(WINUSB_INTERFACE_HANDLE interfaceHandle)
{
    delete static_cast<CInterface*>(interfaceHandle);
    return TRUE;
}

WINUSB_EXPORT BOOL WINAPI WinUsb_QueryInterfaceSettings(WINUSB_INTERFACE_HANDLE interfaceHandle,
                                                        UCHAR alternateSetting,
                                                        PUSB_INTERFACE_DESCRIPTOR descriptor)
{
    // Only alternate setting 0 exists. ERROR_NO_MORE_ITEMS is what ends an enumeration of
    // settings.
    if (alternateSetting != 0)
    {
        return Fail(ERROR_NO_MORE_ITEMS);
    }
    *descriptor = {};
    descriptor->bLength = sizeof(USB_INTERFACE_DESCRIPTOR);
    // Descriptor type 4 is the USB interface descriptor, and class 0xFF is vendor-specific. The
    // endpoint count comes from the emulated device's pipes; the other fields stay zero.
    descriptor->bDescriptorType = 4;
    descriptor->bInterfaceClass = 0xFF;
    descriptor->bNumEndpoints = static_cast<UCHAR>(InterfaceOf(interfaceHandle).Device->QueryPipes().size());
    return TRUE;
}

WINUSB_EXPORT BOOL WINAPI WinUsb_QueryPipe(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR alternateSetting,
                                           UCHAR pipeIndex, PWINUSB_PIPE_INFORMATION pipeInformation)
{
    const auto pipes = InterfaceOf(interfaceHandle).Device->QueryPipes();
    // An index past the last pipe gives ERROR_NO_MORE_ITEMS, which ends pipe enumeration.
    if (alternateSetting != 0 || pipeIndex >= pipes.size())
    {
        return Fail(ERROR_NO_MORE_ITEMS);
    }
    const Platform::CPipeInfo& pipe = pipes[pipeIndex];
    // Indexed by the integer value of EPipeType, so the order of this table has to follow that
    // enumeration.
    constexpr USBD_PIPE_TYPE Types[] = {UsbdPipeTypeControl, UsbdPipeTypeIsochronous, UsbdPipeTypeBulk,
                                        UsbdPipeTypeInterrupt};
    pipeInformation->PipeType = Types[static_cast<int>(pipe.Type)];
    pipeInformation->PipeId = pipe.PipeId;
    pipeInformation->MaximumPacketSize = pipe.MaximumPacketSize;
    // Interrupt pipes get an interval of 1; every other pipe gets 0.
    pipeInformation->Interval = pipe.Type == Platform::EPipeType::Interrupt ? 1 : 0;
    return TRUE;
}

WINUSB_EXPORT BOOL WINAPI WinUsb_SetPipePolicy(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR pipeId,
                                               ULONG policyType, ULONG valueLength, PVOID value)
{
    CInterface& usbInterface = InterfaceOf(interfaceHandle);
    // The time-out is not applied. It succeeds unless a test set an error through
    // StandIn_RefuseTimeoutPolicy, in which case that error is returned.
    if (policyType == PIPE_TRANSFER_TIMEOUT && valueLength == sizeof(ULONG))
    {
        const DWORD refused = StandIn().RefusedTimeoutPolicy();
        return refused == ERROR_SUCCESS ? TRUE : Fail(refused);
    }
    // Any other policy, or a value of the wrong size, is refused.
    if (policyType != SHORT_PACKET_TERMINATE || valueLength != sizeof(UCHAR))
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const bool enabled = *static_cast<UCHAR*>(value) != 0;
    const Platform::CResult set = usbInterface.Device->SetShortPacketTerminate(pipeId, enabled);
    if (!set.IsOk())
    {
        return Fail(Win32ErrorOf(set));
    }
    // Recorded only after the device accepted it, so StandIn_ShortPacketTerminate reports only
    // settings that took effect.
    StandIn().RecordPolicy(usbInterface.Path, pipeId, enabled);
    return TRUE;
}

// Only synchronous control transfers (no OVERLAPPED) are served.
WINUSB_EXPORT BOOL WINAPI WinUsb_ControlTransfer(WINUSB_INTERFACE_HANDLE interfaceHandle,
                                                 WINUSB_SETUP_PACKET setupPacket, PUCHAR buffer,
                                                 ULONG bufferLength, PULONG lengthTransferred,
                                                 LPOVERLAPPED overlapped)
{
    // A buffer shorter than the setup packet's Length is refused. The span passed on covers
    // exactly Length bytes.
    if (overlapped != nullptr || bufferLength < setupPacket.Length)
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    Platform::CSetupPacket setup{setupPacket.RequestType, setupPacket.Request, setupPacket.Value,
                                 setupPacket.Index, setupPacket.Length};
    const Platform::CTransferResult result =
        InterfaceOf(interfaceHandle).Device->ControlTransfer(setup, std::span(buffer, setupPacket.Length));
    // The count is written even when the transfer failed.
    if (lengthTransferred != nullptr)
    {
        *lengthTransferred = static_cast<ULONG>(result.Count);
    }
    return result.IsOk() ? TRUE : Fail(Win32ErrorOf(result.Result));
}

// Only overlapped transfers are served.
WINUSB_EXPORT BOOL WINAPI WinUsb_ReadPipe(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR pipeId,
                                          PUCHAR buffer, ULONG bufferLength, PULONG, LPOVERLAPPED overlapped)
{
    // A synchronous read or write has no OVERLAPPED to complete, so it is refused.
    if (overlapped == nullptr)
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    return StandIn().Start(InterfaceOf(interfaceHandle), overlapped, true, pipeId, buffer, bufferLength);
}

WINUSB_EXPORT BOOL WINAPI WinUsb_WritePipe(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR pipeId,
                                           PUCHAR buffer, ULONG bufferLength, PULONG, LPOVERLAPPED overlapped)
{
    if (overlapped == nullptr)
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    return StandIn().Start(InterfaceOf(interfaceHandle), overlapped, false, pipeId, buffer, bufferLength);
}

WINUSB_EXPORT BOOL WINAPI WinUsb_AbortPipe(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR pipeId)
{
    const Platform::CResult aborted = InterfaceOf(interfaceHandle).Device->AbortPipe(pipeId);
    return aborted.IsOk() ? TRUE : Fail(Win32ErrorOf(aborted));
}

WINUSB_EXPORT BOOL WINAPI WinUsb_GetOverlappedResult(WINUSB_INTERFACE_HANDLE, LPOVERLAPPED overlapped,
                                                     LPDWORD numberOfBytesTransferred, BOOL wait)
{
    // Waits only while the transfer is pending. Once the event is set, Internal and InternalHigh
    // already hold the completion thread's values.
    if (wait && static_cast<NTSTATUS>(overlapped->Internal) == StatusPending)
    {
        WaitForSingleObject(overlapped->hEvent, INFINITE);
    }
    const auto status = static_cast<NTSTATUS>(overlapped->Internal);
    if (status == StatusPending)
    {
        return Fail(ERROR_IO_INCOMPLETE);
    }
    *numberOfBytesTransferred = static_cast<DWORD>(overlapped->InternalHigh);
    // A fault injected with ERROR_SEM_TIMEOUT arrives as StatusOfWin32's status and comes back
    // here as ERROR_SEM_TIMEOUT.
    return status == 0 ? TRUE : Fail(Win32ErrorOfStatus(status));
}

FRELK_STANDIN_API int StandIn_AddInstrument(int driver, const char* msOsInterfaceGuid)
{
    // A null GUID is passed on as an empty string.
    return StandIn().AddInstrument(driver, msOsInterfaceGuid != nullptr ? msOsInterfaceGuid : "");
}

FRELK_STANDIN_API void StandIn_Unplug(int instrument)
{
    StandIn().Instrument(instrument).Unplug();
}

namespace
{

// Writes at most size-1 characters and a terminating zero, and returns the full length so the
// caller can retry with a larger buffer. For "abc\n" and size 3 the buffer gets "ab" and 4 is
// returned; size 0 writes nothing.
std::size_t CopyOut(const std::string& text, char* buffer, std::size_t size)
{
    if (size > 0)
    {
        const std::size_t copied = std::min(size - 1, text.size());
        std::copy_n(text.begin(), copied, buffer);
        buffer[copied] = '\0';
    }
    return text.size();
}

} // namespace

FRELK_STANDIN_API std::size_t StandIn_ListPaths(const char* interfaceClass, char* buffer, std::size_t size)
{
    return CopyOut(StandIn().Paths(interfaceClass), buffer, size);
}

FRELK_STANDIN_API std::size_t StandIn_ListNodes(char* buffer, std::size_t size)
{
    return CopyOut(StandIn().Nodes(), buffer, size);
}

FRELK_STANDIN_API HANDLE StandIn_CreateFile(const char* path)
{
    return StandIn().CreateFile(path);
}

FRELK_STANDIN_API std::size_t StandIn_ReceivedFrameSizes(int instrument, std::uint32_t* sizes,
                                                         std::size_t count)
{
    // Fills at most count entries and returns the total, so a call with null and zero asks for the
    // count only.
    const auto frames = StandIn().Instrument(instrument).Observe().Frames;
    for (std::size_t index = 0; index < std::min(count, frames.size()); ++index)
    {
        sizes[index] = static_cast<std::uint32_t>(frames[index].Size);
    }
    return frames.size();
}

FRELK_STANDIN_API int StandIn_ShortPacketTerminate(int instrument, std::uint8_t pipeId)
{
    return StandIn().Policy(instrument, pipeId);
}

FRELK_STANDIN_API std::size_t StandIn_TransfersInFlight()
{
    return StandIn().InFlight();
}

FRELK_STANDIN_API void StandIn_FailNextTransfer(int instrument, std::uint8_t pipeId, DWORD error)
{
    StandIn().FailNextTransfer(instrument, pipeId, error);
}

FRELK_STANDIN_API void StandIn_RefuseTimeoutPolicy(DWORD error)
{
    StandIn().RefuseTimeoutPolicy(error);
}
