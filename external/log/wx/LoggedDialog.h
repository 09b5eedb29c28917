// A message box that the diagnostic log sees as the user does: its caption and text when it
// opens, and the button that closed it. GUI thread.
#pragma once

class wxMessageDialogBase;

namespace Frelk::Log
{

// dialog.ShowModal(), logged: a box with Yes and No as a question and its answer, any other as a
// text and the button that closed it.
int ShowModalLogged(wxMessageDialogBase& dialog);

} // namespace Frelk::Log
