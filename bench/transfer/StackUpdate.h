// The tool's whole stack around one emulated instrument: the update engine and through it the
// image-transfer engine and the display client, the USB port and its stream, the factory with
// the device manager and its worker threads, and the emulated bus as the platform backend, all
// driven by the toolkit's event loop on this thread as the program drives them.
//
// GUI thread only (the thread that runs the toolkit's event loop).
#pragma once

#include "bench/transfer/UpdateTimeline.h"
#include "emulator/bus/EmulatedBus.h"
#include "engine/IDoneSink.h"
#include "engine/IProgress.h"
#include "engine/UpdateEngine.h"
#include "external/orvel/port/PortUSB.h"
#include "external/orvel/usb/Factory.h"

#include <chrono>
#include <memory>
#include <span>
#include <string>

namespace Frelk::Bench
{

// What the window would show, reported to a timeline; it ends the running event loop once
// the awaited text has been shown or an error has been reported.
class CTimelineWindow final : public wxEvtHandler, public IProgress, public IDoneSink
{
public:
    explicit CTimelineWindow(CUpdateTimeline& timeline) : m_timeline(timeline) {}

    // Runs the event loop until text is shown as a message or status, an error is reported or
    // the limit has passed; the last message or status when text did not come.
    std::string RunUntilShown(const std::string& text, std::chrono::milliseconds limit);

    void SetProgress(int percent) override { m_timeline.Progress(percent); }
    void ShowMessage(const wxString& text) override { Shown(text); }
    void SetStatus(const wxString& text) override { Shown(text); }
    void SetOsVersionText(const wxString&) override {}
    void EnableUpdate(bool) override {}
    void SetDetails(const wxString&) override {}
    void ShowDone() override {}

private:
    void Shown(const wxString& text);

    CUpdateTimeline& m_timeline;
    std::string m_awaited;
    std::string m_last;
    bool m_stopped = false;
};

class CStackUpdate
{
public:
    // Fixed waits of the program that are no cost of its software: the scan that follows every
    // change on the bus waits this long, and the transfer pauses after erasing.
    static constexpr std::chrono::milliseconds ArrivalDebounce = Orvel::USB::CUSBMan::ScanDelay;
    static constexpr std::chrono::milliseconds PauseAfterErase{50};
    // An update sees the instrument arrive twice: in update mode, and back in its OS.
    static constexpr int ArrivalsPerUpdate = 2;

    explicit CStackUpdate(CUpdateTimeline& timeline);
    ~CStackUpdate();

    // Plugs the instrument in and waits for the census to end; empty when it did, else what
    // was shown instead. The time from plugging in to the census's end is kept.
    std::string Connect(Emulator::CInstrumentConfig config);
    // Validates the container as the window does at start-up, presses "Update" and waits for
    // the confirmation (or the awaited text); empty on success, else what was shown instead.
    std::string Run(std::span<const std::uint8_t> container,
                    const std::string& awaited = CUpdateTimeline::Confirmed);

    CMicros ArrivalToCensus() const { return m_arrivalToCensus; }
    // Faults of the bus for the connected instrument, from now on.
    void SetBusFaults(const Emulator::Bus::CDeviceFaults& faults)
    {
        m_bus.SetDeviceFaults(*m_instrument, faults);
    }
    Emulator::CInstrumentObservation Observe() const { return m_instrument->Observe(); }

private:
    CUpdateTimeline& m_timeline;
    CTimelineWindow m_window;
    Emulator::Bus::CEmulatedBus m_bus;
    std::unique_ptr<Orvel::USB::CFactory> m_factory;
    std::unique_ptr<Orvel::Port::CPortUSB> m_port;
    std::unique_ptr<CUpdateEngine> m_engine;
    Emulator::CEmulatedInstrument* m_instrument = nullptr;
    CMicros m_arrivalToCensus{0};
};

} // namespace Frelk::Bench
