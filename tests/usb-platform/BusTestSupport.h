// Shared pieces of the emulated bus tests: a listener that records notifications, raw frames,
// and a fixture with a bus and one platform session on it.
#pragma once

#include "emulator/bus/EmulatedBus.h"
#include "external/orvel/usb/platform/SyncEvent.h"
#include "external/orvel/usb/platform/UsbPlatform.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Frelk::Emulator::Bus::Test
{

namespace Platform = Orvel::USB::Platform;

enum class ENotification
{
    Changed,
    Suspend,
    Resume,
};

class CRecordingListener final : public Platform::IUsbPlatformListener
{
public:
    void OnDevicesChanged() override { Record(ENotification::Changed); }
    void OnSuspend() override { Record(ENotification::Suspend); }
    void OnResume() override { Record(ENotification::Resume); }

    // Waits until at least count notifications arrived (or the time-out) and returns them all.
    std::vector<ENotification> WaitFor(std::size_t count,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::vector<std::thread::id> Threads();
    void Clear();

private:
    void Record(ENotification notification);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<ENotification> m_seen;
    std::vector<std::thread::id> m_threads;
};

// The instrument's pipes and its Ctrl protocol id.
constexpr std::uint8_t InterruptPipe = 0x81;
constexpr std::uint8_t BulkInPipe = 0x82;
constexpr std::uint8_t BulkOutPipe = 0x02;
constexpr std::uint32_t CtrlProtocol = 7;

// A transfer record with its own completion event.
struct CSignalledRecord
{
    CSignalledRecord() { Record.SetEvent(&Done); }

    Platform::CSyncEvent Done{Platform::CSyncEvent::EReset::Manual};
    Platform::COverlapped Record;
};

// One whole frame: header words, payload, CRC-16 over everything before it.
std::vector<std::uint8_t> MakeFrame(std::uint32_t protocolId, std::uint32_t msgId,
                                    const std::vector<std::uint8_t>& payload = {});
// The Ctrl version query, which the instrument answers with one frame.
std::vector<std::uint8_t> VersionQuery();
std::uint32_t ProtocolIdOf(std::span<const std::uint8_t> frame);

CInstrumentConfig ConfigOf(EDriverKind kind);

class BusFixture : public testing::Test
{
protected:
    BusFixture() : m_platform(m_bus.CreatePlatform()) { m_platform->SetListener(&m_listener); }
    ~BusFixture() override
    {
        ReleaseDeviceThread();
        m_platform->SetListener(nullptr);
    }

    // Adds an instrument and waits for its change notification, which settles what came before.
    CEmulatedInstrument& Plug(EDriverKind kind = EDriverKind::WinUsb);
    std::unique_ptr<Platform::IWinUsbDevice> OpenWinUsb(const CEmulatedInstrument& instrument);
    std::unique_ptr<Platform::ILegacyDevice> OpenLegacy(const CEmulatedInstrument& instrument);
    // Keeps the device thread busy until released (at the latest when the test ends).
    void BlockDeviceThread();
    void ReleaseDeviceThread();

    CEmulatedBus m_bus;
    CRecordingListener m_listener;
    std::unique_ptr<Platform::IUsbPlatform> m_platform;

private:
    std::mutex m_gateLock;
    std::condition_variable m_gateChanged;
    bool m_gateOpen = true;
};

} // namespace Frelk::Emulator::Bus::Test
