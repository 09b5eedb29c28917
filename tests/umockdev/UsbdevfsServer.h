// The kernel's usbfs for one appearance of an emulated instrument on the umockdev bus: the ioctls
// that libusb issues on the device node (capabilities, interface claims, URB submit, reap and
// discard) answered from the instrument.
//
// Threads. umockdev runs the handler on its own worker thread; every URB and client lives there
// and is only touched there. The instrument's notifications (data to read, the device leaving
// the bus) arrive on any thread and are posted to the worker.
//
// What a kernel does that the emulated device node cannot: it never reports an error when the
// device goes, so the server completes the URBs still in flight with -ESHUTDOWN itself and
// answers ENODEV from then on. A reap that finds nothing is answered only after a short delay
// (or at once when a URB completes meanwhile), because the node is always ready for libusb's
// poll and its event loop would otherwise spin. A pipe fault holds an OUT URB among the pending
// ones until it is discarded or the device goes, or completes a URB with the errno it causes.
// A kernel driver can be made to hold the instrument interface: it is reported bound and refuses
// to be detached, as one that the user may not unload.
#pragma once

#include "emulator/Instrument.h"
#include "emulator/bus/PipeFaults.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace Frelk::Umockdev
{

class CUsbdevfsServer final : public std::enable_shared_from_this<CUsbdevfsServer>
{
public:
    // pipeFaults: what the device's pipes do to its transfers, shared with its other appearances;
    // kernelDriver: whether a kernel driver holds the instrument interface, likewise.
    static std::shared_ptr<CUsbdevfsServer> Create(Emulator::CEmulatedInstrument& instrument,
                                                   std::uint8_t interfaceNumber,
                                                   std::shared_ptr<Emulator::Bus::CPipeFaultState> pipeFaults,
                                                   std::shared_ptr<const std::atomic<bool>> kernelDriver);
    CUsbdevfsServer(const CUsbdevfsServer&) = delete;
    CUsbdevfsServer& operator=(const CUsbdevfsServer&) = delete;
    ~CUsbdevfsServer();

    // The handler to attach to the device node.
    UMockdevIoctlBase* Handler() const { return m_handler; }

    // Any thread. The instrument has data for a pending IN URB.
    void OnInDataReady();
    // Any thread. The device has left the bus: from now on everything answers ENODEV.
    void Disconnect();
    // Any thread. When it returns the server does not call the instrument any more.
    void Retire();

private:
    struct CUrb
    {
        UMockdevIoctlData* Urb = nullptr;    // the struct usbdevfs_urb
        UMockdevIoctlData* Buffer = nullptr; // its data, none when empty
        std::uintptr_t Address = 0;          // the URB's address in the client
    };

    struct CClient
    {
        std::deque<CUrb> Pending; // IN URBs waiting for data
        std::deque<CUrb> Done;    // completed, to be reaped in this order
        UMockdevIoctlClient* WaitingReap = nullptr;
        GSource* ReapTimer = nullptr;
    };

    CUsbdevfsServer(Emulator::CEmulatedInstrument& instrument, std::uint8_t interfaceNumber,
                    std::shared_ptr<Emulator::Bus::CPipeFaultState> pipeFaults,
                    std::shared_ptr<const std::atomic<bool>> kernelDriver);

    // Worker thread.
    static int OnIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
    static void OnClientVanished(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
    void Handle(UMockdevIoctlClient* client);
    void HandleWhileGone(UMockdevIoctlClient* client, unsigned long request);
    CClient& ClientOf(UMockdevIoctlClient* client);
    void ReportCapabilities(UMockdevIoctlClient* client);
    void ReportDriver(UMockdevIoctlClient* client);
    void Claim(UMockdevIoctlClient* client);
    void Release(UMockdevIoctlClient* client);
    void Submit(UMockdevIoctlClient* client);
    int Accept(UMockdevIoctlClient* client, CUrb urb);
    int RunControl(CUrb urb, CClient& client);
    void DeliverOut(CUrb urb, CClient& client);
    // The outcome of a whole bulk OUT transfer; false while the pipe holds it in flight.
    bool TakeOut(CUrb urb, CClient& client, Emulator::CBytes frame);
    void Reap(UMockdevIoctlClient* client);
    void Discard(UMockdevIoctlClient* client);
    void Pump();
    void FillPending(CClient& client, std::uint8_t endpoint);
    void AnswerWaitingReaps();
    void GiveUrb(UMockdevIoctlClient* client, CClient& state);
    void EndWaiting(CClient& state);
    void OnReapTimer(UMockdevIoctlClient* client);
    void FailAllIfGone();
    void Forget(CClient& state);
    static void Drop(const CUrb& urb);

    // Any thread.
    bool IsGone();
    void PostToWorker(void (CUsbdevfsServer::*work)());
    template <typename TResult, typename TCall> TResult WithInstrument(TResult none, TCall call);

    const std::uint8_t m_interfaceNumber;                               // of the instrument interface
    const std::shared_ptr<Emulator::Bus::CPipeFaultState> m_pipeFaults; // its own lock
    const std::shared_ptr<const std::atomic<bool>> m_kernelDriver;
    UMockdevIoctlBase* const m_handler;

    // Worker thread only.
    std::map<UMockdevIoctlClient*, CClient> m_clients;
    UMockdevIoctlClient* m_claimedBy = nullptr;
    std::vector<std::uint8_t> m_heldBackOut; // bulk OUT data whose transfer has not ended yet
    bool m_failedAll = false;

    std::mutex m_stateLock;
    // Guarded by m_stateLock.
    GMainContext* m_worker = nullptr; // known from the first ioctl on
    bool m_gone = false;

    // Held while the instrument is called; it may notify the server meanwhile (m_stateLock only).
    std::mutex m_instrumentLock;
    Emulator::CEmulatedInstrument* m_instrument; // guarded by m_instrumentLock
};

} // namespace Frelk::Umockdev
