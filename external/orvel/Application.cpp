#include "external/orvel/Application.h"

#include <wx/config.h>
#include <wx/image.h>
#include <wx/xrc/xmlres.h>

namespace Orvel
{

CApplication::CApplication(const wxString& name) : m_name(name) {}

// The command line is left to the program, so the toolkit's own parser is not run here.
bool CApplication::OnInit()
{
    SetVendorName("Ostrel");
    SetAppName(m_name);
    // Created so that the toolkit finds it; the program keeps no settings.
    wxConfigBase::Get();
    AddImageHandlers();
    wxXmlResource::Get()->InitAllHandlers();
    return true;
}

int CApplication::OnExit()
{
    delete wxConfigBase::Set(nullptr);
    return wxApp::OnExit();
}

void CApplication::AddImageHandlers()
{
    wxImage::AddHandler(new wxXPMHandler);
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxGIFHandler);
}

} // namespace Orvel
