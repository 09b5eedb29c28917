// Passes every report on to the window and remembers what the status line shows last, so that
// the update engine can add what to do next to a failure that another engine reported.
// GUI thread only.
#pragma once

#include "engine/IProgress.h"

class CStatusRelay final : public IProgress
{
public:
    // target must outlive the relay.
    explicit CStatusRelay(IProgress& target) : m_target(target) {}

    void SetProgress(int percent) override { m_target.SetProgress(percent); }
    void ShowMessage(const wxString& text) override;
    void SetStatus(const wxString& text) override;
    void SetOsVersionText(const wxString& text) override { m_target.SetOsVersionText(text); }
    void EnableUpdate(bool enable) override { m_target.EnableUpdate(enable); }
    void SetDetails(const wxString& text) override { m_target.SetDetails(text); }

    // ShowMessage and SetStatus both write the status line.
    const wxString& GetStatusLine() const { return m_statusLine; }

private:
    IProgress& m_target;
    wxString m_statusLine;
};
