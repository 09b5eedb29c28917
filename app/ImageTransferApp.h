// The application object of the window front-end: names the program, chooses what it runs on
// and opens the main window. A toolkit that cannot start is reported in one line on standard
// error (it cannot be shown in a window). SIGHUP, SIGTERM and SIGINT end the program outside an
// update; during one the first is held until the update ends, and a SIGTERM or SIGINT after it
// ends the program at once.
#pragma once

#include "app/CommandLine.h"
#include "app/TerminationRequest.h"
#include "engine/IDoneSink.h"
#include "external/orvel/Application.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

class CEmulation;
class CImageTransferFrame;
class CProgramEnvironment;
class CSignalWatcher;

class CImageTransferApp : public Orvel::CApplication, public IDoneSink
{
public:
    // carriedImage: the container the program carries (empty: none); it stays valid for the run.
    CImageTransferApp(CProgramOptions options, std::span<const std::uint8_t> carriedImage);
    ~CImageTransferApp() override;

    bool Initialize(int& argc, wxChar** argv) override;
    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;
    void OnUnhandledException() override;

    // After a confirmed update; forwards to the main window.
    void ShowDone() override;

    // Null on real USB.
    CEmulation* Emulation();

private:
    // GUI thread.
    bool IsUpdating();
    void Terminate(int signal);
    void EndProgram(int exitCode);

    CProgramOptions m_options;
    std::span<const std::uint8_t> m_carriedImage;
    // Outlives the window: the toolkit deletes windows before the application object.
    std::unique_ptr<CProgramEnvironment> m_environment;
    // Not owned: the toolkit destroys windows.
    CImageTransferFrame* m_frame = nullptr;
    CTerminationRequest m_termination;
    // Set when a signal ends the program: its exit status.
    std::optional<int> m_exitCode;
    std::unique_ptr<CSignalWatcher> m_signals;
};
