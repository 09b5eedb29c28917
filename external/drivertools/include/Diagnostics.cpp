/*
 * Formats printf-style diagnostic lines into a fixed buffer and sends lines for the diagnostic log
 * on to the program log.
 */
#include "external/drivertools/include/Diagnostics.h"

#include "external/log/DiagnosticLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace DriverTools
{

void Diagnose(IDiagnostics& diagnostics, const char* format, ...)
{
    char buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (length < 0)
    {
        return;
    }
    // vsnprintf returns the full length even when it cuts, so the view is capped at the at most
    // 1023 bytes written before the terminator.
    diagnostics.Write(std::string_view(buffer, std::min<std::size_t>(length, sizeof buffer - 1)));
}

void CLogDiagnostics::Write(std::string_view line)
{
    Frelk::Log::ProgramLog().Write(line);
}

} // namespace DriverTools
