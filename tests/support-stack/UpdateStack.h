// The whole program below its window, for fault and soak tests: an emulated bus, the USB device
// factory, the USB port with the program's device filter and the update engine, created and
// destroyed in the window's order, with a recording stand-in for the window. Waits are bounded
// by a wall-clock guard that turns a hang into a failure.
//
// GUI thread only (the thread that runs the toolkit's event loop).
#pragma once

#include "emulator/Instrument.h"
#include "emulator/bus/EmulatedBus.h"
#include "engine/UpdateEngine.h"
#include "external/orvel/port/PortUSB.h"
#include "external/orvel/usb/Factory.h"
#include "tests/support-engine/ProgressLog.h"
#include "tests/support-stack/StackWindow.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Frelk::Test
{

class CUpdateStack
{
public:
    // replyTimeout replaces the engines' minute; guard bounds every wait of one run.
    explicit CUpdateStack(std::chrono::milliseconds replyTimeout, std::chrono::milliseconds guard);
    ~CUpdateStack();
    CUpdateStack(const CUpdateStack&) = delete;
    CUpdateStack& operator=(const CUpdateStack&) = delete;

    // The one instrument of the bus, plugged in at once when plugged is true.
    Emulator::CEmulatedInstrument& AddInstrument(Emulator::CInstrumentConfig config, bool plugged = true);
    Emulator::CEmulatedInstrument& Instrument() { return *m_instrument; }
    Emulator::Bus::CEmulatedBus& Bus() { return m_bus; }
    Orvel::USB::CFactory& Factory() { return *m_factory; }

    CUpdateEngine& Engine() { return *m_engine; }
    Orvel::Port::CPortUSB& Port() { return *m_port; }
    CProgressLog& Log() { return m_log; }
    // Devices the manager has found, described or not.
    std::size_t KnownDevices() const;
    CStackWindow& Window() { return m_window; }

    // Validates the container as the window does at start-up and keeps it for StartUpdate.
    bool LoadContainer(std::span<const std::uint8_t> container);
    // The Update button.
    bool StartUpdate();

    // Restarts the guard: every wait from now on shares its time.
    void RestartGuard();
    // Runs the event loop until condition holds; false, with what was awaited in Failure(), when
    // the guard runs out first.
    bool WaitUntil(const std::function<bool()>& condition, const std::string& what);
    // Runs the event loop for a while, within the guard.
    void RunFor(std::chrono::milliseconds duration);
    // Waits until the engine is not busy and has had 1.5 reply time-outs to say anything more.
    bool WaitUntilSettled();
    // Waits until the engine is in state and stays there for 1.5 reply time-outs.
    bool WaitForState(CUpdateEngine::EState state);
    // Waits until the port has opened a link to the instrument since it was last plugged in, and
    // the engine has finished what it started then (the census when it was idle).
    bool WaitForLink();

    // Pulls the cable and waits until the port has closed and the instrument is off the list;
    // puts it back (no wait).
    bool Unplug();
    void Plug();
    // Unplugs (when on the bus), plugs back and waits until the engine has finished with the
    // plug-in: a census when it was idle; a judgement of the instrument when it was waiting for
    // it to come back; nothing when it had failed.
    bool Replug();

    // What the last failed wait was waiting for.
    const std::string& Failure() const { return m_failure; }

private:
    void Destroy();

    std::chrono::milliseconds m_replyTimeout;
    std::chrono::milliseconds m_guard;
    std::chrono::steady_clock::time_point m_deadline;
    std::string m_failure;
    int m_openedAtPlug = 0;

    CProgressLog m_log;
    CStackWindow m_window{m_log};
    Emulator::Bus::CEmulatedBus m_bus;
    Emulator::CEmulatedInstrument* m_instrument = nullptr;
    std::unique_ptr<Orvel::USB::CFactory> m_factory;
    std::unique_ptr<Orvel::Port::CPortUSB> m_port;
    std::unique_ptr<CUpdateEngine> m_engine;
    std::vector<std::uint8_t> m_container;
};

} // namespace Frelk::Test
