/*
 * Forwards every entry point of the emulated instrument to a CInstrumentCore, which does the
 * locking and all the work. The core is held by a shared pointer so the tasks it hands to the host
 * can hold it weakly and skip their work once it is gone.
 */
#include "emulator/Instrument.h"

#include "emulator/InstrumentCore.h"

#include <utility>

namespace Frelk::Emulator
{

// make_shared is required because the core schedules its tasks through weak_from_this.
CEmulatedInstrument::CEmulatedInstrument(IInstrumentHost& host, CInstrumentConfig config, bool plugged)
    : m_core(std::make_shared<CInstrumentCore>(host, std::move(config), plugged))
{
}

CEmulatedInstrument::~CEmulatedInstrument()
{
    // Retire waits for a scheduled task that is running and makes later tasks do nothing, before
    // the core is released.
    m_core->Retire();
}

EDriverKind CEmulatedInstrument::GetDriverKind() const
{
    // Identity values come from the configuration given at construction.
    return m_core->GetConfig().DriverKind;
}

std::uint16_t CEmulatedInstrument::GetVendorId() const
{
    return m_core->GetConfig().VendorId;
}

std::uint16_t CEmulatedInstrument::GetProductId() const
{
    return m_core->GetConfig().ProductId;
}

std::int16_t CEmulatedInstrument::GetInterfaceKind() const
{
    return m_core->GetConfig().InterfaceKind;
}

std::string CEmulatedInstrument::GetManufacturer() const
{
    return m_core->GetConfig().Manufacturer;
}

std::string CEmulatedInstrument::GetProduct() const
{
    return m_core->GetConfig().Product;
}

std::string CEmulatedInstrument::GetSerialNumber() const
{
    return m_core->GetConfig().SerialNumber;
}

bool CEmulatedInstrument::IsAttached() const
{
    return m_core->IsAttached();
}

std::uint32_t CEmulatedInstrument::GetGeneration() const
{
    return m_core->GetGeneration();
}

bool CEmulatedInstrument::IsHeldByAnotherApplication() const
{
    return m_core->IsHeldByAnotherApplication();
}

std::optional<CBytes> CEmulatedInstrument::ControlIn(const CSetupPacket& setup)
{
    return m_core->ControlIn(setup);
}

std::optional<CBytes> CEmulatedInstrument::LegacyIoctl(std::uint32_t code,
                                                       std::span<const std::uint8_t> input)
{
    return m_core->LegacyIoctl(code, input);
}

bool CEmulatedInstrument::BulkOut(std::span<const std::uint8_t> frame)
{
    // Copies the bytes so the core can queue the frame independently of the caller's buffer.
    return m_core->BulkOut(CBytes(frame.begin(), frame.end()));
}

bool CEmulatedInstrument::BulkOut(CBytes&& frame)
{
    return m_core->BulkOut(std::move(frame));
}

std::optional<CBytes> CEmulatedInstrument::TakeBulkIn()
{
    return m_core->TakeBulkIn();
}

std::optional<CBytes> CEmulatedInstrument::TakeInterrupt()
{
    return m_core->TakeInterrupt();
}

void CEmulatedInstrument::InjectInterrupt(std::span<const std::uint8_t> data)
{
    m_core->InjectInterrupt(data);
}

void CEmulatedInstrument::Unplug()
{
    m_core->Unplug();
}

void CEmulatedInstrument::Plug()
{
    m_core->Plug();
}

void CEmulatedInstrument::SetFaults(CFaultPlan faults)
{
    // The plan is moved into the core, which also rearms its fault counters under the same lock.
    m_core->SetFaults(std::move(faults));
}

CInstrumentObservation CEmulatedInstrument::Observe() const
{
    return m_core->Observe();
}

} // namespace Frelk::Emulator
