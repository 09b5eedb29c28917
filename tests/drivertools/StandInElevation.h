// A stand-in for pkexec in a scratch directory: it records each call (arguments, the modes of the
// script and its directory, the script's text) instead of elevating anything, writes a chosen
// text to standard error and ends with a chosen exit code. It never runs the script.
#pragma once

#include "tests/drivertools/DriverToolsTestSupport.h"

#include <string>
#include <vector>

namespace DriverToolsTest
{

struct CElevationCall
{
    std::vector<std::string> Arguments;
    std::string DirectoryMode;
    std::string ScriptMode;
    std::string ScriptText;
};

class CStandInElevation
{
public:
    CStandInElevation(const CScratchDirectory& scratch, int exitCode, const std::string& errors = {});

    // The command line to give the runner in place of pkexec.
    std::vector<std::string> Command() const { return {m_program}; }

    std::vector<CElevationCall> Calls() const;

private:
    const CScratchDirectory& m_scratch;
    std::string m_program;
};

} // namespace DriverToolsTest
