// Synchronous requests of an open device on the emulated bus: control transfers, legacy I/O
// controls and the driver's event registration, each run on the device thread.
#include "emulator/bus/BusCore.h"
#include "external/orvel/usb/platform/LegacyIoctl.h"

#include <algorithm>
#include <cerrno>

namespace Frelk::Emulator::Bus
{

namespace
{
// This is bit 7 of the request type, and only device-to-host control transfers are accepted.
constexpr std::uint8_t DeviceToHost = 0x80;

Platform::CTransferResult Stall()
{
    // A stall is reported as a failure with EPIPE and no bytes moved.
    return {{Platform::EStatus::Failed, EPIPE}, 0};
}

// A missing answer fails with the caller's error. Otherwise the answer is cut to the output size,
// so an 18-byte answer into an 8-byte buffer gives 8 bytes and success.
Platform::CTransferResult CopyOut(const std::optional<CBytes>& answer, std::span<std::uint8_t> output,
                                  int failure)
{
    if (!answer)
    {
        return {{Platform::EStatus::Failed, failure}, 0};
    }
    const std::size_t count = std::min(answer->size(), output.size());
    std::copy_n(answer->begin(), count, output.begin());
    return {{}, count};
}

template <typename T> bool Contains(const std::vector<T>& values, T value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// What the driver is told identifies the registered event: the handle's own number.
std::span<const std::uint8_t> EventToken(const std::uint64_t& handle)
{
    // The token is the handle number's own bytes in host order, so the referenced value must
    // outlive the span, as ref.Handle does here.
    return {reinterpret_cast<const std::uint8_t*>(&handle), sizeof handle};
}
} // namespace

Platform::CTransferResult
CBusCore::RunRequest(const CDeviceRef& ref,
                     const std::function<Platform::CTransferResult(CBusDevice&)>& request)
{
    // The result starts as NoDevice, so a request that never runs, because the ref is no longer
    // open or RunSync did not run it, reports that.
    Platform::CTransferResult result{{Platform::EStatus::NoDevice, ENODEV}, 0};
    m_thread.RunSync(
        [&]
        {
            {
                std::lock_guard lock(m_lock);
                if (!IsOpenLocked(ref))
                {
                    return;
                }
            }
            // The request runs without m_lock held, and it takes the lock itself where it needs
            // device state.
            result = request(*ref.Device);
            std::lock_guard lock(m_lock);
            // A failure is checked again after the request. If the device left or the handle
            // closed meanwhile, NoDevice replaces the instrument's own error, while a success
            // stands.
            if (!result.IsOk() && !IsOpenLocked(ref))
            {
                result = {{Platform::EStatus::NoDevice, ENODEV}, 0};
            }
        });
    return result;
}

Platform::CTransferResult CBusCore::ControlTransfer(const CDeviceRef& ref,
                                                    const Platform::CSetupPacket& setup,
                                                    std::span<std::uint8_t> data)
{
    // Host-to-device transfers and buffers shorter than the setup Length are refused before the
    // device thread is involved.
    if ((setup.RequestType & DeviceToHost) == 0 || data.size() < setup.Length)
    {
        return {{Platform::EStatus::Failed, EINVAL}, 0};
    }
    return RunRequest(ref,
                      [&](CBusDevice& device)
                      {
                          {
                              std::lock_guard lock(m_lock);
                              // An injected stall wins over an injected timeout for the same
                              // request number.
                              if (Contains(device.Faults.StallingControlRequests, setup.Request))
                              {
                                  return Stall();
                              }
                              if (Contains(device.Faults.TimingOutControlRequests, setup.Request))
                              {
                                  return Platform::CTransferResult{{Platform::EStatus::Failed, ETIMEDOUT}, 0};
                              }
                          }
                          const CSetupPacket packet{setup.RequestType, setup.Request, setup.Value,
                                                    setup.Index, setup.Length};
                          // Only the first Length bytes of the buffer are offered, so a longer
                          // answer is cut to the requested length.
                          return CopyOut(device.Instrument->ControlIn(packet), data.first(setup.Length),
                                         EPIPE);
                      });
}

Platform::CTransferResult CBusCore::IoControl(const CDeviceRef& ref, std::uint32_t code,
                                              std::span<const std::uint8_t> input,
                                              std::span<std::uint8_t> output)
{
    // Event registration has to go through RegisterEvent and UnregisterEvent, which also keep
    // track of the event, so these two codes are refused here.
    if (code == Platform::LegacyIoctl::RegisterEvent || code == Platform::LegacyIoctl::UnregisterEvent)
    {
        return {{Platform::EStatus::Unsupported, EINVAL}, 0};
    }
    return RunRequest(ref,
                      [&](CBusDevice& device) -> Platform::CTransferResult
                      {
                          {
                              std::lock_guard lock(m_lock);
                              if (Contains(device.Faults.FailingIoControls, code))
                              {
                                  return {{Platform::EStatus::Failed, EIO}, 0};
                              }
                          }
                          return CopyOut(device.Instrument->LegacyIoctl(code, input), output, EIO);
                      });
}

Platform::CResult CBusCore::RegisterEvent(const CDeviceRef& ref, Platform::CSyncEvent& event)
{
    return RunRequest(
               ref,
               [&](CBusDevice& device) -> Platform::CTransferResult
               {
                   {
                       std::lock_guard lock(m_lock);
                       if (Contains(device.Faults.FailingIoControls, Platform::LegacyIoctl::RegisterEvent))
                       {
                           return {{Platform::EStatus::Failed, EIO}, 0};
                       }
                   }
                   // The instrument is told first, and the event is recorded only if it accepts,
                   // so a refused registration leaves any earlier event in place.
                   if (!device.Instrument->LegacyIoctl(IoctlRegisterEvent, EventToken(ref.Handle)))
                   {
                       return {{Platform::EStatus::Failed, EIO}, 0};
                   }
                   std::lock_guard lock(m_lock);
                   device.NotificationEvent = &event;
                   return {};
               })
        .Result;
}

Platform::CResult CBusCore::UnregisterEvent(const CDeviceRef& ref, Platform::CSyncEvent& event)
{
    return RunRequest(
               ref,
               [&](CBusDevice& device) -> Platform::CTransferResult
               {
                   {
                       std::lock_guard lock(m_lock);
                       // Only the event currently registered can be unregistered. This is checked
                       // before the injected failure, so a wrong event reports EINVAL even when
                       // failures are injected.
                       if (device.NotificationEvent != &event)
                       {
                           return {{Platform::EStatus::Failed, EINVAL}, 0};
                       }
                       if (Contains(device.Faults.FailingIoControls, Platform::LegacyIoctl::UnregisterEvent))
                       {
                           return {{Platform::EStatus::Failed, EIO}, 0};
                       }
                       // The event is cleared under the lock before the instrument hears of it,
                       // and the instrument's answer is ignored, so unregistering succeeds
                       // whatever the instrument says. InterruptReady runs on the same thread and
                       // then finds no event.
                       device.NotificationEvent = nullptr;
                   }
                   device.Instrument->LegacyIoctl(IoctlUnregisterEvent, EventToken(ref.Handle));
                   return {};
               })
        .Result;
}

Platform::CResult CBusCore::SetShortPacketTerminate(const CDeviceRef& ref, std::uint8_t pipeId, bool enable)
{
    // This runs directly under m_lock rather than on the device thread. Only the bulk OUT pipe
    // takes the setting, and Open resets it to false.
    std::lock_guard lock(m_lock);
    if (!IsOpenLocked(ref))
    {
        return {Platform::EStatus::NoDevice, ENODEV};
    }
    if (pipeId != Usb::BulkOutEndpoint)
    {
        return {Platform::EStatus::Failed, EINVAL};
    }
    ref.Device->ShortPacketTerminate = enable;
    return {};
}

} // namespace Frelk::Emulator::Bus
