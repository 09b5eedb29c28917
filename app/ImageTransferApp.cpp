#include "app/ImageTransferApp.h"

#include "app/ImageTransferFrame.h"
#include "app/Product.h"
#include "app/ProgramEnvironment.h"

#include <utility>

CImageTransferApp::CImageTransferApp(CProgramOptions options, std::span<const std::uint8_t> carriedImage)
    : Orvel::CApplication(ApplicationTitle()), m_options(std::move(options)), m_carriedImage(carriedImage)
{
}

CImageTransferApp::~CImageTransferApp() = default;

bool CImageTransferApp::OnInit()
{
    Orvel::CApplication::OnInit();
    m_environment = std::make_unique<CProgramEnvironment>(m_options, m_carriedImage);
    m_frame = new CImageTransferFrame(ApplicationTitle(), wxDefaultPosition, wxDefaultSize,
                                      m_environment->Setup(), this);
    SetTopWindow(m_frame);
    m_frame->Show();
    m_frame->Raise();
    return true;
}

void CImageTransferApp::ShowDone()
{
    m_frame->ShowDone();
}

CEmulation* CImageTransferApp::Emulation()
{
    return m_environment ? m_environment->Emulation() : nullptr;
}
