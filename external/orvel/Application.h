// The in-house application base: names the program in the toolkit and prepares the image and
// layout handlers that every window of ours needs.
#pragma once

#include <wx/app.h>
#include <wx/string.h>

namespace Orvel
{

class CApplication : public wxApp
{
public:
    explicit CApplication(const wxString& name);

    bool OnInit() override;
    int OnExit() override;

private:
    void AddImageHandlers();

    wxString m_name;
};

} // namespace Orvel
