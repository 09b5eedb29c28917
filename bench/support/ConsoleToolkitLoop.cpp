/*
 * Starts the toolkit, then creates a console event loop and activates it for this object's
 * lifetime. Members are destroyed in reverse order: activator, then loop, then toolkit.
 */
#include "bench/support/ConsoleToolkitLoop.h"

#include <wx/app.h>
#include <wx/apptrait.h>

namespace Frelk::Bench
{

CConsoleToolkitLoop::CConsoleToolkitLoop(int& argc, char** argv) : m_toolkit(argc, argv)
{
    if (m_toolkit.IsOk())
    {
        m_loop.reset(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
        m_activate = std::make_unique<wxEventLoopActivator>(m_loop.get());
    }
}

bool CConsoleToolkitLoop::IsOk() const
{
    // The loop exists only when the toolkit started.
    return m_loop != nullptr;
}

} // namespace Frelk::Bench
