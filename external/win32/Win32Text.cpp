/*
 * Converts between UTF-8 and UTF-16, splits null-separated multi-strings and fetches the system's
 * message text for an error number.
 */
#include "external/win32/Win32Text.h"

#include <algorithm>
#include <windows.h>

namespace Frelk::Win32
{

std::wstring ToWide(std::string_view text)
{
    // Returns early because a zero length makes the conversion call fail rather than return zero.
    if (text.empty())
    {
        return {};
    }
    const int size = static_cast<int>(text.size());
    // The first call only measures; with an explicit size no terminator is counted or written, so
    // the string holds exactly the converted characters.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string ToUtf8(std::wstring_view text)
{
    if (text.empty())
    {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

std::vector<std::wstring> SplitMultiString(std::wstring_view text)
{
    std::vector<std::wstring> strings;
    std::size_t start = 0;
    // Stops at the end of the view or at an empty string, the double null ending a multi-string:
    // L"a\0bc\0\0" gives "a" and "bc".
    while (start < text.size() && text[start] != L'\0')
    {
        // std::min covers a last string with no terminator, where find returns npos.
        const std::size_t end = std::min(text.find(L'\0', start), text.size());
        strings.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return strings;
}

std::string SystemMessage(unsigned long error)
{
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // When the system has no text, buffer stays null and the result is empty.
    std::wstring message(buffer != nullptr ? buffer : L"", buffer != nullptr ? length : 0);
    LocalFree(buffer);
    // Strips the line break and trailing spaces that system texts end with.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    {
        message.pop_back();
    }
    return ToUtf8(message);
}

} // namespace Frelk::Win32
