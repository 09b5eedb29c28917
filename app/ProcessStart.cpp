/*
 * Builds the one-line error texts that end the program and writes them to standard error and the
 * log. Prefix and Advice frame every line. UnhandledExceptionText rethrows the current exception
 * to choose its line. OnTerminate, which EndUnhandledFailuresWithOneLine installs, passes that
 * line (or a general one when there is no exception) to EndProgramWithLine, which writes it and
 * exits with status 1 without unwinding.
 */
#include "app/ProcessStart.h"

#include "app/Product.h"
#include "external/log/DiagnosticLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

namespace
{

const std::string Advice = ". Close other programs or raise the limits (ulimit -a) and start it again.";

std::string Prefix()
{
    return std::string(ProgramName) + ": ERROR: ";
}

// A joinable thread destroyed, or an exception that left a thread or a function that may throw
// none: what threw is named when there was something.
[[noreturn]] void OnTerminate()
{
    EndProgramWithLine(std::current_exception() ? UnhandledExceptionText()
                                                : Prefix() + "The program cannot go on" + Advice);
}

} // namespace

std::string UnhandledExceptionText()
{
    try
    {
        // This rethrows the exception being handled, so there must be a current exception. The
        // catch order picks the most specific line: bad_alloc before its base std::exception, and
        // anything else gets the general text.
        throw;
    }
    catch (const std::bad_alloc&)
    {
        return Prefix() + "Not enough memory" + Advice;
    }
    catch (const std::exception& error)
    {
        return CannotGoOnText(error.what());
    }
    catch (...)
    {
        return Prefix() + "The program cannot go on" + Advice;
    }
}

std::string CannotGoOnText(const std::string& cause)
{
    return Prefix() + "The program cannot go on (" + cause + ")" + Advice;
}

std::string UnwrittenOutputText(const std::string& what, int error)
{
    return Prefix() + "The " + what + " could not be written to standard output (" + std::strerror(error) +
           ").";
}

void ReportEndingFailure(const std::string& line)
{
    Frelk::Log::LogShown(Frelk::Log::EShown::Notice, line);
    const std::string text = Frelk::Log::WithLogHint(line) + "\n";
    // fwrite with an explicit size writes the whole line, and the flush pushes out whatever stderr
    // still buffers.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void EndProgramWithLine(const std::string& line)
{
    // The line goes into the log before it goes to standard error. The returned hint follows the
    // line on a line of its own, and only when it is not empty.
    const std::string hint = Frelk::Log::ProgramLog().WriteLastLine(line);
    const std::string text = line + "\n" + (hint.empty() ? "" : hint + "\n");
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    // _Exit ends at once without atexit handlers or static destructors, so other threads and
    // half-built objects are left untouched.
    std::_Exit(1);
}

void EndUnhandledFailuresWithOneLine()
{
    // From here std::terminate calls OnTerminate instead of aborting, both for an uncaught
    // exception and for a joinable thread that is destroyed.
    std::set_terminate(OnTerminate);
    RouteLibraryFailures();
}
