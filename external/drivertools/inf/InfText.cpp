/*
 * Parses INF text into sections of key/value lines. Parse splits the text into raw lines and
 * checks each for the OriginalName comment until one is found. It strips comments, joins lines
 * continued with a trailing backslash, and hands each finished logical line to AddLine. AddLine
 * opens a section on "[" and otherwise adds the line to the last section. The helpers treat double
 * quotes as shields, so ";", "," and "=" inside quotes are plain text.
 */
#include "external/drivertools/inf/InfText.h"

#include "external/drivertools/include/TextFile.h"

#include <algorithm>
#include <cctype>

namespace DriverTools
{

namespace
{

// The unsigned char cast keeps std::isspace defined for bytes above 127.
std::string_view Trim(std::string_view text)
{
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front()))
    {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back()))
    {
        text.remove_suffix(1);
    }
    return text;
}

// The four-iterator std::equal returns false for different lengths instead of reading past the
// shorter view.
bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) {
                          return std::tolower(static_cast<unsigned char>(x)) ==
                                 std::tolower(static_cast<unsigned char>(y));
                      });
}

// Position of the first c outside double quotes, or npos.
std::size_t FindUnquoted(std::string_view text, char c)
{
    // A doubled quote toggles twice and leaves the state unchanged: in "a""b",c the comma at index
    // 7 is found.
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '"')
        {
            quoted = !quoted;
        }
        else if (text[i] == c && !quoted)
        {
            return i;
        }
    }
    return std::string_view::npos;
}

// A field without its surrounding blanks and quotes; "" inside quotes stands for one quote.
std::string Unquote(std::string_view field)
{
    // Lone quotes are dropped and a doubled one becomes a single quote, whether or not it is
    // inside quotes: "4.08" gives 4.08 and a""b gives a"b.
    field = Trim(field);
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i)
    {
        if (field[i] != '"')
        {
            text += field[i];
        }
        else if (i + 1 < field.size() && field[i + 1] == '"')
        {
            text += '"';
            ++i;
        }
    }
    return text;
}

std::string JoinedFields(std::string_view value)
{
    std::string text;
    for (;;)
    {
        const std::size_t comma = FindUnquoted(value, ',');
        text += Unquote(value.substr(0, comma));
        if (comma == std::string_view::npos)
        {
            return text;
        }
        text += ',';
        value.remove_prefix(comma + 1);
    }
}

// Blanks are allowed around ";", the key and "=", but the key is case-sensitive: "  ;OriginalName=
// foo.inf " gives "foo.inf".
std::optional<std::string> OriginalNameComment(std::string_view line)
{
    constexpr std::string_view key = "OriginalName";
    line = Trim(line);
    if (!line.starts_with(';'))
    {
        return std::nullopt;
    }
    line = Trim(line.substr(1));
    if (!line.starts_with(key))
    {
        return std::nullopt;
    }
    line = Trim(line.substr(key.size()));
    if (!line.starts_with('='))
    {
        return std::nullopt;
    }
    return std::string(Trim(line.substr(1)));
}

} // namespace

CInfText CInfText::Parse(std::string_view text)
{
    CInfText inf;
    std::string pending;
    for (const std::string_view rawLine : SplitLines(text))
    {
        // Runs on the raw line, before comments are stripped, and only until the first match;
        // later OriginalName comments are ignored.
        if (!inf.m_originalName)
        {
            inf.m_originalName = OriginalNameComment(rawLine);
        }
        pending += Trim(rawLine.substr(0, FindUnquoted(rawLine, ';')));
        // The backslash is dropped and the next trimmed line is appended with no separator: "a,\"
        // followed by "b" gives "a,b".
        if (pending.ends_with('\\'))
        {
            pending.pop_back();
            continue;
        }
        inf.AddLine(Trim(pending));
        pending.clear();
    }
    // Flushes a continuation left open on the last line; an empty remainder is ignored by AddLine.
    inf.AddLine(Trim(pending));
    return inf;
}

void CInfText::AddLine(std::string_view line)
{
    if (line.empty())
    {
        return;
    }
    if (line.starts_with('['))
    {
        line.remove_prefix(1);
        // The name runs to the first "]", or to the line's end without one; "[ Version ] x" gives
        // "Version".
        m_sections.push_back({std::string(Trim(line.substr(0, line.find(']')))), {}});
        return;
    }
    // Lines before the first section belong to none and are dropped.
    if (m_sections.empty())
    {
        return;
    }
    // An "=" inside quotes does not split key from value.
    const std::size_t equals = FindUnquoted(line, '=');
    if (equals == std::string_view::npos)
    {
        m_sections.back().Lines.push_back({"", JoinedFields(line)});
        return;
    }
    m_sections.back().Lines.push_back(
        {Unquote(line.substr(0, equals)), JoinedFields(line.substr(equals + 1))});
}

std::optional<std::string> CInfText::VersionValue(std::string_view key) const
{
    for (const CInfSection& section : m_sections)
    {
        // Several [Version] sections are searched in file order, and the first line with the key
        // wins.
        if (!EqualIgnoringCase(section.Name, "Version"))
        {
            continue;
        }
        const auto line = std::find_if(section.Lines.begin(), section.Lines.end(),
                                       [key](const CInfLine& l) { return EqualIgnoringCase(l.Key, key); });
        if (line != section.Lines.end())
        {
            return line->Text;
        }
    }
    return std::nullopt;
}

} // namespace DriverTools
