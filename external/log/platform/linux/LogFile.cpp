#include "external/log/platform/LogFile.h"

namespace Frelk::Log
{

// "e": close on exec.
std::FILE* OpenLogFileForWriting(const std::filesystem::path& path)
{
    return std::fopen(path.c_str(), "we");
}

} // namespace Frelk::Log
