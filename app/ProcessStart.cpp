#include "app/ProcessStart.h"

#include "app/Product.h"

#include <exception>
#include <new>
#include <stdexcept>

std::string UnhandledExceptionText()
{
    const std::string prefix = std::string(ProgramName) + ": ERROR: ";
    const std::string advice = ". Close other programs or raise the limits (ulimit -a) and start it again.";
    try
    {
        throw;
    }
    catch (const std::bad_alloc&)
    {
        return prefix + "Not enough memory" + advice;
    }
    catch (const std::exception& error)
    {
        return prefix + "The program cannot go on (" + error.what() + ")" + advice;
    }
    catch (...)
    {
        return prefix + "The program cannot go on" + advice;
    }
}
