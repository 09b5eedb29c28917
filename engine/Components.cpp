/*
 * Maps a component code to its name through a table indexed by the code, with a fallback for codes
 * outside it.
 */
#include "engine/Components.h"

#include <array>

const char* ComponentName(int code)
{
    static constexpr std::array<const char*, ComponentCount> Names{"OS",        "TP",     "Reserved1",
                                                                   "Reserved2", "Update", "Boot"};
    return code >= 0 && code < ComponentCount ? Names[static_cast<std::size_t>(code)] : "Unknown";
}
