// An emulated instrument served as a USB device over the usbredir protocol, on a unix socket
// that QEMU's "usb-redir" device connects to (-chardev socket,path=...): a guest kernel then
// enumerates it behind its own host controller and drivers. One client at a time; when it goes,
// the next one is awaited.
//
// Threads: a device thread runs the instrument's timed work (as on the emulated bus) and an I/O
// thread the connection; everything of the connection happens on the latter. The bench controls
// (Instrument(), SetPipeFault) are for any other thread.
#pragma once

#include "emulator/Instrument.h"
#include "emulator/bus/DeviceFaults.h"
#include "emulator/bus/DeviceThread.h"
#include "emulator/bus/PipeFaults.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Frelk::Emulator::Usbredir
{

class CRedirectedDevice;

struct CUsbredirOptions
{
    // Where to listen; the file must not exist yet, and is removed again at the end.
    std::string SocketPath;
    // The class-compliant audio and MIDI interfaces beside the instrument's, while its OS runs.
    bool OfferAudio = false;
};

class CUsbredirServer final : private IInstrumentHost
{
public:
    // Listening when it returns, so a client may connect at once; nothing (and the reason in
    // error) when the socket cannot be made. The instrument starts on the bus when plugged.
    static std::unique_ptr<CUsbredirServer> Start(CUsbredirOptions options, CInstrumentConfig config,
                                                  bool plugged, std::string& error);
    CUsbredirServer(const CUsbredirServer&) = delete;
    CUsbredirServer& operator=(const CUsbredirServer&) = delete;
    // Ends the connection, the threads and the instrument.
    ~CUsbredirServer() override;

    // Plug, unplug, fault and observe it through this.
    CEmulatedInstrument& Instrument() { return *m_instrument; }
    // What the pipes do to its transfers (none: they work), for this and later appearances.
    void SetPipeFault(const std::optional<Bus::CPipeFault>& fault) { m_pipeFaults.Arm(fault); }
    // A client is connected now.
    bool HasClient() const { return m_hasClient.load(); }

private:
    CUsbredirServer(CUsbredirOptions options, int listener, int wake, CInstrumentConfig config, bool plugged);

    // IInstrumentHost: notifications only post to the I/O thread.
    void Schedule(std::chrono::microseconds delay, std::function<void()> task) override;
    void OnBulkInReady() override;
    void OnInterruptReady() override;
    void OnDetached() override;
    void OnAttached() override;

    // I/O thread.
    void Run();
    void RunPosted();
    void Accept();
    void ServeClient(short events);
    void DropClient();
    // Any thread.
    void Post(std::function<void(CRedirectedDevice&)> work);
    void Wake();

    const CUsbredirOptions m_options;
    const int m_listener;
    const int m_wake; // eventfd
    Bus::CPipeFaultState m_pipeFaults;
    Bus::CDeviceThread m_deviceThread;
    std::unique_ptr<CEmulatedInstrument> m_instrument;

    std::mutex m_postLock;
    // Guarded by m_postLock.
    std::vector<std::function<void(CRedirectedDevice&)>> m_posted;
    bool m_stopping = false;

    // I/O thread only.
    int m_client = -1;
    std::unique_ptr<CRedirectedDevice> m_device;
    std::atomic<bool> m_hasClient{false};
    std::thread m_ioThread; // started once the instrument exists
};

} // namespace Frelk::Emulator::Usbredir
