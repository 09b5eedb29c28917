// The long-lived objects that a front-end (the window or the console) works with: the USB device
// factory, the USB port to the instrument and the update engine, created in that order and
// deleted in the reverse one, and the carried container that the engine validates and sends.
// The driver check tears them down and builds them again around a driver installation.
// GUI thread only.
#pragma once

#include "app/IUpdateControl.h"
#include "engine/RebootWaits.h"
#include "external/drivertools/include/DriverCheckInterfaces.h"
#include "external/orvel/port/TimeoutHandler.h"
#include "external/orvel/usb/platform/UsbPlatform.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

class CUpdateEngine;
class IDoneSink;
class IProgress;
class wxEvtHandler;

namespace Orvel::USB
{
class CFactory;
}
namespace Orvel::Port
{
class CPortUSB;
}

struct CWorkingObjectsSetup
{
    // The USB backend: every factory takes the platform this returns.
    Orvel::USB::Platform::UsbPlatformMaker PlatformMaker;
    // The carried container; empty when the program carries none.
    std::span<const std::uint8_t> CarriedImage;
    std::chrono::milliseconds ReplyTimeout = Orvel::Port::CTimeoutHandler::DefaultReplyTimeout;
    CRebootWaits RebootWaits{};
};

class CWorkingObjects final : public IUpdateControl, public DriverTools::IWorkingObjects
{
public:
    // The factory's error events and the port's events go to events; the engine reports to
    // progress and tells done after a confirmed update. All three must outlive this object.
    // Creates nothing yet: the owner calls CreateUsbObjects and CreateEngine.
    CWorkingObjects(CWorkingObjectsSetup setup, wxEvtHandler& events, IProgress& progress, IDoneSink* done);
    ~CWorkingObjects() override;
    CWorkingObjects(const CWorkingObjects&) = delete;
    CWorkingObjects& operator=(const CWorkingObjects&) = delete;

    // The factory starts watching for instruments; the port opens one at once if it is there.
    void CreateUsbObjects();
    // The engine (which reads an open instrument at once), then the carried container's check.
    void CreateEngine();

    // The port leaves its instrument, which counts as in use from then on, for the next one that
    // is connected and not in use; false when none opens.
    bool OpenNextInstrument();

    // IWorkingObjects
    void CloseInstrumentIfOpen() override;
    void DestroyWorkingObjects() override;
    void CreateWorkingObjects() override;

    // IUpdateControl: without an engine there is nothing to start, nothing busy and nothing current.
    bool StartUpdate() override;
    bool IsBusy() const override;
    wxString AlreadyCurrentText() const override;

private:
    bool LoadCarriedImage();

    const CWorkingObjectsSetup m_setup;
    wxEvtHandler& m_events;
    IProgress& m_progress;
    IDoneSink* m_done;

    // Owned; deleted engine first, then port, then factory: the engine unregisters from the port
    // and the port from the factory.
    std::unique_ptr<Orvel::USB::CFactory> m_factory;
    std::unique_ptr<Orvel::Port::CPortUSB> m_port;
    std::unique_ptr<CUpdateEngine> m_engine;

    // The carried container, a read-only block of the program that stays valid for the whole run.
    const std::uint8_t* m_imageData = nullptr;
    std::int32_t m_imageSize = 0;
};
