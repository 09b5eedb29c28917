// What the program runs on, as its command line chose: real instruments through libusb with the
// driver check, or the emulated bus with one emulated instrument and no driver check. Made once
// the toolkit runs (the emulation needs its timers) and kept for the whole run. GUI thread.
#pragma once

#include "app/CommandLine.h"
#include "app/Emulation.h"
#include "app/ProgramSetup.h"

#include <chrono>
#include <memory>
#include <span>

class CProgramEnvironment
{
public:
    static constexpr std::chrono::milliseconds UnattendedRebootLimit{120000};

    CProgramEnvironment(const CProgramOptions& options, std::span<const std::uint8_t> carriedImage);

    const CProgramSetup& Setup() const { return m_setup; }
    // Null on real USB.
    CEmulation* Emulation() { return m_emulation.get(); }

private:
    std::unique_ptr<CEmulation> m_emulation;
    CProgramSetup m_setup;
};
