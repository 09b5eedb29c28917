/*
 * Splits text at its line breaks and wraps each piece at spaces, joining words while measure says
 * the joined line fits. A word too wide for a line is cut by FittingPart. All lines collect in one
 * vector and are joined with newlines at the end.
 */
#include "app/TextWrap.h"

#include <vector>

namespace
{

bool IsContinuationByte(char c)
{
    // UTF-8 continuation bytes have the form 10xxxxxx, so a cut is only made before a byte that is
    // not one.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The longest start of the word that fits, cut after a path separator when one fits, never inside
// a character; at least one character, so that a line too narrow for any still makes progress.
std::size_t FittingPart(std::string_view word, int width, const std::function<int(std::string_view)>& measure)
{
    std::size_t fits = 0;
    std::size_t afterSeparator = 0;
    for (std::size_t end = 1; end <= word.size(); ++end)
    {
        // An end that would split a multibyte character is skipped without being measured.
        if (end < word.size() && IsContinuationByte(word[end]))
        {
            continue;
        }
        if (measure(word.substr(0, end)) > width)
        {
            break;
        }
        fits = end;
        if (word[end - 1] == '\\' || word[end - 1] == '/')
        {
            afterSeparator = end;
        }
    }
    // When not even one character fits, the first whole character is taken (for a 3-byte
    // character, 3 bytes), so WrapLine always advances.
    if (fits == 0)
    {
        std::size_t end = 1;
        while (end < word.size() && IsContinuationByte(word[end]))
        {
            ++end;
        }
        return end;
    }
    // A separator cut is used only when the word does not fit whole. For example, if
    // "C:\Users\name" fits only up to "C:\Users\na", the cut comes after "C:\Users\".
    return afterSeparator > 0 && fits < word.size() ? afterSeparator : fits;
}

void WrapLine(std::string_view line, int width, const std::function<int(std::string_view)>& measure,
              std::vector<std::string>& lines)
{
    std::string current;
    // Using start <= size with start = end + 1 means a trailing space yields an empty last word,
    // and an empty line still produces one empty line.
    for (std::size_t start = 0; start <= line.size();)
    {
        const std::size_t end = std::min(line.find(' ', start), line.size());
        std::string_view word = line.substr(start, end - start);
        start = end + 1;
        const std::string joined = current.empty() ? std::string(word) : current + " " + std::string(word);
        if (measure(joined) <= width)
        {
            current = joined;
            continue;
        }
        if (!current.empty())
        {
            lines.push_back(current);
        }
        // The word alone is too wide, so the parts that fit go on lines of their own. The loop
        // stops when FittingPart returns the whole word, and the rest starts the next line.
        while (measure(word) > width)
        {
            const std::size_t part = FittingPart(word, width, measure);
            if (part >= word.size())
            {
                break;
            }
            lines.emplace_back(word.substr(0, part));
            word.remove_prefix(part);
        }
        current = std::string(word);
    }
    lines.push_back(current);
}

} // namespace

std::string WrapToWidth(std::string_view text, int width, const std::function<int(std::string_view)>& measure)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= text.size();)
    {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        WrapLine(text.substr(start, end - start), width, measure, lines);
        start = end + 1;
    }
    std::string wrapped;
    for (std::size_t index = 0; index < lines.size(); ++index)
    {
        wrapped += (index == 0 ? "" : "\n") + lines[index];
    }
    return wrapped;
}
