// The names and numbers that the program shows about itself.
#pragma once

#include "external/texts/ProductName.h"

#include <wx/string.h>

// Shown as "b245" in the window's corner.
inline constexpr int BuildNumber = 245;

// The executable's name and the program's own version (not the OS version it carries).
inline constexpr const char* ProgramName = "frelk-os-update";
inline constexpr const char* ProgramVersion = FRELK_PROGRAM_VERSION;

// The application name, which is also the main window's title.
inline wxString ApplicationTitle()
{
    return wxString::Format("%s OS Update", ProductName);
}
