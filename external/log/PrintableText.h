// Text from outside the program (a device's strings, a user's answer) made safe to show and to
// log: a control character could end a log line early and forge the next one, or steer the
// terminal that shows it. Such characters, and bytes that are not UTF-8, become visible escapes.
// Any thread.
#pragma once

#include <string>
#include <string_view>

namespace Frelk::Log
{

// C0 control characters (but the tab), DEL and bytes that are not part of valid UTF-8 become
// "\x1b"; C1 control characters and the line and paragraph separators become "\u0085",
// "\u2028"; everything else, tabs and backslashes included, stays as it is. Text that comes out
// of here comes out again unchanged.
std::string PrintableText(std::string_view text);

// The same for a text of several lines: the line ends between them stay.
std::string PrintableLines(std::string_view text);

} // namespace Frelk::Log
