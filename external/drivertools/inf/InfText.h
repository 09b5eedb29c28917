// The text of an INF file as SetupAPI presents it: named sections of lines, each line an optional
// key and the text of its value fields. Comments (";" outside quotes) are no part of any line, a
// "\" at a line's end continues it on the next, and lines before the first section belong to none.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DriverTools
{

struct CInfLine
{
    // Empty for a line without "key =".
    std::string Key;
    // The value fields without quotes, joined by commas ("09/03/2024,4.08.0.0").
    std::string Text;
};

struct CInfSection
{
    std::string Name;
    std::vector<CInfLine> Lines;
};

class CInfText
{
public:
    static CInfText Parse(std::string_view text);

    const std::vector<CInfSection>& Sections() const { return m_sections; }

    // The text of the first line with this key in the [Version] section; SetupAPI compares section
    // names and keys without regard to case.
    std::optional<std::string> VersionValue(std::string_view key) const;

    // Windows keeps the name an INF was installed under in a record beside it. Plain INF files say
    // it in a comment line "; OriginalName = name" instead; the first such line counts.
    const std::optional<std::string>& OriginalName() const { return m_originalName; }

private:
    void AddLine(std::string_view line);

    std::vector<CInfSection> m_sections;
    std::optional<std::string> m_originalName;
};

} // namespace DriverTools
