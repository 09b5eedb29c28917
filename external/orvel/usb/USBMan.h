// The USB device manager: finds the instruments that are plugged in, notices arrivals and
// removals, describes each one, and runs the I/O of open devices with its worker threads.
//
// Threads. Everything runs on the GUI thread except:
// - the event-listener thread: fetches legacy driver events for every slot;
// - the I/O completion thread: dispatches the completions of legacy reads and writes;
// - one pipe thread per open WinUSB device: its interrupt, bulk IN and bulk OUT completions.
// Workers share with the GUI thread only the slots' atomic flags, records, buffers and the
// slot's I/O lock (see CDeviceSlot), and reach the GUI thread only through stream events and
// the event window's read-again request. The manager's destructor ends every one of them.
#pragma once

#include "external/orvel/usb/DeviceSlot.h"
#include "external/orvel/usb/FactoryCallback.h"
#include "external/orvel/usb/IoLimits.h"
#include "external/orvel/usb/USBDeviceDriverList.h"
#include "external/orvel/usb/USBEventWindow.h"
#include "external/orvel/usb/USBException.h"
#include "external/orvel/usb/WriteSequence.h"
#include "external/orvel/usb/platform/CompletionQueue.h"

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <wx/timer.h>

namespace Orvel::USB
{

class CUSBMan : public wxEvtHandler, private IUSBWindowClient
{
public:
    static constexpr int ScanTimerId = 0;
    static constexpr int ResumeTimerId = 1;
    static constexpr std::chrono::milliseconds ScanDelay{250};

    enum class EState
    {
        Normal = 0,
        Resuming = 2,
    };

    // The platform must outlive the manager.
    CUSBMan(IFactoryCallback& callback, Platform::IUsbPlatform& platform, std::size_t slotCount);
    ~CUSBMan() override;
    CUSBMan(const CUSBMan&) = delete;
    CUSBMan& operator=(const CUSBMan&) = delete;

    // GUI thread: (re)starts the one-shot scan timer.
    void ScheduleScan(std::chrono::milliseconds delay = ScanDelay);

    // GUI thread. Slots outside 0..N-1 are never used, open or described.
    std::size_t GetSlotCount() const { return m_slots.size(); }
    CUSBDeviceInfo* GetDeviceInfo(std::int32_t slot) const;
    std::size_t GetKnownCount() const { return m_known.GetCount(); }
    bool IsSlotUsed(std::int32_t slot) const;
    bool IsOpen(std::int32_t slot) const;
    void SetInUse(std::int32_t slot, bool inUse);
    EState GetState() const { return m_state; }
    std::string GetResultText(const CUSBResult& result) const;
    using ECondition = Platform::IUsbPlatform::ECondition;
    // Any thread: the platform's number for a condition the transport finds itself.
    int ConditionError(ECondition condition) const { return m_platform.ConditionError(condition); }
    CWriteSequence& GetWriteSequence() { return m_writeSequence; }
    // GUI thread, before the first device opens: the worker threads read the limits unguarded.
    void SetIoLimits(const CIoLimits& limits) { m_limits = limits; }
    const CIoLimits& GetIoLimits() const { return m_limits; }

    // Per-device operations, GUI thread; all but CancelPendingIo throw XUSBException.
    void OpenPort(std::int32_t slot, IStreamCallback* callback, bool startReading);
    void ClosePort(std::int32_t slot);
    // Starts one bulk read into the slot's read buffer.
    void ReadAsync(std::int32_t slot);
    // Copies the data and starts one bulk write; returns its sequence number.
    std::int32_t WriteAsync(std::int32_t slot, const std::uint8_t* data, std::size_t length,
                            std::uint64_t userValue);
    // Writes and waits; returns the number of bytes written.
    std::size_t WriteSync(std::int32_t slot, const std::uint8_t* data, std::size_t length);
    void CancelPendingIo(std::int32_t slot) noexcept;

private:
    using CPresentList = std::vector<std::pair<std::string, std::string>>; // path, interface GUID

