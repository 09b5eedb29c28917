// The emulated bus with one emulated instrument, for running the program without hardware: a
// Frelk Solen 3 running OS v0.98 build 500 that is plugged in a second after start, with the
// timing profile and the faults asked for. GUI thread.
#pragma once

#include "emulator/bus/EmulatedBus.h"

#include <chrono>
#include <optional>
#include <wx/event.h>
#include <wx/timer.h>

class CEmulation final : public wxEvtHandler
{
public:
    static constexpr std::chrono::milliseconds PlugDelay{1000};

    CEmulation(Frelk::Emulator::CTimingProfile timing, Frelk::Emulator::CFaultPlan faults);
    CEmulation(const CEmulation&) = delete;
    CEmulation& operator=(const CEmulation&) = delete;

    Orvel::USB::Platform::UsbPlatformMaker Maker() { return m_bus.Maker(); }
    Frelk::Emulator::CEmulatedInstrument& Instrument() { return m_instrument; }
    // Sets the fault of the USB pipes below the instrument (none: they work).
    void SetPipeFault(const std::optional<Frelk::Emulator::Bus::CPipeFault>& fault);

private:
    void OnPlugTimer(wxTimerEvent& event);

    Frelk::Emulator::Bus::CEmulatedBus m_bus;
    Frelk::Emulator::CEmulatedInstrument& m_instrument;
    wxTimer m_plugTimer;
};
