/*
 * Loads a whole file as raw bytes through a C stream, and cuts text into line views that point
 * into the caller's buffer, which must outlive them.
 */
#include "external/drivertools/include/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace DriverTools
{

std::optional<std::string> CTextFileReader::Read(const std::filesystem::path& path, int& systemError)
{
    // Cleared so that a failure which leaves errno untouched reports 0 instead of a stale value.
    errno = 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.string().c_str(), "rb"), std::fclose);
    if (!file)
    {
        systemError = errno;
        return std::nullopt;
    }
    std::string text;
    char block[4096];
    std::size_t length = 0;
    // fread gives 0 at both end of file and error; ferror below tells them apart.
    while ((length = std::fread(block, 1, sizeof block, file.get())) > 0)
    {
        text.append(block, length);
    }
    if (std::ferror(file.get()))
    {
        systemError = errno;
        return std::nullopt;
    }
    return text;
}

std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty())
    {
        // find gives npos on the last, unterminated line; min turns that into the text's size.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r'))
        {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        // For "a\r\nb" this yields "a" then "b"; "a\n" gives one line, and empty text gives none.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

} // namespace DriverTools
