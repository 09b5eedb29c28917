/*
 * Parses the month/day/year dates of driver packages and formats them day first for diagnostics.
 * ReadMonthDayYear chains ReadNumber and ReadSeparator over a shrinking view, each step running
 * only if the one before succeeded; ParseDriverDate adds a diagnostic when that fails.
 */
#include "external/drivertools/include/DriverDate.h"

#include <algorithm>
#include <cstdio>

namespace DriverTools
{

namespace
{

// Reads one to maxDigits decimal digits, as the numeric fields of "%m/%d/%Y" do.
std::optional<int> ReadNumber(std::string_view& text, std::size_t maxDigits)
{
    std::size_t length = 0;
    int value = 0;
    // Stops at the first non-digit, the end of text or maxDigits: for "123/4/2024" with maxDigits
    // 2 it reads 12 and leaves "3/4/2024", which then fails the separator check.
    while (length < std::min(maxDigits, text.size()) && text[length] >= '0' && text[length] <= '9')
    {
        value = value * 10 + (text[length] - '0');
        ++length;
    }
    text.remove_prefix(length);
    return length > 0 ? std::optional<int>(value) : std::nullopt;
}

bool ReadSeparator(std::string_view& text)
{
    if (!text.starts_with('/'))
    {
        return false;
    }
    text.remove_prefix(1);
    return true;
}

std::optional<CDriverDate> ReadMonthDayYear(std::string_view text)
{
    // On an all-blank text find_first_not_of gives npos, which min turns into the whole size,
    // leaving the view empty.
    text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
    const auto month = ReadNumber(text, 2);
    const auto day = month && ReadSeparator(text) ? ReadNumber(text, 2) : std::nullopt;
    const auto year = day && ReadSeparator(text) ? ReadNumber(text, 4) : std::nullopt;
    if (!year)
    {
        return std::nullopt;
    }
    // Only real calendar days: 02/30 and month 13 are no dates.
    const CDriverDate date{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                           std::chrono::day{static_cast<unsigned>(*day)}};
    return date.ok() ? std::optional<CDriverDate>(date) : std::nullopt;
}

} // namespace

std::optional<CDriverDate> ParseDriverDate(std::string_view text, IDiagnostics& diagnostics)
{
    const auto date = ReadMonthDayYear(text);
    if (!date)
    {
        // %.*s with the view's size prints it without needing a terminator.
        Diagnose(diagnostics, "Unable to format wstring %.*s to date time\n", static_cast<int>(text.size()),
                 text.data());
    }
    return date;
}

std::string FormatDriverDate(CDriverDate date)
{
    char text[32];
    // 09/03/2024 prints as 03-09-2024.
    std::snprintf(text, sizeof text, "%02u-%02u-%04d", static_cast<unsigned>(date.day()),
                  static_cast<unsigned>(date.month()), static_cast<int>(date.year()));
    return text;
}

} // namespace DriverTools
