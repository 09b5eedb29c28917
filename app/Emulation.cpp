/*
 * Builds the emulated bus with its single instrument, then plugs the instrument in from a one-shot
 * timer and announces it on standard error. StartingOs can work out the OS version to pass in;
 * pipe faults are set on the bus afterwards through SetPipeFault.
 */
#include "app/Emulation.h"

#include "external/log/DiagnosticLog.h"

#include <cstdio>

namespace
{

Frelk::Emulator::CInstrumentConfig InstrumentRunning(Frelk::Emulator::CFirmwareVersion os,
                                                     Frelk::Emulator::CTimingProfile timing,
                                                     Frelk::Emulator::CFaultPlan faults)
{
    Frelk::Emulator::CInstrumentConfig config;
    config.Components[Frelk::Emulator::ComponentOs].Version = os;
    config.Timing = timing;
    config.Faults = std::move(faults);
    return config;
}

} // namespace

CEmulation::CEmulation(Frelk::Emulator::CTimingProfile timing, Frelk::Emulator::CFaultPlan faults,
                       Frelk::Emulator::CFirmwareVersion os)
    : m_instrument(m_bus.AddInstrument(InstrumentRunning(os, timing, std::move(faults)), false)),
      m_plugTimer(this)
{
    Bind(wxEVT_TIMER, &CEmulation::OnPlugTimer, this);
    m_plugTimer.StartOnce(static_cast<int>(PlugDelay.count()));
}

Frelk::Emulator::CFirmwareVersion CEmulation::StartingOs(const std::optional<CEmulatedOs>& chosen,
                                                         const std::optional<COsImageId>& carried)
{
    if (!chosen)
    {
        return Frelk::Emulator::CInstrumentConfig::DefaultComponents()[Frelk::Emulator::ComponentOs].Version;
    }
    const bool carriedVersion = carried && carried->Version == chosen->Version;
    // A choice of 100 without a build and a carried 100 build 7 give build 7; a carried 99 gives
    // DefaultBuild, 500.
    return {chosen->Version, chosen->Build.value_or(carriedVersion ? carried->Build : DefaultBuild)};
}

void CEmulation::SetPipeFault(const std::optional<Frelk::Emulator::Bus::CPipeFault>& fault)
{
    // A fresh set with only Pipe filled replaces whatever device faults were set before.
    Frelk::Emulator::Bus::CDeviceFaults faults;
    faults.Pipe = fault;
    m_bus.SetDeviceFaults(m_instrument, faults);
}

// Said on standard error, so that it neither mixes with the console front-end's own lines nor
// needs a window; timing scripts take the instrument's arrival from it.
void CEmulation::OnPlugTimer(wxTimerEvent&)
{
    const Frelk::Emulator::CFirmwareVersion os = m_instrument.Observe().Os;
    char text[160];
    // Build 5 of version 98 reads OS v0.98 build 5; snprintf cuts a text longer than 159
    // characters.
    std::snprintf(text, sizeof text, "Emulated %s plugged in (OS v%u.%02u build %u)",
                  m_instrument.GetProduct().c_str(), os.Version / 100u, os.Version % 100u,
                  static_cast<unsigned>(os.Build));
    Frelk::Log::LogShown(Frelk::Log::EShown::Notice, text);
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    m_instrument.Plug();
}
