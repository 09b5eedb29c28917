// What the display shows of a program under test, read from the X server.
#pragma once

#include <sys/types.h>

typedef struct _XDisplay Display;

namespace ProgramTest
{

class CShownDialogs
{
public:
    explicit CShownDialogs(const char* displayName);
    ~CShownDialogs();
    CShownDialogs(const CShownDialogs&) = delete;
    CShownDialogs& operator=(const CShownDialogs&) = delete;

    // A mapped top-level window of the process that is transient for another one: a dialog over
    // its main window.
    bool HasDialogOf(pid_t process);

private:
    Display* m_display;
};

} // namespace ProgramTest
