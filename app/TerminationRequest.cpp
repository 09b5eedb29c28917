/*
 * Decides, signal by signal, whether the program ends now or waits for the running update, and
 * keeps the first held signal in m_held.
 */
#include "app/TerminationRequest.h"

#include "app/Product.h"
#include "app/platform/TerminationSignals.h"

CTerminationRequest::EAnswer CTerminationRequest::OnSignal(int signal, bool updating)
{
    if (!updating)
    {
        return EAnswer::EndNow;
    }
    if (!IsHeld())
    {
        m_held = signal;
        return EAnswer::Hold;
    }
    // Once a signal is held, only SIGHUP keeps waiting. For example, SIGHUP then SIGTERM during an
    // update gives Hold, then EndNow.
    return signal == SIGHUP ? EAnswer::KeepHolding : EAnswer::EndNow;
}

std::string CTerminationRequest::HoldNotice(int signal)
{
    const char* name = signal == SIGHUP ? "SIGHUP" : signal == SIGINT ? "SIGINT" : "SIGTERM";
    return std::string(ProgramName) + ": " + name +
           " received: the update is finishing first, then the program " +
           "ends (stopping halfway could leave the " + ProductName + " without a working OS).";
}
