/*
 * Holds the whole emulated instrument behind one mutex. Entry points take it through WithLock,
 * which collects host callbacks in a CHostCalls and runs them only after unlocking. Received
 * frames queue in an inbox and are handled one at a time, after an optional timed delay. Each
 * frame passes the fault injector and then the port with its Ctrl, IT and UI handlers, and its
 * replies go to the bulk IN queue. A reboot request raised while handling a frame starts a reset
 * that detaches, enters the new mode and later reattaches. Epoch and token checks drop delayed
 * work whose appearance on the bus or reboot has ended.
 */
#include "emulator/InstrumentCore.h"

#include "emulator/RawFrame.h"
#include "emulator/ReceivedImage.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace Frelk::Emulator
{

namespace
{

constexpr std::int32_t ItProtocol = Torva::Protocol::IT::CITBase::ProtocolId;
// Keeps frame sizes in bits inside 32 bits, whatever the configured largest frame.
constexpr std::size_t LargestBlock = 0x1FFFFFFF;

// Reads the bytes as little-endian: {0x01, 0x02} gives 0x0201, because the last byte is shifted in
// first.
std::uint64_t LittleEndian64(std::span<const std::uint8_t> bytes)
{
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;)
    {
        value = value << 8 | bytes[i];
    }
    return value;
}

} // namespace

void CInstrumentCore::CHostCalls::Run()
{
    // Runs the collected calls in the order they were added.
    for (auto& call : m_calls)
    {
        call();
    }
}

CInstrumentCore::CInstrumentCore(IInstrumentHost& host, CInstrumentConfig config, bool plugged)
    : m_host(host), m_config(std::move(config)), m_description(m_config), m_state(m_config),
      m_port(m_config.MaxMsgSize), m_ctrl(m_port, *this), m_it(m_port, *this), m_ui(m_port, *this),
      m_cable(plugged)
{
    // Ctrl is registered once for the instrument's life; RegisterForMode only adds and removes IT
    // and UI.
    m_port.Register(&m_ctrl);
    if (m_cable)
    {
        CHostCalls unannounced; // the host learns of the first appearance by asking
        // The OnAttached call collected here is never run, because unannounced's Run is not
        // called.
        Attach(unannounced);
    }
}

// Runs the work with the mutex held, then runs the host calls it collected with the mutex
// released. A callback may therefore enter the instrument again without finding the lock taken. A
// result from the work is returned only after those calls have run.
template <class TWork> auto CInstrumentCore::WithLock(TWork&& work)
{
    CHostCalls calls;
    if constexpr (std::is_void_v<std::invoke_result_t<TWork, CHostCalls&>>)
    {
        {
            std::lock_guard lock(m_mutex);
            work(calls);
        }
        calls.Run();
    }
    else
    {
        auto result = [&]
        {
            std::lock_guard lock(m_mutex);
            return work(calls);
        }();
        calls.Run();
        return result;
    }
}

void CInstrumentCore::ScheduleLocked(CHostCalls& calls, std::chrono::microseconds delay, CWork work)
{
    // The host's Schedule call is itself deferred until the lock is released. The task holds only
    // a weak pointer, so one that fires after the core is gone does nothing.
    calls.Add(
        [&host = m_host, weak = weak_from_this(), delay, work = std::move(work)]
        {
            host.Schedule(delay,
                          [weak, work]
                          {
                              if (const auto core = weak.lock())
                              {
                                  core->RunScheduled(work);
                              }
                          });
        });
}

void CInstrumentCore::RunScheduled(const CWork& work)
{
    // The gate stays held while the work runs, so Retire waits for a running task, and any task
    // that starts after Retire skips its work.
    std::lock_guard gate(m_taskGate);
    if (!m_retired)
    {
        WithLock(work);
    }
}

void CInstrumentCore::Retire()
{
    std::lock_guard gate(m_taskGate);
    m_retired = true;
}

void CInstrumentCore::ScheduleWhileAttached(CHostCalls& calls, std::chrono::microseconds delay, CWork work)
{
    ScheduleLocked(calls, delay,
                   [this, epoch = m_attachEpoch, work = std::move(work)](CHostCalls& later)
                   {
                       // Detach bumps the epoch, so work scheduled before a departure is dropped
                       // even if the instrument has attached again by then.
                       if (m_attached && epoch == m_attachEpoch)
                       {
                           work(later);
                       }
                   });
}

