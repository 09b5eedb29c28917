/*
 * Shows the driver check's question and its failure report as logged modal message boxes over the
 * parent window.
 */
#include "external/drivertools/wx/WxInstallPrompt.h"

#include "external/log/wx/LoggedDialog.h"

#include <wx/msgdlg.h>
#include <wx/toplevel.h>

namespace DriverTools
{

bool CWxInstallPrompt::AskToInstall(std::string_view message)
{
    wxGenericMessageDialog dialog(&m_parent, wxString::FromUTF8(message.data(), message.size()),
                                  m_parent.GetTitle(), wxYES_NO | wxICON_INFORMATION);
    // Only a Yes answer counts; No, or a dialog closed another way such as by EndModal, gives
    // false.
    return Frelk::Log::ShowModalLogged(dialog) == wxID_YES;
}

void CWxInstallPrompt::ReportInstallFailure(std::string_view text)
{
    wxGenericMessageDialog dialog(&m_parent, wxString::FromUTF8(text.data(), text.size()),
                                  m_parent.GetTitle(), wxOK | wxICON_ERROR);
    Frelk::Log::ShowModalLogged(dialog);
}

} // namespace DriverTools
