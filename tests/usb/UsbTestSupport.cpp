/*
 * Gives the transport tests an ordered, lock-guarded log and the recorders that fill it. Each
 * manager callback and each bound toolkit event becomes one CLogEntry whose What names the
 * callback or event type, so a test can count, find or order what happened, whichever thread
 * reported it. Readers take a copy of the whole log under the lock and filter that copy, so
 * filtering never blocks a writer. Instrument, WaitUntil and RunFor are thin helpers: a
 * configuration builder and two wrappers over the toolkit test pump.
 */
#include "tests/usb/UsbTestSupport.h"

#include "tests/support-gui/GuiTestSupport.h"

#include <algorithm>

namespace Orvel::USB::Test
{

void CCallLog::Add(CLogEntry entry)
{
    // Recorders may call from the backend's threads while the test thread reads, so every access
    // to m_entries holds m_lock.
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.push_back(std::move(entry));
}

std::vector<CLogEntry> CCallLog::Entries() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Returns a copy, so callers iterate a snapshot that later Add calls cannot change.
    return m_entries;
}

std::vector<CLogEntry> CCallLog::All(const std::string& what) const
{
    std::vector<CLogEntry> matching;
    // Filters a snapshot, so m_lock is held only while Entries copies and not during the
    // comparison loop.
    for (const CLogEntry& entry : Entries())
    {
        if (entry.What == what)
        {
            matching.push_back(entry);
        }
    }
    return matching;
}

std::size_t CCallLog::Count(const std::string& what) const
{
    return All(what).size();
}

std::optional<CLogEntry> CCallLog::First(const std::string& what) const
{
    std::vector<CLogEntry> matching = All(what);
    // Empty when nothing of that kind was logged; otherwise the earliest matching entry in
    // insertion order.
    return matching.empty() ? std::nullopt : std::optional<CLogEntry>(matching.front());
}

int CCallLog::IndexOf(const std::string& what) const
{
    std::vector<CLogEntry> entries = Entries();
    auto it =
        std::find_if(entries.begin(), entries.end(), [&](const CLogEntry& e) { return e.What == what; });
    // The position counts entries of every kind, so comparing two IndexOf results shows which kind
    // came first; -1 when absent.
    return it == entries.end() ? -1 : static_cast<int>(it - entries.begin());
}

void CFactoryRecorder::OnDeviceArrived(std::int32_t slot)
{
    // The entry's Thread and Time default to the calling thread and the current instant, so a
    // callback's thread is recorded without further code.
    m_log.Add({.What = "arrived", .Slot = slot});
}

void CFactoryRecorder::OnDeviceRemoved(std::int32_t slot)
{
    m_log.Add({.What = "removed", .Slot = slot});
}

void CFactoryRecorder::OnDeviceError(std::int32_t slot, const CUSBResult& result)
{
    m_log.Add({.What = "device-error", .Slot = slot, .Result = result});
}

void CFactoryRecorder::OnManagerError(const CUSBResult& result)
{
    m_log.Add({.What = "manager-error", .Result = result});
}

void CStreamRecorder::OnInterrupt(const CUSBResult& result, const std::uint8_t* data, std::size_t length)
{
    // A null data pointer yields empty Data, while Length still keeps the reported count.
    std::vector<std::uint8_t> bytes =
        data ? std::vector<std::uint8_t>(data, data + length) : std::vector<std::uint8_t>();
    m_log.Add({.What = "interrupt", .Result = result, .Data = bytes, .Length = length});
}

void CStreamRecorder::OnRead(const CUSBResult& result, const std::uint8_t* data, std::size_t length)
{
    m_log.Add({.What = "read", .Result = result, .Data = {data, data + length}, .Length = length});
}

void CStreamRecorder::OnWrite(const CUSBResult& result, std::size_t length, std::uint64_t userValue,
                              std::int32_t sequence)
{
    m_log.Add(
        {.What = "write", .Result = result, .Length = length, .UserValue = userValue, .Sequence = sequence});
}

void CStreamRecorder::OnStreamError(const CUSBResult& result)
{
    m_log.Add({.What = "stream-error", .Result = result});
}

void CStreamRecorder::OnDisconnect()
{
    m_log.Add({.What = "disconnect"});
}