    // Scans (USBManScan.cpp).
    void BuildDeviceList(CPresentList& present);
    void UpdateDeviceList();
    void AddDevices(const CPresentList& added);
    void AddDevice(const std::string& path, const std::string& guid);
    void ForgetRefusedDevice(CDeviceSlot& slot, const std::string& path, int systemError);
    void RemoveDevices(const std::vector<std::string>& paths);
    CDeviceSlot* FindFreeSlot();
    CDeviceSlot* FindSlot(const std::string& path);
    void OnScanTimer(wxTimerEvent& event);
    void OnResumeTimer(wxTimerEvent& event);

    // IUSBWindowClient (USBMan.cpp, USBManScan.cpp).
    void OnDeviceChange() override;
    void OnPowerSuspend() override;
    void OnPowerResume() override;
    void OnReadAgain(std::uint8_t slot) override;

    // Opening and closing (DeviceOpenClose.cpp).
    CDeviceSlot& SlotAt(std::int32_t slot) const;
    CDeviceSlot& OpenSlotAt(std::int32_t slot, std::int32_t failureCode) const;
    void OpenDevice(CDeviceSlot& slot);
    [[noreturn]] void ThrowOpenFailure(CDeviceSlot& slot, const Platform::CResult& opened);
    void StartReading(CDeviceSlot& slot);
    void CloseDevice(CDeviceSlot& slot);
    void ReportDevicesOpen();
    void ResetSlot(CDeviceSlot& slot);

    // WinUSB kind (DeviceIoWinUsb.cpp).
    void OpenWinUsb(CDeviceSlot& slot);
    void CloseWinUsb(CDeviceSlot& slot);
    void RunPipeThread(CDeviceSlot& slot);
    std::chrono::milliseconds TimeToPipeDeadline(CDeviceSlot& slot) const;
    void HandlePipeDeadlines(CDeviceSlot& slot);
    void AbortOverdueWrite(CDeviceSlot& slot);
    bool StartInterruptRead(CDeviceSlot& slot);
    void CompleteInterrupt(CDeviceSlot& slot);
    void CountInterruptFailure(CDeviceSlot& slot, const Platform::CResult& failure);
    void CompleteWinUsbRead(CDeviceSlot& slot);

    // Legacy kind (DeviceIoLegacy.cpp, DriverEvents.cpp).
    void OpenLegacy(CDeviceSlot& slot);
    void CloseLegacy(CDeviceSlot& slot);
    void WaitForLegacyCompletions(CDeviceSlot& slot);
    std::size_t WriteSyncLegacy(CDeviceSlot& slot, const std::uint8_t* data, std::size_t length,
                                std::chrono::milliseconds limit);
    void CancelWinUsbIo(CDeviceSlot& slot);
    void CancelLegacyIo(CDeviceSlot& slot);
    void RunCompletionThread();
    void DispatchLegacyCompletion(std::uintptr_t key, Platform::COverlapped* record);
    void CompleteLegacyRead(CDeviceSlot& slot);
    void RunListenerThread();
    void FetchDriverEvents(CDeviceSlot& slot);

    // Both kinds (DeviceTransfers.cpp).
    Platform::CResult StartBulkRead(CDeviceSlot& slot);
    std::size_t WriteSyncWinUsb(CDeviceSlot& slot, const std::uint8_t* data, std::size_t length);
    void CompleteQueuedWrite(CDeviceSlot& slot, Platform::COverlapped& record, std::int32_t failureCode,
                             bool overdue = false);
    void FinishRead(CDeviceSlot& slot, const Platform::CTransferResult& transfer, std::int32_t failureCode);

    IFactoryCallback& m_callback;
    Platform::IUsbPlatform& m_platform;
    CUSBDeviceDriverList m_known;
    // Present devices whose open failed and was reported; tried again without a word.
    std::set<std::string> m_refusedPaths;
    std::vector<std::unique_ptr<CDeviceSlot>> m_slots;
    CWriteSequence m_writeSequence;
    wxTimer m_scanTimer;
    wxTimer m_resumeTimer;
    EState m_state = EState::Normal;
    CIoLimits m_limits;
    bool m_devicesOpen = false; // as last told to the platform
    std::unique_ptr<CUSBEventWindow> m_window;
    Platform::CCompletionQueue m_completions;
    Platform::CSyncEvent m_stopListener{Platform::CSyncEvent::EReset::Manual};
    std::thread m_listenerThread;
    std::thread m_completionThread;
};

} // namespace Orvel::USB
