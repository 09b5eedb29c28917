// The USB platform interface: every operating-system call of the USB transport goes through it,
// so the transport logic (device manager, device I/O, capability query) never includes an OS or
// USB library header. One backend implements it per platform: the emulated bus for tests and
// ./run, libusb for real instruments.
//
// Threads. Enumeration and opening run on the GUI thread. Device operations may be called from
// any thread (the GUI thread starts transfers, the pipe threads restart interrupt reads); none
// of them calls back into the caller. Completions, change and power notifications arrive on
// threads of the backend; those threads only set events, post to completion queues and call
// IUsbPlatformListener, and take no lock of the transport.
//
// Asynchronous transfers (Start*): a transfer that started returns Ok and later completes its
// COverlapped record on a backend thread, never on the caller's stack, even when the data is
// there at once (see Overlapped.h). A transfer that could not start returns its error and leaves
// the record as it was. Buffer and record must stay valid until the record has completed.
//
// Lifetime. Every device is closed (its handle destroyed) before the platform object goes. A
// device whose instrument has left the bus stays a valid handle: pending transfers complete with
// NoDevice and new operations return NoDevice.
#pragma once

#include "external/orvel/usb/platform/Overlapped.h"
#include "external/orvel/usb/platform/PlatformResult.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Orvel::USB::Platform
{

class CCompletionQueue;
class CSyncEvent;

// The five device interface classes, in the order the transport enumerates them.
enum class EInterfaceClass
{
    WinUsb,
    LegacyControl,
    LegacyTrace,
    LegacyMabrik,
    LegacySkarn,
};

inline constexpr std::array<EInterfaceClass, 5> AllInterfaceClasses = {
    EInterfaceClass::WinUsb, EInterfaceClass::LegacyControl, EInterfaceClass::LegacyTrace,
    EInterfaceClass::LegacyMabrik, EInterfaceClass::LegacySkarn};

inline bool IsLegacyClass(EInterfaceClass interfaceClass)
{
    return interfaceClass != EInterfaceClass::WinUsb;
}

// The present interfaces of one class. Result not Ok: the class could not be listed at all.
// A member that is present but could not be read adds its error to MemberFailures instead of a
// path, so one scan can miss a device that is there.
struct CInterfaceList
{
    CResult Result;
    std::vector<std::string> Paths;
    std::vector<CResult> MemberFailures;
};

// A standard USB setup packet; Length is the size of the data stage.
struct CSetupPacket
{
    std::uint8_t RequestType = 0;
    std::uint8_t Request = 0;
    std::uint16_t Value = 0;
    std::uint16_t Index = 0;
    std::uint16_t Length = 0;
};

inline constexpr std::uint8_t DescriptorTypeDevice = 1;
inline constexpr std::uint8_t DescriptorTypeString = 3;
inline constexpr std::uint16_t LanguageEnglishUs = 0x0409;

enum class EPipeType
{
    Control,
    Isochronous,
    Bulk,
    Interrupt,
};

// One endpoint of alternate setting 0 of the device's interface; bit 7 of PipeId set means IN.
struct CPipeInfo
{
    EPipeType Type = EPipeType::Control;
    std::uint8_t PipeId = 0;
    std::uint16_t MaximumPacketSize = 0;
};

// A device of the WinUSB kind: one vendor-specific interface with an interrupt IN, a bulk IN and
// a bulk OUT pipe. Destroying the handle aborts every transfer still pending (they complete with
// Cancelled before the destructor returns) and releases the device.
class IWinUsbDevice
{
public:
    virtual ~IWinUsbDevice() = default;

    // Blocks until the control transfer ends; GUI thread. Device-to-host packets fill data (at
    // most setup.Length bytes, data must hold that many); Count is the bytes received.
    virtual CTransferResult ControlTransfer(const CSetupPacket& setup, std::span<std::uint8_t> data) = 0;

    // Standard GET_DESCRIPTOR through ControlTransfer; language 0 except for string descriptors.
    CTransferResult GetDescriptor(std::uint8_t type, std::uint8_t index, std::uint16_t languageId,
                                  std::span<std::uint8_t> data);

    // The endpoints of alternate setting 0, in endpoint order. Does not block.
    virtual std::vector<CPipeInfo> QueryPipes() = 0;

    // With the policy set, a bulk OUT write whose length is a multiple of the packet size ends with
    // a zero-length packet, so the device sees where the transfer ends. Does not block.
    virtual CResult SetShortPacketTerminate(std::uint8_t pipeId, bool enable) = 0;

    // Starts one overlapped transfer; does not block. On completion the record's event is set.
    virtual CResult StartRead(std::uint8_t pipeId, std::span<std::uint8_t> buffer, COverlapped& record) = 0;
    virtual CResult StartWrite(std::uint8_t pipeId, std::span<const std::uint8_t> data,
                               COverlapped& record) = 0;

    // Blocks until every transfer pending on the pipe has completed (Cancelled, unless it finished
    // first) and its event has been set.
    virtual CResult AbortPipe(std::uint8_t pipeId) = 0;

    // Blocks until the whole write has gone out, failed, been aborted or the device went away;
    // no time-out of its own. Count is the bytes written.
    virtual CTransferResult WriteSync(std::uint8_t pipeId, std::span<const std::uint8_t> data) = 0;
};

// A device on the maker's legacy driver: I/O controls (LegacyIoctl.h), reads and writes on the
// device, and the driver's event notification. Destroying the handle cancels every transfer still
// pending (completed as Cancelled, and posted to the attached queue, before the destructor returns),
// unregisters any notification event and releases the device.
class ILegacyDevice
{
public:
    virtual ~ILegacyDevice() = default;

    // Blocks until the driver has answered; GUI thread. Count is the bytes written to output.
    // RegisterEvent and UnregisterEvent go through the two operations below instead.
    virtual CTransferResult IoControl(std::uint32_t code, std::span<const std::uint8_t> input,
                                      std::span<std::uint8_t> output) = 0;

    // The driver sets the event whenever it has event records to fetch with IOCTL_GET_EVENT. One
    // event per device; Register replaces an earlier one. Does not block.
    virtual CResult RegisterEventNotification(CSyncEvent& event) = 0;
    // After it returns the driver no longer touches the event. Fails when it was not registered.
    virtual CResult UnregisterEventNotification(CSyncEvent& event) = 0;

    // From now on every completion of this device is also posted to the queue as (key, record).
    // Once per open device; the queue must outlive the handle. Does not block.
    virtual CResult AttachCompletionQueue(CCompletionQueue& queue, std::uintptr_t key) = 0;

    // Start one overlapped read or write of the device; do not block.
    virtual CResult StartRead(std::span<std::uint8_t> buffer, COverlapped& record) = 0;
    virtual CResult StartWrite(std::span<const std::uint8_t> data, COverlapped& record) = 0;

    // Blocks until every transfer pending on the device has completed (Cancelled, unless it
    // finished first), its record is final and its completion has been posted.
    virtual CResult CancelIo() = 0;
};

// Notifications of a backend; called on a backend thread, one at a time, never while the backend
// holds a lock that its device operations need. Implementations only post to their own thread.
class IUsbPlatformListener
{
public:
    virtual ~IUsbPlatformListener() = default;

    // Something on the bus changed; no detail: a full enumeration follows.
    virtual void OnDevicesChanged() = 0;
    // The system is about to sleep / has woken up. Backends without power events never call them.
    virtual void OnSuspend() = 0;
    virtual void OnResume() = 0;
};

class IUsbPlatform
{
public:
    virtual ~IUsbPlatform() = default;

    // The listener (or none) that receives the notifications. When it returns, no call to the
    // previous listener is running or will start. Never call it from inside a notification.
    virtual void SetListener(IUsbPlatformListener* listener) = 0;

    // The present interfaces of one class, in the platform's member order. May block briefly.
    virtual CInterfaceList ListInterfaces(EInterfaceClass interfaceClass) = 0;

    // Exclusive open of a listed path; may block briefly. Fails with HeldByOther when another
    // application (or another handle of this one) has the device, NoPermission when the user may
    // not open it, NoDevice when the path is gone or of the other kind.
    virtual CResult OpenWinUsb(const std::string& path, std::unique_ptr<IWinUsbDevice>& device) = 0;
    virtual CResult OpenLegacy(const std::string& path, std::unique_ptr<ILegacyDevice>& device) = 0;

    // The text of a system error number as this platform words it. Any thread.
    virtual std::string SystemErrorText(int systemError) const = 0;

    // Conditions that the transport finds itself instead of hearing them from the system.
    enum class ECondition
    {
        TimedOut,
        InUse,
        NoDevice,
    };
    // The system error number of such a condition in this platform's numbering, so that
    // SystemErrorText words it: errno values unless a backend numbers its errors otherwise. Any
    // thread.
    virtual int ConditionError(ECondition condition) const;

    // GUI thread: whether any device is open now. A platform that announces sleep may hold sleep
    // back while devices are open, so that they are closed before the machine sleeps; it lets
    // sleep go once told that none is open any more. Does not block.
    virtual void SetDevicesOpen(bool) {}
};

// How the program picks its backend: the application holds one maker (emulated bus or libusb) and
// every CFactory it creates takes the platform the maker returns and owns it.
using UsbPlatformMaker = std::function<std::unique_ptr<IUsbPlatform>()>;

} // namespace Orvel::USB::Platform
