// The driver check's question as a modal message box over the main window, with the window's
// title as caption. The toolkit's own message box, not the system's: a request to end the program
// can close it (EndModal) while it waits. GUI thread.
#pragma once

#include "external/drivertools/include/DriverCheckInterfaces.h"

class wxTopLevelWindow;

namespace DriverTools
{

class CWxInstallPrompt final : public IInstallPrompt
{
public:
    // parent must outlive the prompt.
    explicit CWxInstallPrompt(wxTopLevelWindow& parent) : m_parent(parent) {}

    bool AskToInstall(std::string_view message) override;
    // A modal error box over the main window.
    void ReportInstallFailure(std::string_view text) override;

private:
    wxTopLevelWindow& m_parent;
};

} // namespace DriverTools
