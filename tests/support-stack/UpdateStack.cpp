/*
 * Builds the emulated bus, USB factory, filtered port and update engine around a recording window,
 * and drives them by pumping events on the GUI thread. Every wait draws on one deadline, set at
 * construction or by RestartGuard. A wait that runs past it stores what it awaited in m_failure.
 * The opened count taken at each plug-in lets WaitForLink tell a new link from an old one.
 */
#include "tests/support-stack/UpdateStack.h"

#include "tests/support-gui/GuiTestSupport.h"

namespace Frelk::Test
{

namespace
{

// The program's device filter: product id 58, the instrument's main interface.
const Orvel::USB::CDeviceFilter MainFilter{{58}, 0};
// A reply timer still pending, or a late reply, acts within one and a half reply time-outs of the
// state a run ends in.
constexpr int SettleHalfTimeouts = 3;

} // namespace

// The deadline counts from construction; RestartGuard gives a later run the whole guard again.
CUpdateStack::CUpdateStack(std::chrono::milliseconds replyTimeout, std::chrono::milliseconds guard)
    : m_replyTimeout(replyTimeout), m_guard(guard), m_deadline(std::chrono::steady_clock::now() + guard)
{
    // Each part is built on the one before it. The factory uses the bus's platform and reports to
    // the window, the port uses the factory, and the engine uses the port and the log.
    m_factory = std::make_unique<Orvel::USB::CFactory>(&m_window, -1, m_bus.CreatePlatform());
    m_port = std::make_unique<Orvel::Port::CPortUSB>(m_factory.get(), MainFilter, &m_window, 0);
    m_engine = std::make_unique<CUpdateEngine>(&m_log, m_port.get(), &m_log, m_replyTimeout);
}

CUpdateStack::~CUpdateStack()
{
    Destroy();
}

// The window's order: engine, port, factory; the bus goes once nothing uses it.
void CUpdateStack::Destroy()
{
    // Reverse of construction, so no part outlives what it was built on.
    m_engine.reset();
    m_port.reset();
    m_factory.reset();
    m_bus.Shutdown();
}

Emulator::CEmulatedInstrument& CUpdateStack::AddInstrument(Emulator::CInstrumentConfig config, bool plugged)
{
    // The opened count before this plug-in; WaitForLink waits for it to rise.
    m_openedAtPlug = m_window.Opened();
    m_instrument = &m_bus.AddInstrument(std::move(config), plugged);
    return *m_instrument;
}

std::size_t CUpdateStack::KnownDevices() const
{
    return m_factory->GetManager()->GetKnownCount();
}

bool CUpdateStack::LoadContainer(std::span<const std::uint8_t> container)
{
    // Kept in a member because StartUpdate later passes the engine this same buffer.
    m_container.assign(container.begin(), container.end());
    return m_engine->ValidateImage(m_container.data(), static_cast<int>(m_container.size()));
}

bool CUpdateStack::StartUpdate()
{
    return m_engine->StartUpdate(m_container.data(), static_cast<int>(m_container.size()));
}

void CUpdateStack::RestartGuard()
{
    m_deadline = std::chrono::steady_clock::now() + m_guard;
}

bool CUpdateStack::WaitUntil(const std::function<bool()>& condition, const std::string& what)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now());
    // When the guard is already spent, the limit is clamped to zero rather than passed as
    // negative.
    if (FrelkTest::PumpUntil(condition, std::max(left, std::chrono::milliseconds(0))))
    {
        return true;
    }
    m_failure = "the guard ran out waiting for " + what;
    return false;
}

void CUpdateStack::RunFor(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    // If the guard runs out first, the wait ends early and Failure is set, though nothing is
    // returned.
    WaitUntil([end] { return std::chrono::steady_clock::now() >= end; }, "time to pass");
}

bool CUpdateStack::WaitUntilSettled()
{
    if (!WaitUntil([this] { return !m_engine->IsBusy(); }, "the engine to stop being busy"))
    {
        return false;
    }
    // With a 500 ms reply time-out, this runs 3 × 500 / 2 = 750 ms.
    RunFor(SettleHalfTimeouts * m_replyTimeout / 2);
    return true;
}

bool CUpdateStack::WaitForState(CUpdateEngine::EState state)
{
    const std::string what = "state " + std::to_string(static_cast<int>(state));
    if (!WaitUntil([&] { return m_engine->GetState() == state; }, what))
    {
        return false;
    }
    RunFor(SettleHalfTimeouts * m_replyTimeout / 2);
    // The state must still hold after the settle time, which catches a late timer or reply that
    // moves it on.
    if (m_engine->GetState() != state)
    {
        m_failure =
            "the engine left " + what + " for " + std::to_string(static_cast<int>(m_engine->GetState()));
        return false;
    }
    return true;
}

// The engine has heard of the link before the window hears of it.
bool CUpdateStack::WaitForLink()
{
    return WaitUntil([this] { return m_window.Opened() > m_openedAtPlug; }, "the link to open") &&
           WaitUntil([this] { return !m_engine->IsBusy(); }, "the engine to stop being busy");
}

bool CUpdateStack::Unplug()
{
    m_instrument->Unplug();
    return WaitUntil([this] { return !m_port->IsOpen() && KnownDevices() == 0; }, "the instrument to leave");
}

void CUpdateStack::Plug()
{
    m_openedAtPlug = m_window.Opened();
    m_instrument->Plug();
}

bool CUpdateStack::Replug()
{
    // If the instrument is already off the bus, the unplug and its wait are skipped.
    if (m_instrument->IsAttached() && !Unplug())
    {
        return false;
    }
    Plug();
    return WaitForLink();
}

} // namespace Frelk::Test
