/*
 * Gives tests a fake pkexec that records what it was given instead of elevating. The constructor
 * writes the chosen standard-error text and a shell program into the scratch tree. Each time the
 * program runs, it makes a record directory numbered by how many records already exist. Into it go
 * the arguments, the octal modes of the last argument and of its directory, and that file's text.
 * It then copies the errors file to standard error and exits with the chosen code. `Calls` reads
 * the records back in number order, through the same scratch directory, which must outlive the
 * object because only a reference is kept.
 */
#include "tests/drivertools/StandInElevation.h"

namespace DriverToolsTest
{

namespace
{

// Each NUL ends one part and any text after the last NUL is dropped, which fits `printf '%s\0'`
// ending every argument with a NUL: "/bin/sh\0/tmp/x\0" gives {"/bin/sh", "/tmp/x"}, and empty
// text gives no parts.
std::vector<std::string> SplitAtNul(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end = text.find('\0'); end != std::string::npos; end = text.find('\0', start))
    {
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// `stat` ends its output with a newline, so "700\n" becomes "700"; text with no newline is kept
// whole because `find` returns npos.
std::string TrimmedLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

} // namespace

CStandInElevation::CStandInElevation(const CScratchDirectory& scratch, int exitCode,
                                     const std::string& errors)
    : m_scratch(scratch)
{
    // The errors file is written even when the text is empty, so the program's `cat` always has a
    // file to copy.
    const std::string errorsFile = scratch.Write("stand-in/errors", errors).string();
    // Each call's record is named by the number of calls before it; the script is the last argument.
    const std::string record = (scratch.Path() / "elevation").string();
    // `ls | wc -l` gives 0 on the first call and 1 on the second, matching the numbers `Calls`
    // looks for. `for last; do :; done` leaves the final argument in `$last`, so extra leading
    // arguments do not move the script.
    m_program = scratch
                    .Write("stand-in/pkexec",
                           "#!/bin/sh\n"
                           "record='" +
                               record +
                               "'\n"
                               "mkdir -p \"$record\"\n"
                               "call=$(ls \"$record\" | wc -l)\n"
                               "mkdir \"$record/$call\"\n"
                               "for last; do :; done\n"
                               "printf '%s\\0' \"$@\" > \"$record/$call/arguments\"\n"
                               // A runner that does not wait has removed the script by the time it is read.
                               "sleep 0.2\n"
                               "stat -c %a \"$(dirname \"$last\")\" > \"$record/$call/directory-mode\"\n"
                               "stat -c %a \"$last\" > \"$record/$call/script-mode\"\n"
                               "cat \"$last\" > \"$record/$call/script\"\n"
                               "cat '" +
                               errorsFile +
                               "' >&2\n"
                               "exit " +
                               std::to_string(exitCode) + "\n",
                           std::filesystem::perms(0755))
                    .string();
}

std::vector<CElevationCall> CStandInElevation::Calls() const
{
    std::vector<CElevationCall> calls;
    // Stops at the first missing number, so it depends on the records being numbered 0, 1, 2 with
    // no gap.
    for (int call = 0; std::filesystem::exists(m_scratch.Path() / "elevation" / std::to_string(call)); ++call)
    {
        const std::filesystem::path record = std::filesystem::path("elevation") / std::to_string(call);
        calls.push_back({SplitAtNul(m_scratch.Read(record / "arguments")),
                         TrimmedLine(m_scratch.Read(record / "directory-mode")),
                         TrimmedLine(m_scratch.Read(record / "script-mode")),
                         m_scratch.Read(record / "script")});
    }
    return calls;
}

} // namespace DriverToolsTest
