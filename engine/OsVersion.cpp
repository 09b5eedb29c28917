#include "engine/OsVersion.h"

#include <cstdio>
#include <cstdlib>

std::string FormatOsVersion(int version, int build)
{
    // Integer arithmetic instead of "%.2f": the toolkit sets the user's locale, which could turn
    // the decimal point into a comma.
    const std::div_t parts = std::div(version, 100);
    char number[32];
    std::snprintf(number, sizeof number, "v%d.%02d", parts.quot, std::abs(parts.rem));
    std::string text = number;
    if (version % 2 != 0)
    {
        text += ", build " + std::to_string(build);
    }
    return text;
}
