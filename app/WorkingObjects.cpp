/*
 * Owns the USB factory, the port and the engine, and builds them in that order when asked. The
 * carried container is checked with each new engine and kept as a pointer and size that
 * StartUpdate hands on. Each control method checks its object first, so between
 * DestroyWorkingObjects and CreateWorkingObjects the calls give false or an empty text.
 */
#include "app/WorkingObjects.h"

#include "app/FrameLogging.h"
#include "app/UserTexts.h"
#include "engine/IProgress.h"
#include "engine/UpdateEngine.h"
#include "external/orvel/port/PortUSB.h"
#include "external/orvel/usb/Factory.h"

#include <limits>
#include <utility>

namespace
{

// The instrument's main interface on USB product id 58.
const Orvel::USB::CDeviceFilter InstrumentFilter{{58}, 0};

} // namespace

CWorkingObjects::CWorkingObjects(CWorkingObjectsSetup setup, wxEvtHandler& events, IProgress& progress,
                                 IDoneSink* done)
    : m_setup(std::move(setup)), m_events(events), m_progress(progress), m_done(done)
{
}

CWorkingObjects::~CWorkingObjects()
{
    DestroyWorkingObjects();
}

void CWorkingObjects::CreateUsbObjects()
{
    // PlatformMaker is called again on every rebuild, so each factory gets the platform it returns
    // at that moment.
    m_factory = std::make_unique<Orvel::USB::CFactory>(&m_events, -1, m_setup.PlatformMaker());
    m_port = std::make_unique<Orvel::Port::CPortUSB>(m_factory.get(), InstrumentFilter, &m_events, 0);
    m_port->SetFrameObserver(&FrameLogging());
}

void CWorkingObjects::CreateEngine()
{
    m_engine = std::make_unique<CUpdateEngine>(&m_progress, m_port.get(), m_done, m_setup.ReplyTimeout,
                                               m_setup.RebootWaits);
    // Without a container, the engine is told to refuse updates and both resource texts are shown,
    // the second one last.
    if (!LoadCarriedImage())
    {
        m_engine->ForbidUpdates();
        m_progress.SetStatus(ResourceNotFoundText);
        m_progress.SetStatus(NoResourceText);
        return;
    }
    // The engine has said why when the container is refused.
    m_progress.SetStatus(m_engine->ValidateImage(m_imageData, m_imageSize) ? ConnectPromptText()
                                                                           : wxString(NoResourceText));
}

bool CWorkingObjects::LoadCarriedImage()
{
    const auto image = m_setup.CarriedImage;
    // The size must fit the int32_t the engine takes: a span of 2^31 bytes is refused like an
    // empty one.
    if (image.empty() || image.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    {
        return false;
    }
    m_imageData = image.data();
    m_imageSize = static_cast<std::int32_t>(image.size());
    return true;
}

bool CWorkingObjects::OpenNextInstrument()
{
    // This short-circuits: without a port the result is false, and a switch that succeeds still
    // counts only if the port ends up open.
    return m_port && m_port->SwitchDevice() && m_port->IsOpen();
}

void CWorkingObjects::CloseInstrumentIfOpen()
{
    if (m_port && m_port->IsOpen())
    {
        m_port->Close();
    }
}

void CWorkingObjects::DestroyWorkingObjects()
{
    // Calling this again, or before anything was created, only resets null pointers.
    m_engine.reset();
    m_port.reset();
    m_factory.reset();
}

void CWorkingObjects::CreateWorkingObjects()
{
    CreateUsbObjects();
    CreateEngine();
}

bool CWorkingObjects::StartUpdate()
{
    // Without an engine nothing starts; otherwise the pointer and size kept by LoadCarriedImage
    // are sent.
    return m_engine && m_engine->StartUpdate(m_imageData, m_imageSize);
}

bool CWorkingObjects::IsBusy() const
{
    return m_engine && m_engine->IsBusy();
}

wxString CWorkingObjects::AlreadyCurrentText() const
{
    return m_engine ? m_engine->AlreadyCurrentText() : wxString();
}
