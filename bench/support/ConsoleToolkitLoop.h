// The toolkit and its console event loop on the calling thread, as in the program: the stack's
// timers and the events of its worker threads are handled inside it.
#pragma once

#include <memory>
#include <wx/evtloop.h>
#include <wx/init.h>

namespace Frelk::Bench
{

class CConsoleToolkitLoop
{
public:
    CConsoleToolkitLoop(int& argc, char** argv);
    CConsoleToolkitLoop(const CConsoleToolkitLoop&) = delete;
    CConsoleToolkitLoop& operator=(const CConsoleToolkitLoop&) = delete;

    // False when the toolkit did not start; nothing else may then be used.
    bool IsOk() const;

private:
    wxInitializer m_toolkit;
    std::unique_ptr<wxEventLoopBase> m_loop;
    std::unique_ptr<wxEventLoopActivator> m_activate;
};

} // namespace Frelk::Bench
