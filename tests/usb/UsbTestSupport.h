// Shared pieces of the transport's tests: an ordered log that recorders on any thread write to,
// recorders for the manager's two callback interfaces and for toolkit events, and instrument
// configurations for the emulated bus.
#pragma once

#include "emulator/InstrumentConfig.h"
#include "external/orvel/usb/Events.h"
#include "external/orvel/usb/FactoryCallback.h"
#include "external/orvel/usb/PortEvents.h"
#include "external/orvel/usb/StreamCallback.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <wx/event.h>

namespace Orvel::USB::Test
{

using Clock = std::chrono::steady_clock;
using Frelk::Emulator::CInstrumentConfig;
using Frelk::Emulator::EDriverKind;

struct CLogEntry
{
    std::string What;
    std::int32_t Slot = -1;
    CUSBResult Result{};
    std::vector<std::uint8_t> Data{};
    std::uint64_t Length = 0;
    std::uint64_t UserValue = 0;
    std::int32_t Sequence = -1;
    wxString Text{};
    std::thread::id Thread = std::this_thread::get_id();
    Clock::time_point Time = Clock::now();
};

// Any thread.
class CCallLog
{
public:
    void Add(CLogEntry entry);
    std::vector<CLogEntry> Entries() const;
    std::vector<CLogEntry> All(const std::string& what) const;
    std::size_t Count(const std::string& what) const;
    std::optional<CLogEntry> First(const std::string& what) const;
    // Index of the first entry of that kind, or -1.
    int IndexOf(const std::string& what) const;

private:
    mutable std::mutex m_lock;
    std::vector<CLogEntry> m_entries;
};

// Entries: "arrived", "removed", "device-error", "manager-error".
class CFactoryRecorder : public IFactoryCallback
{
public:
    explicit CFactoryRecorder(CCallLog& log) : m_log(log) {}
    void OnDeviceArrived(std::int32_t slot) override;
    void OnDeviceRemoved(std::int32_t slot) override;
    void OnDeviceError(std::int32_t slot, const CUSBResult& result) override;
    void OnManagerError(const CUSBResult& result) override;

private:
    CCallLog& m_log;
};

// Entries: "interrupt", "read", "write", "stream-error", "disconnect".
class CStreamRecorder : public IStreamCallback
{
public:
    explicit CStreamRecorder(CCallLog& log) : m_log(log) {}
    void OnInterrupt(const CUSBResult& result, const std::uint8_t* data, std::size_t length) override;
    void OnRead(const CUSBResult& result, const std::uint8_t* data, std::size_t length) override;
    void OnWrite(const CUSBResult& result, std::size_t length, std::uint64_t userValue,
                 std::int32_t sequence) override;
    void OnStreamError(const CUSBResult& result) override;
    void OnDisconnect() override;

private:
    CCallLog& m_log;
};

// Records every USB and port event that reaches it, under the event type's name. In a chain it
// passes each event on; at the end of one it consumes them, like the main window.
class CEventRecorder : public wxEvtHandler
{
public:
    CEventRecorder(CCallLog& log, bool passOn);

private:
    template <typename Event> void Record(Event& event, const char* name);

    CCallLog& m_log;
    bool m_passOn;
};

CInstrumentConfig Instrument(EDriverKind kind, const std::string& serial = "FS3-000001");

// Runs the toolkit's event loop until the condition holds; false after the limit.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
void RunFor(std::chrono::milliseconds duration);

} // namespace Orvel::USB::Test
