// What the engines report to the user: the main window implements it, the update and the
// image-transfer engines call it. GUI thread only.
#pragma once

#include <wx/string.h>

class IProgress
{
public:
    // Position of the progress gauge, 0 to 100.
    virtual void SetProgress(int percent) = 0;
    // A progress or error message.
    virtual void ShowMessage(const wxString& text) = 0;
    virtual void SetStatus(const wxString& text) = 0;
    // The version of the OS that the program carries.
    virtual void SetOsVersionText(const wxString& text) = 0;
    // Allows or forbids starting an update.
    virtual void EnableUpdate(bool enable) = 0;
    // The detailed version summary of the connected instrument.
    virtual void SetDetails(const wxString& text) = 0;

    virtual ~IProgress() = default;
};
