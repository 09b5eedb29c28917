#include "tests/program/LogFolder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ProgramTest
{

CLogFolder::CLogFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "frelk-log-XXXXXX").string();
    m_path = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

CLogFolder::~CLogFolder()
{
    std::filesystem::remove_all(m_path);
}

std::string CLogFolder::Text() const
{
    std::ostringstream text;
    text << std::ifstream(LogFile()).rdbuf();
    return text.str();
}

} // namespace ProgramTest
