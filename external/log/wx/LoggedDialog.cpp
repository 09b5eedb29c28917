/*
 * Logs a message box as the user meets it: its caption and text before it opens, then the button
 * that closed it, so the log follows the dialog in order.
 */
#include "external/log/wx/LoggedDialog.h"

#include "external/log/DiagnosticLog.h"

#include <wx/msgdlg.h>

namespace Frelk::Log
{

namespace
{

const char* ButtonName(int answer)
{
    switch (answer)
    {
    case wxID_YES:
        return "Yes";
    case wxID_NO:
        return "No";
    case wxID_OK:
        return "OK";
    case wxID_CANCEL:
        return "Cancel";
    default:
        // Any return code other than the four listed lands here.
        return "(closed without a button)";
    }
}

} // namespace

int ShowModalLogged(wxMessageDialogBase& dialog)
{
    const bool question = (dialog.GetMessageDialogStyle() & wxYES_NO) != 0;
    const wxString text = "message box \"" + dialog.GetTitle() + "\": " + dialog.GetMessage();
    LogShown(question ? EShown::Question : EShown::Text, text.utf8_string());
    const int answer = dialog.ShowModal();
    LogShown(EShown::Answer, ButtonName(answer));
    return answer;
}

} // namespace Frelk::Log
