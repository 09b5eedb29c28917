// The state of one emulated bus, shared by the bus object, its platform sessions and every open
// device handle, so a handle that outlives the bus still answers (NoDevice).
//
// Locks, in the order they may be taken:
//   m_notifyLock  the platform sessions' listeners; held while a notification runs.
//   m_lock        the device table and everything CBusDevice marks as guarded by it, the listing
//                 faults, the handle counter and m_stopped.
//   an instrument's own lock (inside CEmulatedInstrument), which never calls back while held.
// Instruments are otherwise called only on the device thread and with no bus lock held.
#pragma once

#include "emulator/bus/BusDevice.h"
#include "emulator/bus/DeviceThread.h"
#include "external/orvel/usb/platform/UsbPlatform.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Frelk::Emulator::Bus
{

namespace Platform = Orvel::USB::Platform;

// An open handle's view of its device: valid while the device is present and still open by it.
struct CDeviceRef
{
    CBusDevice* Device = nullptr;
    std::uint64_t Handle = 0;
};

class CBusCore
{
public:
    CBusCore();
    CBusCore(const CBusCore&) = delete;
    CBusCore& operator=(const CBusCore&) = delete;
    ~CBusCore();

    CDeviceThread& Thread() { return m_thread; }

    // Bus controls (BusCore.cpp); any thread but the device thread.
    CEmulatedInstrument& AddInstrument(CInstrumentConfig config, bool plugged);
    std::string GetPath(const CEmulatedInstrument& instrument);
    void SetDeviceFaults(const CEmulatedInstrument& instrument, const CDeviceFaults& faults);
    void FailListing(Platform::EInterfaceClass interfaceClass, std::uint32_t times, int systemError);
    void RaiseDevicesChanged();
    void RaiseSuspend();
    void RaiseResume();
    void Shutdown();

    // Host side of one device (BusCore.cpp); any thread.
    void DeviceAttached(CBusDevice& device);
    void DeviceDetached(CBusDevice& device);
    void InterruptReady(CBusDevice& device);
    void PostPump(CBusDevice& device);

    // Platform sessions (BusCore.cpp).
    std::uint64_t AddSession();
    void SetListener(std::uint64_t session, Platform::IUsbPlatformListener* listener);
    void RemoveSession(std::uint64_t session);
    Platform::CInterfaceList ListInterfaces(Platform::EInterfaceClass interfaceClass);
    Platform::CResult Open(const std::string& path, bool legacy, CDeviceRef& device);

    // Synchronous requests of an open device (BusRequests.cpp); they run on the device thread.
    Platform::CTransferResult ControlTransfer(const CDeviceRef& ref, const Platform::CSetupPacket& setup,
                                              std::span<std::uint8_t> data);
    Platform::CTransferResult IoControl(const CDeviceRef& ref, std::uint32_t code,
                                        std::span<const std::uint8_t> input, std::span<std::uint8_t> output);
    Platform::CResult RegisterEvent(const CDeviceRef& ref, Platform::CSyncEvent& event);
    Platform::CResult UnregisterEvent(const CDeviceRef& ref, Platform::CSyncEvent& event);
    Platform::CResult SetShortPacketTerminate(const CDeviceRef& ref, std::uint8_t pipeId, bool enable);
    Platform::CResult AttachQueue(const CDeviceRef& ref, Platform::CCompletionQueue& queue,
                                  std::uintptr_t key);

    // Transfers (BusTransfers.cpp). Start does not block; Cancel and Close wait for the device
    // thread to complete what they end.
    Platform::CResult StartTransfer(const CDeviceRef& ref, CPendingTransfer transfer);
    void CancelTransfers(const CDeviceRef& ref, std::optional<std::uint8_t> endpoint);
    void Close(const CDeviceRef& ref);

private:
    struct CListingFault
    {
        std::uint32_t Times = 0;
        int SystemError = 0;
    };

    // Under m_lock.
    CBusDevice* FindLocked(const CEmulatedInstrument& instrument);
    CBusDevice* FindPresentLocked(const std::string& path);
    bool IsOpenLocked(const CDeviceRef& ref) const;
    Platform::CResult CheckOpenableLocked(CBusDevice& device, bool legacy);
    void AssignPathLocked(CBusDevice& device);

    // Device thread only.
    void Notify(void (Platform::IUsbPlatformListener::*notification)());
    void Pump(CBusDevice& device);
    bool PumpWrite(CBusDevice& device);
    bool PumpRead(CBusDevice& device, std::uint8_t endpoint);
    // Nothing while the pipe holds the write in flight.
    std::optional<Platform::CTransferResult> DeliverWrite(CBusDevice& device, const CPendingTransfer& write);
    void HoldInFlight(CBusDevice& device, CPendingTransfer write, bool deviceLeaves);
    void TakePending(CBusDevice& device, std::size_t index);
    void FailPending(CBusDevice& device, std::optional<std::uint64_t> handle,
                     std::optional<std::uint8_t> endpoint, Platform::CResult result);
    static void Complete(const CPendingTransfer& transfer, const Platform::CTransferResult& result);
    // Runs request on the device thread with the instrument of an open device; NoDevice otherwise.
    Platform::CTransferResult
    RunRequest(const CDeviceRef& ref, const std::function<Platform::CTransferResult(CBusDevice&)>& request);

    std::mutex m_notifyLock;
    // Guarded by m_notifyLock.
    std::map<std::uint64_t, Platform::IUsbPlatformListener*> m_listeners;
    std::uint64_t m_nextSession = 1;

    std::mutex m_lock;
    // Guarded by m_lock; devices are only ever added, so their addresses stay valid.
    std::vector<std::unique_ptr<CBusDevice>> m_devices;
    std::array<CListingFault, Platform::AllInterfaceClasses.size()> m_listingFaults;
    std::uint64_t m_nextAddress = 1;
    std::uint64_t m_nextHandle = 1;
    bool m_stopped = false;
    // Guarded by m_lock; per open handle, the queue its legacy transfers complete into.
    std::map<std::uint64_t, std::pair<Platform::CCompletionQueue*, std::uintptr_t>> m_queues;

    CDeviceThread m_thread; // last: stopped (in Shutdown) before anything above goes
};

} // namespace Frelk::Emulator::Bus
