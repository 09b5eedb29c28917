// The application object: names the program and opens the main window.
#pragma once

#include "engine/IDoneSink.h"
#include "external/orvel/Application.h"

class CImageTransferFrame;

class CImageTransferApp : public Orvel::CApplication, public IDoneSink
{
public:
    CImageTransferApp();

    bool OnInit() override;

    // After a confirmed update; forwards to the main window.
    void ShowDone() override;

private:
    // Not owned: the toolkit destroys windows.
    CImageTransferFrame* m_frame = nullptr;
};