// ---- entry points -------------------------------------------------------------------------

bool CInstrumentCore::IsAttached() const
{
    std::lock_guard lock(m_mutex);
    return m_attached;
}

std::uint32_t CInstrumentCore::GetGeneration() const
{
    std::lock_guard lock(m_mutex);
    return m_generation;
}

bool CInstrumentCore::IsHeldByAnotherApplication() const
{
    std::lock_guard lock(m_mutex);
    return m_config.Faults.HeldByAnotherApplication;
}

std::optional<CBytes> CInstrumentCore::ControlIn(const CSetupPacket& setup)
{
    // No host calls can arise here, so a plain lock is enough.
    std::lock_guard lock(m_mutex);
    if (!m_attached)
    {
        return std::nullopt;
    }
    return m_description.ControlIn(setup, Running());
}

std::optional<CBytes> CInstrumentCore::LegacyIoctl(std::uint32_t code, std::span<const std::uint8_t> input)
{
    return WithLock(
        [&](CHostCalls&) -> std::optional<CBytes>
        {
            if (!m_attached || !IsLegacy(m_config.DriverKind))
            {
                return std::nullopt;
            }
            // The three driver event controls are answered from the instrument's own event state;
            // every other code goes to the device description.
            if (code == IoctlRegisterEvent || code == IoctlUnregisterEvent || code == IoctlGetEvent)
            {
                return DriverEventIoctl(code, input);
            }
            return m_description.DescriptionIoctl(code, input, Running());
        });
}

bool CInstrumentCore::BulkOut(CBytes&& frame)
{
    return WithLock(
        [&](CHostCalls& calls)
        {
            // With the default largest frame of 49152 bytes, that size is the limit; LargestBlock
            // only applies when a larger one is configured.
            if (!m_attached || frame.size() > std::min<std::size_t>(m_config.MaxMsgSize, LargestBlock))
            {
                return false;
            }
            // The frame is queued first, so it waits behind any frame still being processed.
            m_inbox.push_back(std::move(frame));
            PumpInbox(calls);
            return true;
        });
}

// An instrument planned to leave after a frame leaves once its reply has been taken.
std::optional<CBytes> CInstrumentCore::TakeBulkIn()
{
    return WithLock(
        [&](CHostCalls& calls) -> std::optional<CBytes>
        {
            if (m_bulkIn.empty())
            {
                return std::nullopt;
            }
            CBytes frame = std::move(m_bulkIn.front());
            m_bulkIn.pop_front();
            // The unplug waits for the last queued reply, so when a frame produced several
            // replies, all of them can be taken.
            if (m_unplugWhenDrained && m_bulkIn.empty())
            {
                UnplugLocked(calls);
            }
            return frame;
        });
}

std::optional<CBytes> CInstrumentCore::TakeInterrupt()
{
    std::lock_guard lock(m_mutex);
    if (m_interrupts.empty())
    {
        return std::nullopt;
    }
    CBytes data = std::move(m_interrupts.front());
    m_interrupts.pop_front();
    return data;
}

void CInstrumentCore::InjectInterrupt(std::span<const std::uint8_t> data)
{
    WithLock(
        [&](CHostCalls& calls)
        {
            if (!m_attached)
            {
                return;
            }
            // Data is cut to Usb::InterruptMaxBytes. On legacy kinds the host hears of it only
            // while at least one event handle is registered.
            CBytes record(data.begin(), data.begin() + std::min(data.size(), Usb::InterruptMaxBytes));
            const bool legacy = IsLegacy(m_config.DriverKind);
            (legacy ? m_eventRecords : m_interrupts).push_back(std::move(record));
            if (!legacy || !m_registeredEvents.empty())
            {
                calls.Add([&host = m_host] { host.OnInterruptReady(); });
            }
        });
}

void CInstrumentCore::Unplug()
{
    WithLock([&](CHostCalls& calls) { UnplugLocked(calls); });
}

// A plugged instrument whose firmware stopped (it stayed away after a reboot) is powered up in
// the mode it was rebooting into.
void CInstrumentCore::Plug()
{
    WithLock(
        [&](CHostCalls& calls)
        {
            m_cable = true;
            // Not running and not rebooting means it stayed away after a reboot. A reboot still in
            // progress attaches by itself when it completes, now that the cable is in.
            if (!m_running && !m_rebooting)
            {
                m_running = true;
            }
            if (m_running)
            {
                Attach(calls);
            }
        });
}

