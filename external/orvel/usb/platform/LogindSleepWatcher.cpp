/*
 * The watcher wires a CLogindBus to its two callbacks. Settling records whether the connection
 * works and brings the inhibitor up to date, and PrepareForSleep is passed on, with the inhibitor
 * checked again after a wake-up. SetSleepDelay records the wish under m_lock and queues
 * UpdateSleepDelay onto the bus thread. UpdateSleepDelay either closes the held descriptor or asks
 * Inhibit, and OnSleepDelayAnswer stores or closes what comes back. m_asking keeps at most one
 * request open at a time.
 */
#include "external/orvel/usb/platform/LogindSleepWatcher.h"

#include <cstdio>
#include <unistd.h>
#include <utility>

namespace Orvel::USB::Platform
{

CLogindSleepWatcher::CLogindSleepWatcher(SleepCallback callback, std::string busAddress,
                                         std::chrono::milliseconds callLimit)
    : m_callback(std::move(callback)),
      m_bus(std::make_unique<CLogindBus>(
          std::move(busAddress), callLimit,
          CLogindBus::CCallbacks{[this](CLogindBus::EState state)
                                 {
                                     // Until this is true UpdateSleepDelay asks nothing, so this
                                     // first update catches up with any wish SetSleepDelay
                                     // recorded before the bus settled.
                                     m_connected = state == CLogindBus::EState::Connected;
                                     UpdateSleepDelay();
                                 },
                                 [this](bool goingToSleep) { OnPrepareForSleep(goingToSleep); }}))
{
    // Started only once m_bus is assigned, because the Settled callback reaches m_bus->Inhibit
    // through UpdateSleepDelay.
    m_bus->Start();
}

// The bus goes first: once its thread has ended nothing touches the descriptor any more.
CLogindSleepWatcher::~CLogindSleepWatcher()
{
    m_bus->Stop();
    ReleaseSleepDelay();
}

bool CLogindSleepWatcher::WaitUntilWatching(std::chrono::milliseconds timeout)
{
    return m_bus->WaitUntilSettled(timeout) == CLogindBus::EState::Connected;
}

void CLogindSleepWatcher::OnPrepareForSleep(bool goingToSleep)
{
    m_callback(goingToSleep);
    // On waking the wish is checked again, so the inhibitor is asked for if it is wanted and not
    // held.
    if (!goingToSleep)
    {
        UpdateSleepDelay();
    }
}

void CLogindSleepWatcher::SetSleepDelay(bool wanted)
{
    {
        std::lock_guard lock(m_lock);
        m_delayWanted = wanted;
        // Counted before Invoke, so IsSettling is already true when this returns. For calls with
        // true and then false, the count is 2 and stays above zero until both queued updates have
        // run.
        ++m_changesQueued;
    }
    m_bus->Invoke(
        [this]
        {
            UpdateSleepDelay();
            std::lock_guard lock(m_lock);
            --m_changesQueued;
        });
}

bool CLogindSleepWatcher::HoldsSleepDelay() const
{
    std::lock_guard lock(m_lock);
    return m_delayFd >= 0;
}

bool CLogindSleepWatcher::IsSettling() const
{
    std::lock_guard lock(m_lock);
    return m_asking || m_changesQueued > 0;
}

// Watcher thread. Logind keeps the inhibitor while the returned descriptor stays open.
void CLogindSleepWatcher::UpdateSleepDelay()
{
    if (!m_connected)
    {
        return;
    }
    bool ask = false;
    {
        std::lock_guard lock(m_lock);
        const bool held = m_delayFd >= 0;
        // Nothing to do while a request is open, when the wish matches what is held (wanted and
        // held, or neither), or when the wish is to take the inhibitor and logind once failed to
        // answer.
        if (m_asking || m_delayWanted == held || (m_delayWanted && m_logindSilent))
        {
            return;
        }
        // m_asking becomes true only when a request will be sent; a release leaves it false.
        ask = m_asking = m_delayWanted;
    }
    if (!ask)
    {
        ReleaseSleepDelay();
        return;
    }
    m_bus->Inhibit({"sleep", "frelk-os-update", "Closing the instrument's USB connection", "delay"},
                   [this](int fd, CLogindBus::EAnswer answer, const std::string& reason)
                   { OnSleepDelayAnswer(fd, answer, reason); });
}

// Watcher thread. A refusal is asked again when the delay is wanted anew; a logind that does not
// answer is not asked again.
void CLogindSleepWatcher::OnSleepDelayAnswer(int fd, CLogindBus::EAnswer answer, const std::string& reason)
{
    // Sticky: once logind has not answered, UpdateSleepDelay never asks it again.
    m_logindSilent = m_logindSilent || answer == CLogindBus::EAnswer::NoAnswer;
    // fd is -1 for both Refused and NoAnswer; the message appears at most once per watcher.
    if (fd < 0 && !m_toldNoDelay)
    {
        m_toldNoDelay = true;
        std::fprintf(stderr,
                     "frelk-os-update: logind gave no sleep delay (%s); close the program or unplug the "
                     "instrument before the computer sleeps.\n",
                     reason.c_str());
    }
    bool wanted = false;
    {
        std::lock_guard lock(m_lock);
        m_asking = false;
        wanted = m_delayWanted;
        // Suppose the wish turned false while asking: the update for it returned early because
        // m_asking was set, so a granted descriptor is not stored and is closed below instead.
        if (wanted)
        {
            m_delayFd = fd;
        }
    }
    if (!wanted && fd >= 0)
    {
        close(fd);
    }
}

void CLogindSleepWatcher::ReleaseSleepDelay()
{
    int fd = -1;
    {
        std::lock_guard lock(m_lock);
        // Swapped under the lock so HoldsSleepDelay reads -1 at once and the descriptor is closed
        // outside the lock, exactly once.
        fd = std::exchange(m_delayFd, -1);
    }
    if (fd >= 0)
    {
        close(fd);
    }
}

} // namespace Orvel::USB::Platform
