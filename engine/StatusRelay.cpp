/*
 * Each report updates the remembered status line before it reaches the window.
 */
#include "engine/StatusRelay.h"

void CStatusRelay::ShowMessage(const wxString& text)
{
    m_statusLine = text;
    m_target.ShowMessage(text);
}

void CStatusRelay::SetStatus(const wxString& text)
{
    m_statusLine = text;
    m_target.SetStatus(text);
}
