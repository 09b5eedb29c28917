// The state and behaviour behind CEmulatedInstrument. Held by shared pointer so that tasks the
// host runs later can tell whether the instrument still exists.
//
// Lock: m_mutex guards every member below it. Host calls (notifications and Schedule) are
// collected while it is held and made after it is released, so the host may call back at once.
#pragma once

#include "emulator/CtrlServer.h"
#include "emulator/DeviceDescription.h"
#include "emulator/FaultInjector.h"
#include "emulator/Instrument.h"
#include "emulator/InstrumentPort.h"
#include "emulator/InstrumentServices.h"
#include "emulator/ItServer.h"
#include "emulator/UiServer.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace Frelk::Emulator
{

class CInstrumentCore final : public std::enable_shared_from_this<CInstrumentCore>,
                              private IInstrumentServices
{
public:
    CInstrumentCore(IInstrumentHost& host, CInstrumentConfig config, bool plugged);

    const CInstrumentConfig& GetConfig() const { return m_config; } // identity fields never change
    bool IsAttached() const;
    std::uint32_t GetGeneration() const;
    bool IsHeldByAnotherApplication() const;

    std::optional<CBytes> ControlIn(const CSetupPacket& setup);
    std::optional<CBytes> LegacyIoctl(std::uint32_t code, std::span<const std::uint8_t> input);
    bool BulkOut(CBytes&& frame);
    std::optional<CBytes> TakeBulkIn();
    std::optional<CBytes> TakeInterrupt();
    void InjectInterrupt(std::span<const std::uint8_t> data);
    void Unplug();
    void Plug();
    void SetFaults(CFaultPlan faults);
    CInstrumentObservation Observe() const;
    // Waits for a scheduled task that is running (its host calls included) and lets no later one
    // run, so that the host hears nothing more once the instrument is gone. Never from inside one
    // of its own host calls.
    void Retire();

private:
    class CHostCalls
    {
    public:
        void Add(std::function<void()> call) { m_calls.push_back(std::move(call)); }
        void Run();

    private:
        std::vector<std::function<void()>> m_calls;
    };
    using CWork = std::function<void(CHostCalls&)>;

    template <class TWork> auto WithLock(TWork&& work);
    // Runs work under the lock after delay, unless the instrument is gone by then.
    void ScheduleLocked(CHostCalls& calls, std::chrono::microseconds delay, CWork work);
    // Same, and only while the instrument stays on the bus.
    void ScheduleWhileAttached(CHostCalls& calls, std::chrono::microseconds delay, CWork work);
    void RunScheduled(const CWork& work);

    // IInstrumentServices, for the protocol servers.
    const CInstrumentConfig& Config() const override { return m_config; }
    CInstrumentState& State() override { return m_state; }
    std::optional<std::uint32_t> InjectedStatus() const override { return m_injectedStatus; }
    void RequestReboot(std::uint8_t mode) override { m_rebootRequest = mode; }

    void PumpInbox(CHostCalls& calls);
    std::chrono::microseconds ProcessingTime(std::span<const std::uint8_t> frame) const;
    void HandleFrame(const CBytes& frame, CHostCalls& calls);
    std::int32_t ReceiveFrame(const CBytes& frame, const CFrameFaults& faults);
    void DeliverReply(CBytes reply, const std::optional<CReplyFault>& fault, CHostCalls& calls);
    void PushBulkIn(CBytes frame, CHostCalls& calls);

    void StartReboot(std::uint8_t mode, CHostCalls& calls);
    void LeaveForReboot(std::uint8_t mode, std::uint64_t token, CHostCalls& calls);
    void EnterMode(std::uint8_t mode);
    void InstallReceivedImage();
    void RegisterForMode();
    void Attach(CHostCalls& calls);
    void Detach(CHostCalls& calls);
    void UnplugLocked(CHostCalls& calls);

    std::optional<CBytes> DriverEventIoctl(std::uint32_t code, std::span<const std::uint8_t> input);
    CRunningFirmware Running() const;

    IInstrumentHost& m_host;
    // Held while a scheduled task runs; taken before m_mutex.
    std::mutex m_taskGate;
    bool m_retired = false;
    mutable std::mutex m_mutex;
    CInstrumentConfig m_config;
    CDeviceDescription m_description;
    CInstrumentState m_state;
    CInstrumentPort m_port;
    CCtrlServer m_ctrl;
    CItServer m_it;
    CUiServer m_ui;
    CFaultInjector m_faults;

    // The frame being handled.
    std::optional<std::uint32_t> m_injectedStatus;
    std::optional<std::uint8_t> m_rebootRequest;

    // Presence: on the bus while the cable is in and the firmware runs.
    bool m_cable;
    bool m_running = true;
    bool m_rebooting = false;
    bool m_attached = false;
    std::uint32_t m_generation = 0;
    std::uint64_t m_attachEpoch = 0; // grows on every departure; stale tasks compare it
    std::uint64_t m_bootToken = 0;   // grows on every reboot request

    std::deque<CBytes> m_inbox; // frames received and not yet handled, oldest first
    bool m_busy = false;        // a frame is being worked on (realistic timing)
    std::deque<CBytes> m_bulkIn;
    bool m_unplugWhenDrained = false;
    std::deque<CBytes> m_interrupts;
    std::deque<CBytes> m_eventRecords;
    std::vector<std::uint64_t> m_registeredEvents;
    std::vector<CReceivedFrame> m_frames;
};

} // namespace Frelk::Emulator
