// Driver package dates: calendar days written month/day/year, as in an INF file's DriverVer.
#pragma once

#include "external/drivertools/include/Diagnostics.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace DriverTools
{

using CDriverDate = std::chrono::year_month_day;

// The installed date when no copy of the package is installed: earlier than every real one.
inline constexpr CDriverDate NoInstalledDriverDate{std::chrono::year{1900}, std::chrono::January,
                                                   std::chrono::day{1}};

// Reads the "%m/%d/%Y" date at the start of text (09/03/2024 of "09/03/2024,4.08.0.0"). A text that
// does not start with a real calendar date gives nothing and a diagnostic.
std::optional<CDriverDate> ParseDriverDate(std::string_view text, IDiagnostics& diagnostics);

// "%d-%m-%Y", the form the diagnostics show.
std::string FormatDriverDate(CDriverDate date);

} // namespace DriverTools
