// Runs the carried installer script as root through pkexec. The script goes into a fresh private
// temporary directory under its own name and is started as "/bin/sh <path>" without any shell
// parsing the path. Whatever happens (no pkexec, the user refuses, the script fails) a diagnostic
// is written, and a failure comes back as a text that says what to do by hand.
// The GUI thread never waits for it: pkexec may keep its password dialog open for minutes. A
// thread of the runner's own waits for the installer; its end is handed to the GUI thread, which
// removes the directory and tells the outcome. A runner destroyed meanwhile (the program ends)
// removes the directory at once, leaves the installer running unwaited and tells nothing.
#pragma once

#include "external/drivertools/include/Diagnostics.h"
#include "external/drivertools/include/DriverCheckInterfaces.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace DriverTools
{

class CPkexecInstallerRunner final : public IInstallerRunner
{
public:
    static std::vector<std::string> DefaultElevationCommand() { return {"/usr/bin/pkexec"}; }

    // elevationCommand: the program (an absolute path) and arguments that run the rest of the
    // command line as root. script: the installer's text. postToGuiThread: hands a task from any
    // thread to the GUI thread.
    CPkexecInstallerRunner(IDiagnostics& diagnostics, std::vector<std::string> elevationCommand,
                           std::string script, PostFunction postToGuiThread);
    ~CPkexecInstallerRunner() override;
    CPkexecInstallerRunner(const CPkexecInstallerRunner&) = delete;
    CPkexecInstallerRunner& operator=(const CPkexecInstallerRunner&) = delete;

    // GUI thread; one run at a time.
    void RunDriverInstaller(std::string_view version, Done done) override;

private:
    class CRun;

    // GUI thread: the run has ended.
    void Finish(std::optional<std::string> failure);

    IDiagnostics& m_diagnostics;
    std::vector<std::string> m_elevationCommand;
    std::string m_script;
    PostFunction m_postToGuiThread;
    // The run in progress; what its waiting thread posts finds it gone once it was dropped.
    std::shared_ptr<CRun> m_run;
    Done m_done;
};

} // namespace DriverTools
