/*
 * On Windows, gives std::cout and std::cerr a new buffer when they are consoles. The buffer
 * collects UTF-8 bytes, turns each complete prefix into UTF-16 and writes it with WriteConsoleW.
 * The bytes of a character split across two writes stay in m_pending until the rest of it arrives.
 */
#include "app/platform/windows/ConsoleText.h"

#include "external/win32/Win32Text.h"

#include <iostream>
#include <utility>
#include <windows.h>

namespace
{

// How many bytes at the end of the text begin a character that is not complete yet.
std::size_t IncompleteTail(std::string_view text)
{
    // A UTF-8 character has at most four bytes, so an unfinished lead byte is among the last
    // three. Example: for text ending E2 82, back 1 finds 0x82, a continuation byte; back 2 finds
    // 0xE2, whose length 3 is more than 2, so 2 bytes wait.
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, text.size()); ++back)
    {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80)
        {
            continue;
        }
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        // An ASCII byte, or a lead byte whose whole character fits in the tail, means nothing is
        // left pending.
        return length > back ? back : 0;
    }
    return 0;
}

bool WriteConsoleText(HANDLE console, std::wstring_view text)
{
    while (!text.empty())
    {
        DWORD written = 0;
        // WriteConsoleW may write fewer characters than asked, so the loop writes the rest again.
        // A write of zero counts as failure, so the loop cannot spin without progress.
        if (!WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
            written == 0)
        {
            return false;
        }
        text.remove_prefix(written);
    }
    return true;
}

bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void WriteWideWhenConsole(std::ostream& stream, DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    if (!IsConsole(handle))
    {
        return;
    }
    // Lives as long as the process, like the stream it serves.
    auto* buffer =
        new CConsoleTextBuffer([handle](std::wstring_view text) { return WriteConsoleText(handle, text); });
    // Only the buffer is replaced, so the stream keeps its state and formatting. A redirected
    // handle keeps the default buffer and its UTF-8 bytes.
    stream.rdbuf(buffer);
}

} // namespace

CConsoleTextBuffer::CConsoleTextBuffer(CSink sink) : m_sink(std::move(sink)) {}

CConsoleTextBuffer::int_type CConsoleTextBuffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
    {
        // A request to flush with eof has nothing to add; not_eof reports it as done.
        return traits_type::not_eof(c);
    }
    m_pending.push_back(traits_type::to_char_type(c));
    return WriteWholeCharacters() ? c : traits_type::eof();
}

std::streamsize CConsoleTextBuffer::xsputn(const char* text, std::streamsize count)
{
    m_pending.append(text, static_cast<std::size_t>(count));
    // A failed sink reports that no characters were written, which the stream turns into badbit.
    return WriteWholeCharacters() ? count : 0;
}

// A malformed sequence becomes U+FFFD, as everywhere the program turns UTF-8 into UTF-16.
bool CConsoleTextBuffer::WriteWholeCharacters()
{
    const std::size_t whole = m_pending.size() - IncompleteTail(m_pending);
    if (whole == 0)
    {
        return true;
    }
    const std::wstring wide = Frelk::Win32::ToWide(std::string_view(m_pending).substr(0, whole));
    // The converted bytes are removed before the sink runs, so a failed write is not tried again
    // along with the next piece.
    m_pending.erase(0, whole);
    return m_sink(wide);
}

void WriteWideTextToConsoles()
{
    WriteWideWhenConsole(std::cout, STD_OUTPUT_HANDLE);
    WriteWideWhenConsole(std::cerr, STD_ERROR_HANDLE);
}
