#include "external/drivertools/include/DriverDate.h"

#include <cstdio>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

namespace DriverTools
{

std::optional<CDriverDate> ParseDriverDate(std::string_view text, IDiagnostics& diagnostics)
{
    std::istringstream stream{std::string(text)};
    stream.imbue(std::locale::classic());
    std::tm fields{};
    stream >> std::get_time(&fields, "%m/%d/%Y");
    // The parser takes the day of month up to 31 in every month; 02/30 is no date.
    const CDriverDate date{std::chrono::year{fields.tm_year + 1900},
                           std::chrono::month{static_cast<unsigned>(fields.tm_mon + 1)},
                           std::chrono::day{static_cast<unsigned>(fields.tm_mday)}};
    if (stream.fail() || !date.ok())
    {
        Diagnose(diagnostics, "Unable to format wstring %.*s to date time\n", static_cast<int>(text.size()),
                 text.data());
        return std::nullopt;
    }
    return date;
}

std::string FormatDriverDate(CDriverDate date)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02u-%02u-%04d", static_cast<unsigned>(date.day()),
                  static_cast<unsigned>(date.month()), static_cast<int>(date.year()));
    return text;
}

} // namespace DriverTools
