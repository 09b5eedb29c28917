// What the X server knows of a program's windows, for tests that look at the real program from
// outside. Kept apart from the tests: Xlib's macros clash with GoogleTest's names.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace ProgramTest
{

// The instance part of the WM_CLASS of the process's top-level window with this title; nothing
// while there is none (or the display cannot be opened).
std::optional<std::string> WindowClassInstance(const char* display, pid_t pid, const std::string& title);

} // namespace ProgramTest
