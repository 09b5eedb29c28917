/*
 * Forwards every control to a CBusCore held through a shared pointer. The platforms it creates,
 * and the makers it returns, hold the same core, so the core stays alive after the bus while they
 * exist.
 */
#include "emulator/bus/EmulatedBus.h"

#include "emulator/bus/BusCore.h"
#include "emulator/bus/EmulatedPlatform.h"

namespace Frelk::Emulator::Bus
{

CEmulatedBus::CEmulatedBus() : m_core(std::make_shared<CBusCore>()) {}

CEmulatedBus::~CEmulatedBus()
{
    Shutdown();
}

CEmulatedInstrument& CEmulatedBus::AddInstrument(CInstrumentConfig config, bool plugged)
{
    return m_core->AddInstrument(std::move(config), plugged);
}

std::unique_ptr<Orvel::USB::Platform::IUsbPlatform> CEmulatedBus::CreatePlatform()
{
    return std::make_unique<CEmulatedPlatform>(m_core);
}

// The maker captures the core by value, so platforms it makes later still share this bus's core.
Orvel::USB::Platform::UsbPlatformMaker CEmulatedBus::Maker()
{
    return [core = m_core]() -> std::unique_ptr<Orvel::USB::Platform::IUsbPlatform>
    { return std::make_unique<CEmulatedPlatform>(core); };
}

std::string CEmulatedBus::GetPath(const CEmulatedInstrument& instrument) const
{
    return m_core->GetPath(instrument);
}

void CEmulatedBus::SetDeviceFaults(const CEmulatedInstrument& instrument, const CDeviceFaults& faults)
{
    m_core->SetDeviceFaults(instrument, faults);
}

void CEmulatedBus::FailListing(Orvel::USB::Platform::EInterfaceClass interfaceClass, std::uint32_t times,
                               int systemError)
{
    m_core->FailListing(interfaceClass, times, systemError);
}

void CEmulatedBus::RaiseDevicesChanged()
{
    m_core->RaiseDevicesChanged();
}

void CEmulatedBus::RaiseSuspend()
{
    m_core->RaiseSuspend();
}

void CEmulatedBus::RaiseResume()
{
    m_core->RaiseResume();
}

void CEmulatedBus::Post(std::function<void()> task)
{
    m_core->Thread().Post(std::move(task));
}

void CEmulatedBus::Shutdown()
{
    m_core->Shutdown();
}

} // namespace Frelk::Emulator::Bus
