// The emulated bus with one emulated instrument, for running the program without hardware: a
// Frelk Solen 3 that is plugged in a second after start, running the OS asked for (by default
// v0.98 build 500, older than the carried one), with the timing profile and the faults asked for.
// GUI thread.
#pragma once

#include "app/CommandLine.h"
#include "emulator/bus/EmulatedBus.h"
#include "engine/ImageValidation.h"

#include <chrono>
#include <optional>
#include <wx/event.h>
#include <wx/timer.h>

class CEmulation final : public wxEvtHandler
{
public:
    static constexpr std::chrono::milliseconds PlugDelay{1000};
    // The build of an emulated OS that is given without one and is not the carried version.
    static constexpr std::uint16_t DefaultBuild = 500;

    CEmulation(Frelk::Emulator::CTimingProfile timing, Frelk::Emulator::CFaultPlan faults,
               Frelk::Emulator::CFirmwareVersion os);
    CEmulation(const CEmulation&) = delete;
    CEmulation& operator=(const CEmulation&) = delete;

    // The OS the emulated instrument starts on: the instrument's default without a choice; a choice
    // without a build gets the carried build for the carried version, DefaultBuild otherwise.
    static Frelk::Emulator::CFirmwareVersion StartingOs(const std::optional<CEmulatedOs>& chosen,
                                                        const std::optional<COsImageId>& carried);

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
