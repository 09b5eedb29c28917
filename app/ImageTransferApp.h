// The application object of the window front-end: names the program, chooses what it runs on
// and opens the main window.
#pragma once

#include "app/CommandLine.h"
#include "engine/IDoneSink.h"
#include "external/orvel/Application.h"

#include <cstdint>
#include <memory>
#include <span>

class CEmulation;
class CImageTransferFrame;
class CProgramEnvironment;

class CImageTransferApp : public Orvel::CApplication, public IDoneSink
{
public:
    // carriedImage: the container the program carries (empty: none); it stays valid for the run.
    CImageTransferApp(CProgramOptions options, std::span<const std::uint8_t> carriedImage);
    ~CImageTransferApp() override;

    bool OnInit() override;

    // After a confirmed update; forwards to the main window.
    void ShowDone() override;

    // Null on real USB.
    CEmulation* Emulation();

private:
    CProgramOptions m_options;
    std::span<const std::uint8_t> m_carriedImage;
    // Outlives the window: the toolkit deletes windows before the application object.
    std::unique_ptr<CProgramEnvironment> m_environment;
    // Not owned: the toolkit destroys windows.
    CImageTransferFrame* m_frame = nullptr;
};
