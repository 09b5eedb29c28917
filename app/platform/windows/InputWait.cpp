#include "app/platform/InputWait.h"

#include <io.h>
#include <windows.h>

CInputWait::CInputWait(int fd) : m_input(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) {}

CInputWait::~CInputWait()
{
    if (m_readerThread != nullptr)
    {
        CloseHandle(m_readerThread);
    }
}

// isatty also says yes for NUL; only a console has a console mode.
bool CInputWait::IsTerminal() const
{
    DWORD mode = 0;
    return GetConsoleMode(m_input, &mode) != 0;
}

// Runs on the reader thread.
CInputWait::EResult CInputWait::Read(char* buffer, std::size_t size, std::size_t& count)
{
    count = 0;
    if (m_readerThread == nullptr &&
        !DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &m_readerThread, 0,
                         FALSE, DUPLICATE_SAME_ACCESS))
    {
        m_readerThread = nullptr;
        return EResult::Ended;
    }
    m_reading = true;
    if (m_stopped)
    {
        m_reading = false;
        return EResult::Stopped;
    }
    DWORD got = 0;
    const BOOL ok = ReadFile(m_input, buffer, static_cast<DWORD>(size), &got, nullptr);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    m_reading = false;
    if (m_stopped)
    {
        return EResult::Stopped;
    }
    if (!ok)
    {
        return error == ERROR_OPERATION_ABORTED ? EResult::More : EResult::Ended;
    }
    count = got;
    return got > 0 ? EResult::More : EResult::Ended;
}

// A read that has not begun yet sees m_stopped; one that has is cancelled, again until it ends.
void CInputWait::Stop()
{
    m_stopped = true;
    while (m_reading)
    {
        CancelSynchronousIo(m_readerThread);
        Sleep(1);
    }
}
