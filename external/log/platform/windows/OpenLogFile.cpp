#include "external/log/platform/OpenLogFile.h"

namespace Frelk::Log
{

// "N": not inherited; the wide name keeps any user name in the path intact.
std::FILE* OpenLogFile(const std::filesystem::path& path)
{
    return _wfopen(path.c_str(), L"wN");
}

} // namespace Frelk::Log
