#include "external/log/platform/OpenLogFile.h"

namespace Frelk::Log
{

// "e": close on exec.
std::FILE* OpenLogFile(const std::filesystem::path& path)
{
    return std::fopen(path.c_str(), "we");
}

} // namespace Frelk::Log
