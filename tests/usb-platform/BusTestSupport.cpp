/*
 * Builds the raw frames the bus tests send and check, records listener notifications under one
 * lock so a test can wait for a count of them, and runs a fixture that plugs instruments, opens
 * them through the platform session and can hold the bus's device thread behind a gate. The gate
 * is closed before its task is posted, so that task blocks, and everything posted after it waits
 * until ReleaseDeviceThread opens the gate.
 */
#include "tests/usb-platform/BusTestSupport.h"

#include "message-core/Crc16.h"

namespace Frelk::Emulator::Bus::Test
{

namespace
{
// Writes the word big-endian, most significant byte first: 18 becomes the bytes 0, 0, 0, 18.
void PutWord(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}
} // namespace

void CRecordingListener::Record(ENotification notification)
{
    std::lock_guard lock(m_lock);
    // Both vectors grow together under the lock, so a notification and the thread that delivered
    // it share an index.
    m_seen.push_back(notification);
    m_threads.push_back(std::this_thread::get_id());
    m_changed.notify_all();
}

std::vector<ENotification> CRecordingListener::WaitFor(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_lock);
    // Returns whatever has arrived even when the time-out passes first; callers compare the size
    // themselves.
    m_changed.wait_for(lock, timeout, [&] { return m_seen.size() >= count; });
    return m_seen;
}

std::vector<std::thread::id> CRecordingListener::Threads()
{
    std::lock_guard lock(m_lock);
    return m_threads;
}

void CRecordingListener::Clear()
{
    std::lock_guard lock(m_lock);
    m_seen.clear();
    m_threads.clear();
}

std::vector<std::uint8_t> MakeFrame(std::uint32_t protocolId, std::uint32_t msgId,
                                    const std::vector<std::uint8_t>& payload)
{
    // Four header words of four bytes plus two CRC bytes, so a version query with no payload is 18
    // bytes; the first word counts the whole frame, header and CRC included.
    constexpr std::uint32_t HeaderAndCrc = 18;
    std::vector<std::uint8_t> frame;
    PutWord(frame, HeaderAndCrc + static_cast<std::uint32_t>(payload.size()));
    PutWord(frame, protocolId);
    PutWord(frame, 0);
    PutWord(frame, msgId);
    frame.insert(frame.end(), payload.begin(), payload.end());
    const std::uint16_t crc = Torva::Crc16(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc));
    return frame;
}

std::vector<std::uint8_t> VersionQuery()
{
    constexpr std::uint32_t CtrlProtocol = 7;
    return MakeFrame(CtrlProtocol, 0);
}

std::uint32_t ProtocolIdOf(std::span<const std::uint8_t> frame)
{
    if (frame.size() < 8)
    {
        return 0;
    }
    // Big-endian read of the second header word; shorter input yields 0.
    return std::uint32_t{frame[4]} << 24 | std::uint32_t{frame[5]} << 16 | std::uint32_t{frame[6]} << 8 |
           frame[7];
}

CInstrumentConfig ConfigOf(EDriverKind kind)
{
    CInstrumentConfig config;
    config.DriverKind = kind;
    return config;
}

CEmulatedInstrument& BusFixture::Plug(EDriverKind kind)
{
    // A zero count with a zero time-out returns at once, giving the number of notifications that
    // came before this plug.
    const std::size_t before = m_listener.WaitFor(0, {}).size();
    CEmulatedInstrument& instrument = m_bus.AddInstrument(ConfigOf(kind));
    EXPECT_EQ(m_listener.WaitFor(before + 1).size(), before + 1);
    return instrument;
}

std::unique_ptr<Platform::IWinUsbDevice> BusFixture::OpenWinUsb(const CEmulatedInstrument& instrument)
{
    std::unique_ptr<Platform::IWinUsbDevice> device;
    const Platform::CResult result = m_platform->OpenWinUsb(m_bus.GetPath(instrument), device);
    EXPECT_TRUE(result.IsOk()) << "system error " << result.SystemError;
    return device;
}

std::unique_ptr<Platform::ILegacyDevice> BusFixture::OpenLegacy(const CEmulatedInstrument& instrument)
{
    std::unique_ptr<Platform::ILegacyDevice> device;
    const Platform::CResult result = m_platform->OpenLegacy(m_bus.GetPath(instrument), device);
    EXPECT_TRUE(result.IsOk()) << "system error " << result.SystemError;
    return device;
}

void BusFixture::BlockDeviceThread()
{
    {
        std::lock_guard lock(m_gateLock);
        m_gateOpen = false;
    }
    m_bus.Post(
        [this]
        {
            std::unique_lock lock(m_gateLock);
            m_gateChanged.wait(lock, [this] { return m_gateOpen; });
        });
}

void BusFixture::ReleaseDeviceThread()
{
    std::lock_guard lock(m_gateLock);
    m_gateOpen = true;
    m_gateChanged.notify_all();
}

} // namespace Frelk::Emulator::Bus::Test