void CInstrumentCore::SetFaults(CFaultPlan faults)
{
    std::lock_guard lock(m_mutex);
    m_config.Faults = std::move(faults);
    // The injector is rearmed under the same lock that replaces the plan, so no frame sees the new
    // plan with the old counters.
    m_faults.Rearm();
}

CInstrumentObservation CInstrumentCore::Observe() const
{
    std::lock_guard lock(m_mutex);
    CInstrumentObservation observation;
    // Everything is copied under the lock, so the fields of one snapshot agree with each other.
    observation.Frames = m_frames;
    observation.ErasedSectors = m_state.Flash.GetEraseLog();
    observation.BytesWritten = m_state.Flash.GetBytesWritten();
    observation.DisplayTexts = m_state.DisplayTexts;
    observation.ProgressValues = m_state.ProgressValues;
    observation.Mode = m_state.Mode;
    observation.Os = m_state.Components[ComponentOs].Version;
    observation.Attached = m_attached;
    observation.Generation = m_generation;
    observation.ImageAccepted = m_state.Flash.GetAcceptedImage().has_value();
    return observation;
}

// ---- frames -------------------------------------------------------------------------------

// Frames are handled one at a time in arrival order; with timing, each one after its transfer
// and flash work have taken their time.
void CInstrumentCore::PumpInbox(CHostCalls& calls)
{
    // m_busy holds the queue while one frame waits out its processing time. The scheduled task
    // clears it, handles that frame and pumps again, so arrival order is kept.
    while (!m_busy && !m_inbox.empty())
    {
        CBytes frame = std::move(m_inbox.front());
        m_inbox.pop_front();
        const std::chrono::microseconds cost = ProcessingTime(frame);
        // A zero cost handles the frame at once and the loop moves on to the next one.
        if (cost.count() == 0)
        {
            HandleFrame(frame, calls);
            continue;
        }
        m_busy = true;
        // If the instrument detaches first, the epoch check drops this task, and Detach has
        // already cleared m_busy and the inbox.
        ScheduleWhileAttached(calls, cost,
                              [this, frame = std::move(frame)](CHostCalls& later)
                              {
                                  m_busy = false;
                                  HandleFrame(frame, later);
                                  PumpInbox(later);
                              });
    }
}

std::chrono::microseconds CInstrumentCore::ProcessingTime(std::span<const std::uint8_t> frame) const
{
    const CTimingProfile& timing = m_config.Timing;
    std::chrono::microseconds cost = timing.TransferTime(frame.size()) + timing.ReplyLatency;
    const auto header = PeekHeader(frame);
    // Erase and write time are charged only to IT frames in update mode; every other frame pays
    // only transfer time and reply latency.
    if (header && header->ProtocolId == ItProtocol && m_state.Mode == ComponentUpdate)
    {
        if (header->MsgId == Torva::Protocol::IT::CReqErase::Id)
        {
            cost += timing.SectorEraseTime;
        }
        else if (header->MsgId == Torva::Protocol::IT::CReqXfrData::Id && frame.size() >= RawHeaderSize + 4)
        {
            // The size check guarantees that the big-endian word right after the header exists;
            // that word is passed to WriteTime.
            cost += timing.WriteTime(BigEndianWordAt(frame, RawHeaderSize));
        }
    }
    return cost;
}

void CInstrumentCore::HandleFrame(const CBytes& frame, CHostCalls& calls)
{
    const CFrameFaults faults = m_faults.OnFrame(m_config.Faults, frame);
    const CRawHeader header = PeekHeader(frame).value_or(CRawHeader{});
    // The record starts with PortResult -1 and keeps it only when the plan unplugs the instrument
    // on this frame. A frame too short for a header is recorded with zero header words.
    CReceivedFrame& record = m_frames.emplace_back(CReceivedFrame{
        header.ProtocolId, header.Version, header.MsgId, static_cast<std::uint32_t>(frame.size()), -1});
    if (faults.UnplugNow)
    {
        UnplugLocked(calls);
        return;
    }
    record.PortResult = ReceiveFrame(frame, faults);
    // Every reply the frame produced gets the same reply fault.
    for (CBytes& reply : m_port.TakeOutbox())
    {
        DeliverReply(std::move(reply), faults.Reply, calls);
    }
    // std::exchange clears the request so the reboot starts only once. Starting it after the
    // replies are queued keeps them ahead of the reset.
    if (const auto mode = std::exchange(m_rebootRequest, std::nullopt))
    {
        StartReboot(*mode, calls);
    }
    if (faults.UnplugAfterReply)
    {
        m_unplugWhenDrained = true;
        // With no reply queued, for example under a NoReply fault, the instrument leaves at once.
        // A delayed reply is then dropped, because the detach ends its epoch.
        if (m_bulkIn.empty())
        {
            UnplugLocked(calls);
        }
    }
}

