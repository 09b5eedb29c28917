// Wraps text into lines no wider than a width, as the window's status line shows it: at spaces,
// and a word wider than the line (a log path under a long user name) at its last path separator
// that fits, or else at the last character that fits, so that no text is ever cut off. Pure logic,
// any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// measure gives the width of a piece of UTF-8 text in the same unit as width. Line breaks in the
// text stay; characters are never split.
std::string WrapToWidth(std::string_view text, int width,
                        const std::function<int(std::string_view)>& measure);
