/*
 * Runs the carried installer script with administrator rights and reports the outcome on the GUI
 * thread. RunDriverInstaller makes a private temporary directory and writes the script into it. It
 * starts the elevation command with /bin/sh and the script path, sending standard error to a file
 * in that directory. A CRun then owns the directory and a thread that waits for the installer. The
 * end is posted to the GUI thread, where the wait status and captured errors become a failure text
 * or nothing. Finish drops the run, which removes the directory, before calling the stored done
 * callback.
 */
#include "external/drivertools/linux/PkexecInstallerRunner.h"

#include "external/drivertools/include/CarriedPackage.h"
#include "external/drivertools/linux/ChildProcess.h"
#include "external/drivertools/linux/PrivateDirectory.h"
#include "external/log/DiagnosticLog.h"
#include "external/texts/UdevGuide.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace DriverTools
{

namespace
{

std::filesystem::path TemporaryDirectory()
{
    std::error_code error;
    std::filesystem::path directory = std::filesystem::temp_directory_path(error);
    // Falls back to /tmp when the standard query fails.
    return error ? std::filesystem::path("/tmp") : directory;
}

// pkexec's own exit codes: the user dismissed the authentication dialog (126), or anything else
// kept it from running the command (127), which only its message on standard error tells apart.
constexpr int ElevationDismissed = 126;
// Exit status 127 is told apart from the installer's own exit codes only by pkexec's message.
constexpr int ElevationFailed = 127;

constexpr const char* Refused = "the request for administrator rights was cancelled or refused.";

std::string Failure(const std::string& reason)
{
    return Frelk::Log::WithLogHint("ERROR: The udev rule was not installed: " + reason +
                                   "\nTo install it by hand, follow " + Frelk::Texts::UdevGuide() +
                                   ", then reconnect the instrument.");
}

std::string StartFailure(const std::string& program, int systemError)
{
    // ENOENT from starting means nothing exists at that path, hence the hint to install pkexec.
    if (systemError == ENOENT)
    {
        return Failure(program + " is missing; install the package pkexec and start the program again.");
    }
    return Failure(program + " could not be started (" + std::strerror(systemError) + ").");
}

bool Says(const std::string& errors, std::initializer_list<const char*> phrases)
{
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](const char* phrase) { return errors.find(phrase) != std::string::npos; });
}

std::string FirstLine(const std::string& text)
{
    // Skips leading blanks and blank lines, then stops at the next line end; "\n  Not
    // authorized\nmore" gives "Not authorized". Blank text gives "".
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
    {
        return {};
    }
    // When there is no further line end, the count is npos - start and substr takes the rest of
    // the text.
    return text.substr(start, text.find_first_of("\r\n", start) - start);
}

// What kept pkexec from running the installer, from the message it wrote.
std::string ElevationFailure(const std::string& errors)
{
    // The checks run in order and the first phrase found decides the message.
    if (Says(errors, {"Error getting authority", "Error checking for authorization"}))
    {
        return "pkexec could not reach polkit, the system service that grants administrator rights (" +
               FirstLine(errors) +
               "). Make sure that polkit runs (the package polkitd on Debian and Ubuntu).";
    }
    if (Says(errors, {"No authentication agent found", "Error creating textual authentication agent",
                      "Error registering local authentication agent"}))
    {
        return "nothing could ask for the administrator password: no polkit authentication agent runs in "
               "this session, and there is no terminal to ask in. Start the program from a terminal or in "
               "a desktop session to be asked.";
    }
    // An empty message is taken as a refusal too.
    if (Says(errors, {"Not authorized", "Request dismissed"}) || FirstLine(errors).empty())
    {
        return Refused;
    }
    // The parentheses make a std::string first; adding a const char* directly to a const char*
    // would not compile.
    return Refused + (" pkexec said: " + FirstLine(errors));
}

std::optional<std::string> OutcomeOf(int status, const std::string& errors)
{
    // Only exit code 0 is success (nothing); death by signal and other exit codes fall through to
    // the generic installer failure.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    {
        return std::nullopt;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == ElevationDismissed)
    {
        return Failure(Refused);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == ElevationFailed)
    {
        return Failure(ElevationFailure(errors));
    }
    return Failure("the installer failed (" + DescribeWaitStatus(status) + ").");
}

// What pkexec and the installer wrote to standard error: into the log, and on to this program's
// standard error, where it went before it was caught.
std::string TakeErrors(IDiagnostics& diagnostics, const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    const std::string errors = text.str();
    std::istringstream lines(errors);
    // Blank lines are left out of the log, but standard error gets the text unchanged.
    for (std::string line; std::getline(lines, line);)
    {
        if (!line.empty())
        {
            Diagnose(diagnostics, "Driver installer wrote: %s\n", line.c_str());
        }
    }
    std::fputs(errors.c_str(), stderr);
    return errors;
}

} // namespace

// One run: the private directory with the script, the installer, and the thread that waits for
// it. Destroying it stops that thread (the installer goes on unwaited) and removes the directory.
class CPkexecInstallerRunner::CRun
{
public:
    // ended runs on the waiting thread, once, with the installer's wait status or nothing and the
    // errno value of a wait that failed; not after the run was destroyed.
    using Ended = std::function<void(std::optional<int> status, int systemError)>;

    // The directory is moved in, so it lives exactly as long as the run.
    CRun(CPrivateDirectory directory, pid_t installer)
        : m_directory(std::move(directory)), m_installer(installer)
    {
        // Without the pipe both ends stay -1, so the destructor writes and closes nothing.
        if (::pipe2(m_stop, O_CLOEXEC) != 0)
        {
            m_stop[0] = m_stop[1] = -1;
        }
    }