// A frame the port refuses is answered only when it names an IT request: the tool then hears a
// refusal instead of waiting for its time-out.
std::int32_t CInstrumentCore::ReceiveFrame(const CBytes& frame, const CFrameFaults& faults)
{
    // The injected status is set only while the port handles this frame, for the protocol handlers
    // that call back into the core.
    m_injectedStatus = faults.Status;
    // The stream is sized in bits. BulkOut's LargestBlock limit keeps size × 8 inside 32 bits, for
    // example 0x1FFFFFFF × 8 = 0xFFFFFFF8.
    Torva::CBitStreamI stream(frame.data(), static_cast<std::uint32_t>(frame.size() * 8));
    const std::int32_t result = m_port.Receive(stream);
    m_injectedStatus.reset();
    const auto header = PeekHeader(frame);
    // IT is registered only in update mode, so outside that mode a malformed IT frame gets no
    // refusal.
    if (result != Torva::Port::PortOk && header && header->ProtocolId == ItProtocol &&
        m_port.IsRegistered(&m_it))
    {
        m_it.RefuseRequest(header->MsgId, ItStatusMalformedFrame);
    }
    return result;
}

void CInstrumentCore::DeliverReply(CBytes reply, const std::optional<CReplyFault>& fault, CHostCalls& calls)
{
    if (fault)
    {
        switch (fault->Kind)
        {
        case EReplyFault::NoReply:
            return;
        case EReplyFault::Delay:
            // The delayed reply is dropped if the instrument detaches before it is due.
            ScheduleWhileAttached(calls, fault->Delay,
                                  [this, reply = std::move(reply)](CHostCalls& later)
                                  { PushBulkIn(reply, later); });
            return;
        case EReplyFault::CorruptCrc:
            reply.back() ^= 0x01;
            break;
        case EReplyFault::WrongLength:
            ++reply[3]; // the Length field's low byte
            break;
        }
    }
    PushBulkIn(std::move(reply), calls);
}

void CInstrumentCore::PushBulkIn(CBytes frame, CHostCalls& calls)
{
    m_bulkIn.push_back(std::move(frame));
    calls.Add([&host = m_host] { host.OnBulkInReady(); });
}

// ---- reboots and presence -----------------------------------------------------------------

// The reply to the request has gone out by the time the instrument resets and leaves.
void CInstrumentCore::StartReboot(std::uint8_t mode, CHostCalls& calls)
{
    // A newer reboot bumps the token, so the tasks of an older reboot find their token stale and
    // do nothing.
    const std::uint64_t token = ++m_bootToken;
    m_rebooting = true;
    ScheduleLocked(calls, m_config.Timing.ResetTime,
                   [this, mode, token](CHostCalls& later)
                   {
                       if (token == m_bootToken)
                       {
                           LeaveForReboot(mode, token, later);
                       }
                   });
}

void CInstrumentCore::LeaveForReboot(std::uint8_t mode, std::uint64_t token, CHostCalls& calls)
{
    // m_running drops before Detach, so a Plug while the instrument is away rebooting does not
    // attach it; m_cable is left as it was.
    m_running = false;
    Detach(calls);
    EnterMode(mode);
    if (m_config.Faults.StayAwayAfterReboot || m_config.Faults.StayAwayAfterRebootInto == mode)
    {
        // Clearing m_rebooting lets a later Plug power the instrument up again in the mode just
        // entered.
        m_rebooting = false;
        return;
    }
    ScheduleLocked(calls, m_config.Timing.RebootTime,
                   [this, token](CHostCalls& later)
                   {
                       if (token != m_bootToken)
                       {
                           return;
                       }
                       m_rebooting = false;
                       m_running = true;
                       // With the cable out, m_running is already true, so the next Plug attaches.
                       if (m_cable)
                       {
                           Attach(later);
                       }
                   });
}

