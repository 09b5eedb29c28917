// Stand-in for the main window at the end of the factory's and the port's event chains: shows the
// text of a device error on the status line, as the window does, counts the reports of an
// instrument held by another application (the window's in-use dialog) and the opened links, and
// keeps the texts of the port's errors. GUI thread only.
#pragma once

#include "engine/IProgress.h"

#include <string>
#include <vector>
#include <wx/event.h>

namespace Frelk::Test
{

class CStackWindow : public wxEvtHandler
{
public:
    explicit CStackWindow(IProgress& progress);

    int AccessDenied() const { return m_accessDenied; }
    // Links opened to an instrument so far (the port's opened events).
    int Opened() const { return m_opened; }
    // Texts of the port's error events, in order (the window does not show them).
    const std::vector<std::string>& PortErrors() const { return m_portErrors; }

private:
    IProgress& m_progress;
    int m_accessDenied = 0;
    int m_opened = 0;
    std::vector<std::string> m_portErrors;
};

} // namespace Frelk::Test