    ~CRun()
    {
        // The byte goes to the end the waiting thread watches, so it can return before the
        // installer ends and the join below need not wait for it.
        if (m_stop[1] >= 0)
        {
            const char byte = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_stop[1], &byte, 1);
        }
        // Joined before the ends are closed, so the thread never uses a closed descriptor.
        if (m_thread.joinable())
        {
            m_thread.join();
        }
        for (int end : m_stop)
        {
            if (end >= 0)
            {
                ::close(end);
            }
        }
    }

    CRun(const CRun&) = delete;
    CRun& operator=(const CRun&) = delete;

    void Watch(Ended ended)
    {
        m_thread = std::thread(
            [this, ended = std::move(ended)]
            {
                int systemError = 0;
                const std::optional<int> status = WaitForChild(m_installer, m_stop[0], systemError);
                // Nothing with EINTR means the stop byte ended the wait, so ended is not called
                // for a run being destroyed.
                if (status || systemError != EINTR)
                {
                    ended(status, systemError);
                }
            });
    }

private:
    CPrivateDirectory m_directory;
    const pid_t m_installer;
    int m_stop[2];
    std::thread m_thread; // last: its function uses everything above
};

CPkexecInstallerRunner::CPkexecInstallerRunner(IDiagnostics& diagnostics,
                                               std::vector<std::string> elevationCommand, std::string script,
                                               PostFunction postToGuiThread)
    : m_diagnostics(diagnostics), m_elevationCommand(std::move(elevationCommand)),
      m_script(std::move(script)), m_postToGuiThread(std::move(postToGuiThread))
{
}

// A run still in progress stops here: its directory goes, its installer is left to itself, and
// nobody is told.
CPkexecInstallerRunner::~CPkexecInstallerRunner()
{
    // Only a diagnostic; destroying m_run does the stopping and removing.
    if (m_run)
    {
        Diagnose(m_diagnostics, "Driver installer left running: the program ends\n");
    }
}

void CPkexecInstallerRunner::RunDriverInstaller(std::string_view version, Done done)
{
    // Stored first, so each early failure below reaches it through Finish.
    m_done = std::move(done);
    int systemError = 0;
    auto directory = CPrivateDirectory::Create(TemporaryDirectory(), "frelk-driver-", systemError);
    if (!directory)
    {
        Diagnose(m_diagnostics, "Unable to create a private temporary directory. Error %d\n", systemError);
        Finish(Failure(std::string("no private temporary directory could be made (") +
                       std::strerror(systemError) + ")."));
        return;
    }
    // A write failure goes straight to Finish; the directory made above is released when the local
    // optional goes out of scope on return.
    const auto script = directory->WriteFile(InstallerName(version) + ".sh", m_script, systemError);
    if (!script)
    {
        Diagnose(m_diagnostics, "Unable to write the driver installer. Error %d\n", systemError);
        Finish(Failure(std::string("the installer could not be written to a temporary directory (") +
                       std::strerror(systemError) + ")."));
        return;
    }
    // With an elevation command of one program, that program is run with "/bin/sh" and the
    // script's path as its arguments.
    std::vector<std::string> command = m_elevationCommand;
    command.push_back("/bin/sh");
    command.push_back(script->string());
    // Inside the private directory, so the captured errors are removed with it.
    const std::filesystem::path errorFile = directory->Path() / "errors";
    const std::optional<pid_t> installer = StartChild(command, systemError, errorFile.string());
    if (!installer)
    {
        Diagnose(m_diagnostics, "Unable to run the driver installer with %s. Error %d\n",
                 command.front().c_str(), systemError);
        Finish(StartFailure(command.front(), systemError));
        return;
    }
    // The runner owns the run; the callback below holds only a weak pointer, so it never keeps the
    // run alive.
    m_run = std::make_shared<CRun>(std::move(*directory), *installer);
    const std::weak_ptr<CRun> run = m_run;
    m_run->Watch(
        [this, run, program = command.front(), errorFile](std::optional<int> status, int waitError)
        {
            // The waiting thread only posts; the state of the runner is touched on the GUI thread
            // alone.
            m_postToGuiThread(
                [this, run, program, errorFile, status, waitError]
                {
                    // A run already destroyed, by Finish or with the runner, gives null here and
                    // the outcome is dropped before this is used.
                    if (run.lock() == nullptr)
                    {
                        return;
                    }
                    // No status means waiting itself failed; its errno value is reported like a
                    // failed start.
                    if (!status)
                    {
                        Diagnose(m_diagnostics, "Unable to wait for the driver installer. Error %d\n",
                                 waitError);
                        Finish(StartFailure(program, waitError));
                        return;
                    }
                    // Read before Finish, because Finish removes the directory that holds the
                    // file.
                    const std::string errors = TakeErrors(m_diagnostics, errorFile);
                    Diagnose(m_diagnostics, "Driver installer ended with %s\n",
                             DescribeWaitStatus(*status).c_str());
                    Finish(OutcomeOf(*status, errors));
                });
        });
}

// The directory goes before the outcome is told.
void CPkexecInstallerRunner::Finish(std::optional<std::string> failure)
{
    // Destroying the run joins its thread and removes the directory, so both are done before done
    // runs.
    m_run.reset();
    // m_done is emptied before the call, so a callback that starts a new run can store its own
    // done without it being cleared afterwards.
    Done done = std::exchange(m_done, nullptr);
    done(std::move(failure));
}

} // namespace DriverTools
