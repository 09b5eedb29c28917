#include "engine/OsVersion.h"

#include <cstdio>

std::string FormatOsVersion(int version, int build)
{
    char number[32];
    std::snprintf(number, sizeof number, "v%.2f", version / 100.0);
    std::string text = number;
    if (version % 2 != 0)
    {
        text += ", build " + std::to_string(build);
    }
    return text;
}
