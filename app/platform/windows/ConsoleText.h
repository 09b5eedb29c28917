// Text for a Windows console: the program's texts are UTF-8, which a console decodes with its own
// code page (850 or 437 and the like turn "José" into "JosÃ©"). A standard stream that is a
// console therefore writes through a buffer that hands whole characters to WriteConsoleW as
// UTF-16, which every console shows as they are; output to a pipe or a file stays UTF-8. Windows
// only.
#pragma once

#include <functional>
#include <streambuf>
#include <string>
#include <string_view>

class CConsoleTextBuffer final : public std::streambuf
{
public:
    // sink writes UTF-16 text; false when it could not.
    using CSink = std::function<bool(std::wstring_view text)>;

    explicit CConsoleTextBuffer(CSink sink);

protected:
    // Unbuffered: every piece goes out at once, but for the bytes of a character not yet complete,
    // which wait for the rest of it.
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

private:
    bool WriteWholeCharacters();

    CSink m_sink;
    std::string m_pending;
};

// Main thread, at start, after the standard handles are in place: std::cout and std::cerr write
// through such a buffer when they are consoles.
void WriteWideTextToConsoles();
