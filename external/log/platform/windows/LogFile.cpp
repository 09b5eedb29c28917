#include "external/log/platform/LogFile.h"

namespace Frelk::Log
{

// Windows paths are wide; "N": not inherited by child processes.
std::FILE* OpenLogFileForWriting(const std::filesystem::path& path)
{
    return _wfopen(path.c_str(), L"wN");
}

} // namespace Frelk::Log
