// Reading a whole text file, behind an interface so that tests can see which files are opened,
// and splitting text into lines.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DriverTools
{

class ITextFileReader
{
public:
    // The file's bytes, or nothing with systemError set to the errno value of the failure.
    virtual std::optional<std::string> Read(const std::filesystem::path& path, int& systemError) = 0;

    virtual ~ITextFileReader() = default;
};

class CTextFileReader final : public ITextFileReader
{
public:
    std::optional<std::string> Read(const std::filesystem::path& path, int& systemError) override;
};

// The lines of text without their "\n" or "\r\n" ends; a last line without an end counts too.
std::vector<std::string_view> SplitLines(std::string_view text);

} // namespace DriverTools
