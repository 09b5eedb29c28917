#include "app/ProcessStart.h"

#include "app/platform/windows/ConsoleText.h"

#include <cstdio>
#include <io.h>
#include <windows.h>

namespace
{

bool HasStandardHandle(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// The stream and the standard handle both on the file.
void OpenOn(DWORD which, const char* file, const char* mode, std::FILE* stream)
{
    [[maybe_unused]] std::FILE* reopened = std::freopen(file, mode, stream);
    SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

void OpenOnNulWhenMissing(DWORD which, const char* mode, std::FILE* stream)
{
    if (!HasStandardHandle(which))
    {
        OpenOn(which, "NUL", mode, stream);
    }
}

} // namespace

// The window's program (.exe) is a GUI program: started from a console it has no standard handles
// of its own, and writes to that console instead (cmd does not wait for it: its console twin,
// the .com, is the one for the console). Started without one (from Explorer, or with handles
// closed) its streams are opened on NUL: they read as ended and swallow the text, as on Linux;
// no output is missing then, as a GUI program usually has none. Text to a console goes as UTF-16,
// whatever the console's code page.
bool OpenClosedStandardStreams()
{
    if (!HasStandardHandle(STD_OUTPUT_HANDLE) && AttachConsole(ATTACH_PARENT_PROCESS))
    {
        OpenOn(STD_INPUT_HANDLE, "CONIN$", "r", stdin);
        OpenOn(STD_OUTPUT_HANDLE, "CONOUT$", "w", stdout);
        OpenOn(STD_ERROR_HANDLE, "CONOUT$", "w", stderr);
    }
    OpenOnNulWhenMissing(STD_INPUT_HANDLE, "r", stdin);
    OpenOnNulWhenMissing(STD_OUTPUT_HANDLE, "w", stdout);
    OpenOnNulWhenMissing(STD_ERROR_HANDLE, "w", stderr);
    WriteWideTextToConsoles();
    return false;
}

// Windows has no SIGPIPE nor SIGXFSZ: a write that cannot be done fails by itself.
void IgnoreWriteSignals() {}

// The libraries linked here report their failures to the program.
void RouteLibraryFailures() {}

// Windows sets no per-process limits on descriptors or address space that a program could raise;
// a 64-bit process has the address space it needs.
std::optional<std::string> EnsureResources()
{
    return std::nullopt;
}
