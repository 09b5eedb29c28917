/*
 * Takes a logind block lock asynchronously. The GUI thread only sets m_wanted and posts
 * AskIfWanted to the bus thread, which sends one Inhibit at a time and stores the answered
 * descriptor in m_lock. m_mutex guards the fields that both threads touch; m_connected and
 * m_gaveUp belong to the bus thread. When Release comes while a request is still in flight,
 * OnAnswer finds m_wanted false and closes the descriptor instead of keeping it.
 */
#include "app/platform/SleepInhibitor.h"

#include "app/Product.h"

#include <cstdio>
#include <unistd.h>
#include <utility>

namespace
{

void SayComputerNotKeptAwake(const char* cause)
{
    std::fprintf(stderr,
                 "%s: %s: the computer is not kept from sleeping or shutting down during the update. Keep "
                 "it awake and powered until the update ends.\n",
                 ProgramName, cause);
}

} // namespace

CSleepInhibitor::CSleepInhibitor(std::string who, std::string why, std::string busAddress,
                                 std::chrono::milliseconds callLimit)
    : m_who(std::move(who)), m_why(std::move(why)), m_busAddress(std::move(busAddress)),
      m_callLimit(callLimit)
{
    // Connecting starts now, so that the lock is there as soon as an update asks for it.
    m_bus = std::make_unique<CLogindBus>(
        m_busAddress, m_callLimit,
        CLogindBus::CCallbacks{[this](CLogindBus::EState state) { OnBusSettled(state); }, {}});
    // Started only after m_bus is assigned, because OnBusSettled runs on the bus thread and
    // reaches m_bus through AskIfWanted.
    m_bus->Start();
}

// The bus goes first: once its thread has ended no answer can hand over a lock any more.
CSleepInhibitor::~CSleepInhibitor()
{
    m_bus->Stop();
    Release();
}

void CSleepInhibitor::Acquire()
{
    {
        std::lock_guard lock(m_mutex);
        m_wanted = true;
    }
    // Posted rather than called here, because AskIfWanted reads bus-thread fields. It does nothing
    // while a request is in flight or a lock is already held.
    m_bus->Invoke([this] { AskIfWanted(); });
}

bool CSleepInhibitor::IsHeld() const
{
    std::lock_guard lock(m_mutex);
    return m_lock >= 0;
}

bool CSleepInhibitor::IsPending() const
{
    std::lock_guard lock(m_mutex);
    // A bus that is still connecting also counts as pending, so a lock that has not come yet is
    // not mistaken for one that never will.
    return m_asking || m_bus->State() == CLogindBus::EState::Connecting;
}

void CSleepInhibitor::Release()
{
    int lock = -1;
    {
        std::lock_guard guard(m_mutex);
        m_wanted = false;
        // The descriptor is taken out under the mutex and closed outside it, so a concurrent
        // OnAnswer sees m_wanted false and m_lock -1 together.
        lock = std::exchange(m_lock, -1);
    }
    if (lock >= 0)
    {
        close(lock);
    }
}

void CSleepInhibitor::OnBusSettled(CLogindBus::EState state)
{
    // Once the bus is Silent, m_gaveUp stays true and AskIfWanted never sends another request.
    m_connected = state == CLogindBus::EState::Connected;
    if (state == CLogindBus::EState::Silent)
    {
        m_gaveUp = true;
        SayComputerNotKeptAwake("the system bus does not answer");
    }
    AskIfWanted();
}

void CSleepInhibitor::AskIfWanted()
{
    if (m_gaveUp || !m_connected)
    {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // Only one request at a time, and only while a lock is wanted and none is held.
        if (m_asking || !m_wanted || m_lock >= 0)
        {
            return;
        }
        m_asking = true;
    }
    m_bus->Inhibit({"sleep:shutdown:idle", m_who, m_why, "block"},
                   [this](int fd, CLogindBus::EAnswer answer, const std::string&) { OnAnswer(fd, answer); });
}

// A refusal (no logind on the bus, as in containers) leaves the next update to ask again.
void CSleepInhibitor::OnAnswer(int fd, CLogindBus::EAnswer answer)
{
    if (answer == CLogindBus::EAnswer::NoAnswer)
    {
        m_gaveUp = true;
        SayComputerNotKeptAwake("logind does not answer");
    }
    {
        std::lock_guard lock(m_mutex);
        m_asking = false;
        if (m_wanted && m_lock < 0)
        {
            // std::exchange moves fd into m_lock and sets the local to -1, so the close below only
            // runs for a descriptor that was not kept.
            m_lock = std::exchange(fd, -1);
        }
    }
    if (fd >= 0)
    {
        close(fd);
    }
}
