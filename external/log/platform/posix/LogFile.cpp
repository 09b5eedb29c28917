#include "external/log/platform/LogFile.h"

#include "external/log/DiagnosticLog.h"

#include <cstdlib>

namespace Frelk::Log
{

// "e": close on exec.
std::FILE* OpenLogFile(const std::filesystem::path& path)
{
    return std::fopen(path.c_str(), "we");
}

std::filesystem::path DefaultLogDirectory()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    // XDG ignores a relative path here.
    if (state != nullptr && state[0] == '/')
    {
        return std::filesystem::path(state) / LogFolderName;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
    {
        return std::filesystem::path(home) / ".local" / "state" / LogFolderName;
    }
    return {};
}

std::string_view DefaultLogLocation()
{
    return "$XDG_STATE_HOME/frelk-os-update/frelk-os-update.log\n(by default under ~/.local/state)";
}

} // namespace Frelk::Log
