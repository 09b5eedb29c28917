/*
 * Runs a program as a child process with its standard input, output and error on pipes, then
 * collects what it writes and waits for its exit status. The constructor makes three close-on-exec
 * pipes, puts the child's ends on descriptors 0, 1 and 2, and keeps only the parent's ends.
 * ReadSome polls both read ends and appends what arrives to the output and error strings, closing
 * a stream at its end. ReadUntil, ReadErrorsUntil and Wait loop over ReadSome until a deadline,
 * and Wait then reaps the child and clears the pid, so the destructor only kills a child that was
 * never waited for.
 */
#include "tests/program/ProgramProcess.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ProgramTest
{

namespace
{

// The environment without a display, so that nothing can reach for one, and with the given
// variables instead of the test's own of that name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& added)
{
    // The name keeps its '=', so an added "PATH=..." replaces the entry "PATH=/bin" but not
    // "PATHX=1"; DISPLAY and WAYLAND_DISPLAY are dropped even when nothing replaces them.
    auto isReplaced = [&added](const std::string& variable)
    {
        const std::string name = variable.substr(0, variable.find('=') + 1);
        if (name == "DISPLAY=" || name == "WAYLAND_DISPLAY=")
        {
            return true;
        }
        return std::any_of(added.begin(), added.end(),
                           [&name](const std::string& a) { return a.starts_with(name); });
    };
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        if (!isReplaced(*entry))
        {
            variables.push_back(*entry);
        }
    }
    // The added entries go last, after the inherited ones with the same names have been removed.
    variables.insert(variables.end(), added.begin(), added.end());
    return variables;
}

// The pointers point into the strings' own buffers, so the strings must outlive every use; the
// final null ends the list, as posix_spawn requires.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& text : strings)
    {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

void MakePipe(int ends[2])
{
    // O_CLOEXEC keeps the child from inheriting any pipe end; the dup2 actions give it only its
    // copies on 0, 1 and 2, which do not carry the flag.
    if (pipe2(ends, O_CLOEXEC) != 0)
    {
        throw std::runtime_error("pipe");
    }
}

} // namespace

CProgramProcess::CProgramProcess(const std::string& program, const std::vector<std::string>& args,
                                 const std::vector<std::string>& environment)
{
    int input[2], output[2], errors[2];
    MakePipe(input);
    MakePipe(output);
    MakePipe(errors);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> variables = ChildEnvironment(environment);
    // The vectors from Pointers are temporaries that live until the end of this full expression,
    // so their data stays valid for the whole call.
    const int failed = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, Pointers(argv).data(),
                                   Pointers(variables).data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends, so reads see end of file once the child and anything it
    // started close theirs, and closing m_input gives the child end of file.
    close(input[0]);
    close(output[1]);
    close(errors[1]);
    m_input = input[1];
    m_stdout = output[0];
    m_stderr = errors[0];
    if (failed != 0)
    {
        m_pid = -1;
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(failed));
    }
    // A program that ends without reading its input must not kill the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
}

CProgramProcess::~CProgramProcess()
{
    if (m_pid > 0)
    {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    for (int fd : {m_input, m_stdout, m_stderr})
    {
        if (fd >= 0)
        {
            close(fd);
        }
    }
}

void CProgramProcess::Write(const std::string& text)
{
    // A single write whose result is ignored; with SIGPIPE ignored, a child that stopped reading
    // makes it fail instead of ending the test.
    [[maybe_unused]] const ssize_t written = write(m_input, text.data(), text.size());
}

void CProgramProcess::CloseInput()
{
    if (m_input >= 0)
    {
        close(m_input);
        m_input = -1;
    }
}

void CProgramProcess::Signal(int signal)
{
    kill(m_pid, signal);
}

bool CProgramProcess::ReadSome(std::chrono::milliseconds limit)
{
    std::array<pollfd, 2> watched{{{m_stdout, POLLIN, 0}, {m_stderr, POLLIN, 0}}};
    if (m_stdout < 0 && m_stderr < 0)
    {
        return false;
    }
    // A timeout or a poll error still returns true, so callers go on until their own deadline;
    // descriptors closed to -1 are ignored by poll.
    if (poll(watched.data(), watched.size(), static_cast<int>(limit.count())) <= 0)
    {
        return true;
    }
    std::array<std::pair<int*, std::string*>, 2> streams{{{&m_stdout, &m_output}, {&m_stderr, &m_errors}}};
    for (std::size_t i = 0; i < streams.size(); ++i)
    {
        if (watched[i].revents == 0 || *streams[i].first < 0)
        {
            continue;
        }
        std::array<char, 4096> buffer{};
        const ssize_t count = read(*streams[i].first, buffer.data(), buffer.size());
        // End of file or a read error closes that stream; once both are -1, the next call returns
        // false.
        if (count <= 0)
        {
            close(*streams[i].first);
            *streams[i].first = -1;
            continue;
        }
        streams[i].second->append(buffer.data(), static_cast<std::size_t>(count));
    }
    return true;
}

bool CProgramProcess::ReadUntil(const std::string& text, std::chrono::milliseconds limit)
{
    return ReadUntilIn(m_output, text, limit);
}

bool CProgramProcess::ReadErrorsUntil(const std::string& text, std::chrono::milliseconds limit)
{
    return ReadUntilIn(m_errors, text, limit);
}

bool CProgramProcess::ReadUntilIn(const std::string& stream, const std::string& text,
                                  std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Text already read is checked before reading more, and checked once more after the deadline
    // or after both streams end.
    while (stream.find(text) == std::string::npos)
    {
        if (std::chrono::steady_clock::now() > deadline || !ReadSome(std::chrono::milliseconds(50)))
        {
            return stream.find(text) != std::string::npos;
        }
    }
    return true;
}

int CProgramProcess::Wait(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The loop runs until both output streams have ended, not until the process exits, so output
    // is never lost before waitpid.
    while (ReadSome(std::chrono::milliseconds(50)))
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            return -1;
        }
    }
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    m_endedBySignal = WIFSIGNALED(status);
    // A child killed by SIGTERM gives 128 + 15 = 143 with EndedBySignal true; a child that catches
    // SIGTERM and exits with 143 itself gives the same number with EndedBySignal false.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

CProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::string& input, std::chrono::milliseconds limit)
{
    // The environment is the test's own, without the display variables.
    CProgramProcess process(program, args);
    process.Write(input);
    process.CloseInput();
    const int exitCode = process.Wait(limit);
    return {exitCode, process.Output(), process.Errors()};
}

} // namespace ProgramTest
