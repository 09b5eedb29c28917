/*
 * Moves the phase when one of two known engine texts arrives, and turns the phase into the line
 * that tells the user what state the instrument is left in.
 */
#include "app/UpdatePhase.h"

#include "app/Product.h"
#include "app/UserTexts.h"

void CUpdatePhase::Observe(const std::string& text)
{
    // The engines' own texts when they begin to erase and when they restart the instrument.
    if (text == ErasingText)
    {
        m_phase = EPhase::Replacing;
    }
    else if (text == "Restarting...")
    {
        m_phase = EPhase::Restarting;
    }
}

std::string CUpdatePhase::StoppedText() const
{
    const std::string product = ProductName;
    const std::string runAgain = std::string(" Run ") + ProgramName + " again to complete the update.";
    switch (m_phase)
    {
    case EPhase::Preparing:
        return "ERROR: The update was stopped before anything was erased: the " + product +
               " still has its OS but may stay in update mode until it is switched off and on." + runAgain;
    case EPhase::Replacing:
        return "ERROR: The update was stopped halfway: the " + product +
               " has no working OS now and stays in update mode." + runAgain;
    case EPhase::Restarting:
        return "ERROR: The update was stopped while the " + product +
               " restarts: the new OS was sent but not yet checked." + runAgain;
    }
    // Reached only when m_phase holds none of the listed values, and gives an empty line.
    return {};
}
