/*
 * Holds a umockdev test bed, one worker thread and the devices built on them, each device carrying
 * an emulated instrument. Each device takes a root-hub port from its position on the bus and its
 * addresses from one counter on the bus. Tests refer to a device by its instrument, which DeviceOf
 * finds by identity. The thread stops before the devices are destroyed, so no scheduled work runs
 * against a device that is gone.
 */
#include "tests/umockdev/UmockdevBus.h"

#include "tests/umockdev/UmockdevDevice.h"

#include <algorithm>
#include <stdexcept>

namespace Frelk::Umockdev
{

CUmockdevBus::CUmockdevBus() = default;

// Nothing scheduled runs any more before the instruments go; the test bed goes last.
CUmockdevBus::~CUmockdevBus()
{
    m_thread.Stop([] {});
    m_devices.clear();
}

Emulator::CEmulatedInstrument& CUmockdevBus::AddInstrument(Emulator::CInstrumentConfig config, bool plugged)
{
    // The first instrument gets port 1, the second port 2, and so on.
    const auto port = static_cast<std::uint8_t>(m_devices.size() + 1);
    // Every device draws addresses from the same counter, and each call returns the current value
    // and then advances it, so no two draws return the same address.
    CUmockdevDevice::CBusParts parts{m_testbed, m_thread, [this] { return m_nextAddress++; }};
    m_devices.push_back(
        std::make_unique<CUmockdevDevice>(std::move(parts), port, std::move(config), plugged));
    return m_devices.back()->Instrument();
}

std::optional<CUsbDeviceNode> CUmockdevBus::CurrentNode(const Emulator::CEmulatedInstrument& instrument) const
{
    return DeviceOf(instrument).CurrentNode();
}

void CUmockdevBus::SetAccess(const Emulator::CEmulatedInstrument& instrument, bool allowed)
{
    DeviceOf(instrument).SetAccess(allowed);
}

void CUmockdevBus::SetKernelDriver(const Emulator::CEmulatedInstrument& instrument, bool held)
{
    DeviceOf(instrument).SetKernelDriver(held);
}

void CUmockdevBus::SetPipeFault(const Emulator::CEmulatedInstrument& instrument,
                                const std::optional<Emulator::Bus::CPipeFault>& fault)
{
    DeviceOf(instrument).SetPipeFault(fault);
}

void CUmockdevBus::Settle()
{
    // Runs an empty task on the bus thread and waits for it to finish.
    m_thread.RunSync([] {});
}

CUmockdevDevice& CUmockdevBus::DeviceOf(const Emulator::CEmulatedInstrument& instrument) const
{
    // Matches by address, not by value, so only the instrument reference that AddInstrument
    // returned is found.
    auto device =
        std::find_if(m_devices.begin(), m_devices.end(),
                     [&](const auto& candidate) { return &candidate->Instrument() == &instrument; });
    if (device == m_devices.end())
    {
        // An instrument from another bus, or a copy of one, ends up here.
        throw std::invalid_argument("not an instrument of this bus");
    }
    return **device;
}

} // namespace Frelk::Umockdev
