#include "app/ImageTransferApp.h"

#include "app/ImageTransferFrame.h"
#include "app/Product.h"

CImageTransferApp::CImageTransferApp() : Orvel::CApplication(ApplicationTitle()) {}

bool CImageTransferApp::OnInit()
{
    Orvel::CApplication::OnInit();
    m_frame = new CImageTransferFrame(ApplicationTitle(), wxDefaultPosition, wxDefaultSize);
    SetTopWindow(m_frame);
    m_frame->Show();
    m_frame->Raise();
    return true;
}

void CImageTransferApp::ShowDone()
{
    m_frame->ShowDone();
}