CEventRecorder::CEventRecorder(CCallLog& log, bool passOn) : m_log(log), m_passOn(passOn)
{
    // Each event type is bound with the label it is logged under; these are handled as CEvent, so
    // they record slot and text.
    const std::pair<wxEventType, const char*> deviceEvents[] = {
        {USBEVT_DEVICE_ARRIVED, "USBEVT_DEVICE_ARRIVED"}, {USBEVT_DEVICE_REMOVED, "USBEVT_DEVICE_REMOVED"},
        {USBEVT_DEVICE_IN_USE, "USBEVT_DEVICE_IN_USE"},   {USBEVT_DEVICE_ERROR, "USBEVT_DEVICE_ERROR"},
        {USBEVT_STREAM_OPENED, "USBEVT_STREAM_OPENED"},   {USBEVT_STREAM_CLOSED, "USBEVT_STREAM_CLOSED"},
    };
    for (const auto& [type, name] : deviceEvents)
    {
        Bind(wxEventTypeTag<CEvent>(type), [this, label = name](CEvent& event) { Record(event, label); });
    }
    // Bound separately because its handler takes a CResultEvent, which adds the result to the
    // entry.
    Bind(USBEVT_STREAM_ERROR, [this](CResultEvent& event) { Record(event, "USBEVT_STREAM_ERROR"); });
    const std::pair<wxEventType, const char*> ioEvents[] = {
        {USBEVT_STREAM_READ, "USBEVT_STREAM_READ"},
        {USBEVT_STREAM_INTERRUPT, "USBEVT_STREAM_INTERRUPT"},
        {USBEVT_STREAM_WRITTEN, "USBEVT_STREAM_WRITTEN"},
    };
    for (const auto& [type, name] : ioEvents)
    {
        Bind(wxEventTypeTag<CIOEvent>(type), [this, label = name](CIOEvent& event) { Record(event, label); });
    }
    const std::pair<wxEventType, const char*> portEvents[] = {
        {Port::PORTEVT_OPENED, "PORTEVT_OPENED"},
        {Port::PORTEVT_CLOSED, "PORTEVT_CLOSED"},
        {Port::PORTEVT_ERROR, "PORTEVT_ERROR"},
    };
    for (const auto& [type, name] : portEvents)
    {
        // Port events carry their own event class; Record copies only their text.
        Bind(wxEventTypeTag<Port::CPortUSBEvent>(type),
             [this, label = name](Port::CPortUSBEvent& event) { Record(event, label); });
    }
    // Only this port event uses the extended class, which also carries a slot.
    Bind(Port::PORTEVT_ACCESS_DENIED,
         [this](Port::CPortUSBEventEx& event) { Record(event, "PORTEVT_ACCESS_DENIED"); });
}

template <typename Event> void CEventRecorder::Record(Event& event, const char* name)
{
    CLogEntry entry{.What = name};
    // The if constexpr branches pick which fields to copy from the event's static type, so one
    // template serves every bound class.
    if constexpr (std::is_base_of_v<CEvent, Event>)
    {
        entry.Slot = event.GetSlot();
        entry.Text = event.GetText();
    }
    if constexpr (std::is_base_of_v<CResultEvent, Event>)
    {
        entry.Result = event.GetResult();
    }
    if constexpr (std::is_base_of_v<CIOEvent, Event>)
    {
        entry.Length = event.GetLength();
        entry.UserValue = event.GetUserValue();
        entry.Sequence = event.GetSequence();
        // Data is copied only when the event has a buffer, using the event's length as its size.
        if (event.GetData() != nullptr)
        {
            entry.Data.assign(event.GetData(), event.GetData() + event.GetLength());
        }
    }
    if constexpr (std::is_base_of_v<Port::CPortUSBEvent, Event>)
    {
        entry.Text = event.GetText();
    }
    // Matches only this exact class, not classes derived from it.
    if constexpr (std::is_same_v<Port::CPortUSBEventEx, Event>)
    {
        entry.Slot = event.GetSlot();
    }
    m_log.Add(std::move(entry));
    // Skip(true) lets the toolkit pass the event on to the next handler in the chain; Skip(false)
    // ends its processing here.
    event.Skip(m_passOn);
}

CInstrumentConfig Instrument(EDriverKind kind, const std::string& serial)
{
    CInstrumentConfig config;
    config.DriverKind = kind;
    config.SerialNumber = serial;
    return config;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    return FrelkTest::PumpUntil(condition, limit);
}

void RunFor(std::chrono::milliseconds duration)
{
    FrelkTest::PumpFor(duration);
}

} // namespace Orvel::USB::Test
