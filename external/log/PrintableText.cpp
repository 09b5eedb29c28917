/*
 * Turns outside text into printable text one character at a time. ASCII bytes are checked
 * directly, longer sequences go through DecodeSequence, which accepts only well-formed UTF-8, and
 * each decoded code point is then checked against the hidden set. What fails becomes an escape
 * built by AppendEscape, and PrintableLines applies the same to each line while keeping the
 * newlines between them.
 */
#include "external/log/PrintableText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace Frelk::Log
{

namespace
{

bool IsContinuation(unsigned char byte)
{
    // A continuation byte has the bit pattern 10xxxxxx.
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence of more than one byte at text[at], and its code point;
// 0 when the bytes there are not one (a stray or truncated byte, an overlong form, a surrogate,
// a code point past U+10FFFF).
std::size_t DecodeSequence(std::string_view text, std::size_t at, std::uint32_t& codePoint)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t least = 0;
    // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, so the range begins at 0xC2;
    // leads past 0xF4 would give code points above U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        length = 2;
        least = 0x80;
        codePoint = lead & 0x1Fu;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        least = 0x800;
        codePoint = lead & 0x0Fu;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        least = 0x10000;
        codePoint = lead & 0x07u;
    }
    if (length == 0 || at + length > text.size())
    {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i)
    {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if (!IsContinuation(byte))
        {
            return 0;
        }
        // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80, so the length is
        // 2. E0 80 80 gives 0, which is below 0x800 and so an overlong form, so the result is 0.
        codePoint = (codePoint << 6) | (byte & 0x3Fu);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    return codePoint < least || surrogate || codePoint > 0x10FFFF ? 0 : length;
}

bool IsHiddenCodePoint(std::uint32_t codePoint)
{
    return (codePoint >= 0x80 && codePoint <= 0x9F) || codePoint == 0x2028 || codePoint == 0x2029;
}

void AppendEscape(std::string& out, const char* format, unsigned value)
{
    char escape[8];
    std::snprintf(escape, sizeof escape, format, value);
    out += escape;
}

} // namespace

std::string PrintableText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();)
    {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80)
        {
            if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
            {
                AppendEscape(out, "\\x%02x", byte);
            }
            else
            {
                out.push_back(static_cast<char>(byte));
            }
            ++at;
            continue;
        }
        std::uint32_t codePoint = 0;
        std::size_t length = DecodeSequence(text, at, codePoint);
        if (length == 0)
        {
            // Only the lead byte is escaped, and the scan resumes at the next byte, so a valid
            // sequence right after a stray byte still stays.
            AppendEscape(out, "\\x%02x", byte);
            length = 1;
        }
        else if (IsHiddenCodePoint(codePoint))
        {
            AppendEscape(out, "\\u%04x", codePoint);
        }
        else
        {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

std::string PrintableLines(std::string_view text)
{
    std::string out;
    // The <= keeps a final newline: for "a\n" the second pass takes the empty piece after it and
    // adds no newline. A carriage return is not a line end here, so it becomes \x0d.
    for (std::size_t start = 0; start <= text.size();)
    {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        out += PrintableText(text.substr(start, end - start));
        if (end < text.size())
        {
            out.push_back('\n');
        }
        start = end + 1;
    }
    return out;
}

} // namespace Frelk::Log
