// The real program as a child process: arguments, standard input through a pipe, standard output
// and error captured, signals, and its exit status. It runs without a display.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ProgramTest
{

class CProgramProcess
{
public:
    // environment: NAME=value entries added to (or replacing in) the test's own environment.
    CProgramProcess(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& environment = {});
    // Kills the program if it still runs.
    ~CProgramProcess();
    CProgramProcess(const CProgramProcess&) = delete;
    CProgramProcess& operator=(const CProgramProcess&) = delete;

    void Write(const std::string& text);
    void CloseInput();
    void Signal(int signal);
    pid_t Pid() const { return m_pid; }

    // Reads output until standard output contains text or the program has ended; true when found.
    bool ReadUntil(const std::string& text, std::chrono::milliseconds limit);
    // The same for standard error.
    bool ReadErrorsUntil(const std::string& text, std::chrono::milliseconds limit);
    // Reads output until the program ends; its exit status (128 + the signal when killed by one),
    // or -1 after killing it at the limit.
    int Wait(std::chrono::milliseconds limit);

    // After Wait: the program was ended by a signal rather than exiting by itself.
    bool EndedBySignal() const { return m_endedBySignal; }
    const std::string& Output() const { return m_output; }
    const std::string& Errors() const { return m_errors; }

private:
    // Reads what is there within the time; false once both outputs have ended.
    bool ReadSome(std::chrono::milliseconds limit);
    bool ReadUntilIn(const std::string& stream, const std::string& text, std::chrono::milliseconds limit);

    pid_t m_pid = -1;
    int m_input = -1;
    int m_stdout = -1;
    int m_stderr = -1;
    std::string m_output;
    std::string m_errors;
    bool m_endedBySignal = false;
};

struct CProgramRun
{
    int ExitCode = -1;
    std::string Output;
    std::string Errors;
};

// Runs the program to its end with the given standard input (then closed).
CProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::string& input = {},
                       std::chrono::milliseconds limit = std::chrono::milliseconds(60000));

} // namespace ProgramTest