// Unknown modes boot the OS. Booting the OS installs a received image that validates.
void CInstrumentCore::EnterMode(std::uint8_t mode)
{
    // For example, mode 9 is not below 6, so the instrument boots the OS.
    std::uint8_t effective = mode < ComponentCount ? mode : std::uint8_t{ComponentOs};
    if (effective == ComponentUpdate && m_config.Faults.StayInOsOnUpdateReboot)
    {
        effective = ComponentOs;
    }
    if (effective == ComponentOs)
    {
        InstallReceivedImage();
    }
    m_state.Mode = effective;
}

void CInstrumentCore::InstallReceivedImage()
{
    CComponentInfo& os = m_state.Components[ComponentOs];
    if (const auto& image = m_state.Flash.GetAcceptedImage())
    {
        // An accepted image whose OS version can be read replaces the OS entry; otherwise the old
        // version stays.
        if (const auto version = ReadInstallableOs(*image))
        {
            os = {*version, true};
        }
    }
    // VersionAfterRestart wins over any image, even when no image was accepted.
    if (const auto& forced = m_config.Faults.VersionAfterRestart)
    {
        os = {*forced, true};
    }
}

// Ctrl is always served; IT and UI only in update mode.
void CInstrumentCore::RegisterForMode()
{
    // Called on each attach, so the registered protocols match the mode entered during the reboot.
    const bool updateMode = m_state.Mode == ComponentUpdate;
    if (updateMode)
    {
        m_port.Register(&m_it);
    }
    else
    {
        m_port.Unregister(&m_it);
    }
    if (updateMode && m_config.OfferUi)
    {
        m_port.Register(&m_ui);
    }
    else
    {
        m_port.Unregister(&m_ui);
    }
}

void CInstrumentCore::Attach(CHostCalls& calls)
{
    // Attach is idempotent, so each real appearance bumps the generation exactly once.
    if (m_attached)
    {
        return;
    }
    m_attached = true;
    ++m_generation;
    RegisterForMode();
    calls.Add([&host = m_host] { host.OnAttached(); });
}

// Leaving the bus drops everything in flight, a running transfer included.
void CInstrumentCore::Detach(CHostCalls& calls)
{
    if (!m_attached)
    {
        return;
    }
    // m_cable is untouched here; UnplugLocked clears it for a cable pull.
    m_attached = false;
    m_unplugWhenDrained = false;
    // The epoch bump drops every task scheduled through ScheduleWhileAttached: frames waiting out
    // their processing time and delayed replies.
    ++m_attachEpoch;
    m_inbox.clear();
    m_busy = false;
    m_bulkIn.clear();
    m_interrupts.clear();
    m_eventRecords.clear();
    m_registeredEvents.clear();
    m_state.Flash.AbortTransfer();
    calls.Add([&host = m_host] { host.OnDetached(); });
}

void CInstrumentCore::UnplugLocked(CHostCalls& calls)
{
    m_cable = false;
    Detach(calls);
}

// ---- legacy driver events -----------------------------------------------------------------

std::optional<CBytes> CInstrumentCore::DriverEventIoctl(std::uint32_t code,
                                                        std::span<const std::uint8_t> input)
{
    // GET_EVENT with no record queued succeeds with an empty reply.
    if (code == IoctlGetEvent)
    {
        if (m_eventRecords.empty())
        {
            return CBytes{};
        }
        CBytes record = std::move(m_eventRecords.front());
        m_eventRecords.pop_front();
        return record;
    }
    // Register and unregister each take one handle of exactly 8 bytes, read little-endian.
    if (input.size() != sizeof(std::uint64_t))
    {
        return std::nullopt;
    }
    const std::uint64_t handle = LittleEndian64(input);
    const auto registered = std::find(m_registeredEvents.begin(), m_registeredEvents.end(), handle);
    // Registering a handle twice, or unregistering one that is not registered, fails with nothing.
    if (code == IoctlRegisterEvent && registered == m_registeredEvents.end())
    {
        m_registeredEvents.push_back(handle);
        return CBytes{};
    }
    if (code == IoctlUnregisterEvent && registered != m_registeredEvents.end())
    {
        m_registeredEvents.erase(registered);
        return CBytes{};
    }
    return std::nullopt;
}

CRunningFirmware CInstrumentCore::Running() const
{
    // The mode and OS version that the device description answers from.
    return {m_state.Mode, m_state.Components[ComponentOs].Version};
}

} // namespace Frelk::Emulator
