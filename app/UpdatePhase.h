// Where an update has got to, followed through the texts that the engines show, so that a program
// stopped halfway can say what state it leaves the instrument in. Pure logic, GUI thread.
#pragma once

#include <string>

class CUpdatePhase
{
public:
    enum class EPhase
    {
        // Reading versions, rebooting into update mode: the instrument's OS is untouched.
        Preparing,
        // Erasing or sending: the instrument has no working OS until an update completes.
        Replacing,
        // Everything sent; the instrument restarts into the new OS.
        Restarting,
    };

    // A new update starts.
    void Reset() { m_phase = EPhase::Preparing; }
    // A status or message text of the update.
    void Observe(const std::string& text);
    EPhase Phase() const { return m_phase; }
    // The "ERROR: " line for an update stopped in this phase: the instrument's state and what to do.
    std::string StoppedText() const;

private:
    EPhase m_phase = EPhase::Preparing;
};
