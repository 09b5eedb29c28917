// The application object of the console front-end: a console toolkit application, so that it
// needs no display. It reads answers from standard input, writes to standard output, turns
// Ctrl-C into a question while an update runs, holds SIGHUP and SIGTERM until a running update
// ends, and ends with the front-end's outcome as the program's exit status. With --list it runs
// the listing instead of the front-end, which any of these signals ends at once (128 + the
// signal).
#pragma once

#include "app/CommandLine.h"

#include <cstdint>
#include <memory>
#include <span>
#include <wx/app.h>

class CConsoleFrontEnd;
class CConsoleOutput;
class CInstrumentList;
class CLineReader;
class CProgramEnvironment;
class CSignalWatcher;

class CConsoleApp final : public wxAppConsole
{
public:
    // carriedImage: the container the program carries (empty: none); it stays valid for the run.
    CConsoleApp(CProgramOptions options, std::span<const std::uint8_t> carriedImage);
    ~CConsoleApp() override;

    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;
    void OnUnhandledException() override;
    bool OnExceptionInMainLoop() override;

private:
    // GUI thread.
    void Start();
    void WatchSignals();
    void OnSignal(int signal);
    // The first outcome counts.
    void Quit(int exitCode);
    void PointToTheLog();
    // Destroys what Start made, stopping every thread that posts to the event loop.
    void TearDown();

    const CProgramOptions m_options;
    const std::span<const std::uint8_t> m_carriedImage;
    int m_exitCode = 0;
    bool m_quitting = false;
    // Destroyed in reverse: the front-end (and its working objects) before the reader and the
    // environment that they use.
    std::unique_ptr<CProgramEnvironment> m_environment;
    std::unique_ptr<CConsoleOutput> m_output;
    std::unique_ptr<CLineReader> m_input;
    std::unique_ptr<CConsoleFrontEnd> m_frontEnd;
    // Instead of the front-end, with --list.
    std::unique_ptr<CInstrumentList> m_list;
    // Started last, stopped first: it posts to the front-end.
    std::unique_ptr<CSignalWatcher> m_signals;
};
