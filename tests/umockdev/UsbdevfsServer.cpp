/*
 * Answers the usbfs ioctls for one appearance of the instrument on umockdev's worker thread.
 * Handle records the worker's main context on the first ioctl and dispatches each request. Each
 * client has Pending URBs, which wait for the device, and Done URBs, which wait to be reaped.
 * Bulk-out data is gathered into frames and passed through the pipe fault state to the instrument.
 * Pump fills bulk-in and interrupt URBs after every submit and, through an idle source, after
 * OnInDataReady. A reap that finds nothing done waits on a short timer. Disconnect fails pending
 * URBs with ESHUTDOWN; Retire makes every instrument call return its fallback.
 */
#include "tests/umockdev/UsbdevfsServer.h"

#include "emulator/UsbRequests.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <linux/usbdevice_fs.h>
#include <optional>
#include <sys/ioctl.h>
#include <umockdev.h>

namespace Frelk::Umockdev
{

namespace
{

// High-speed bulk packets: a transfer whose length is a multiple of this ends unseen by the
// device unless a zero-length packet follows.
constexpr std::size_t BulkPacketSize = 512;
constexpr std::size_t SetupSize = Emulator::CSetupPacket::Size;
// Short enough that a write waiting for the device node behind a reap hardly waits.
constexpr guint EmptyReapDelayMs = 2;
// Those of a current kernel on a host controller with scatter-gather (xHCI): libusb then submits
// every bulk transfer as one URB, whatever its size.
constexpr std::uint32_t Capabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                       USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                       USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

// Reads what the client's pointer at offset points to; none when the client memory is not there.
UMockdevIoctlData* Resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t length)
{
    // The GError is discarded; a null result means the client memory could not be read, and
    // callers answer EFAULT. A non-null result holds a reference that the caller must unref.
    GError* error = nullptr;
    UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(data, offset, length, &error);
    g_clear_error(&error);
    return resolved;
}

// This cast is only valid for data that was resolved with at least sizeof(usbdevfs_urb) bytes.
usbdevfs_urb& UrbOf(UMockdevIoctlData* data)
{
    return *reinterpret_cast<usbdevfs_urb*>(data->data);
}

// Used for the interface number that CLAIMINTERFACE and RELEASEINTERFACE pass by pointer. The
// value is copied out before the resolved data is released.
std::optional<std::uint32_t> ReadArgument32(UMockdevIoctlClient* client)
{
    UMockdevIoctlData* value = Resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(std::uint32_t));
    if (value == nullptr)
    {
        return std::nullopt;
    }
    std::uint32_t number = 0;
    std::memcpy(&number, value->data, sizeof number);
    umockdev_ioctl_data_unref(value);
    return number;
}

void Answer(UMockdevIoctlClient* client, int error = 0)
{
    // On failure the result is -1 with error as the errno; an error of 0 completes the ioctl with
    // result 0.
    umockdev_ioctl_client_complete(client, error == 0 ? 0 : -1, error);
}

// What the URB reports once reaped; status is 0 or a negative errno, as the kernel's.
void SetOutcome(UMockdevIoctlData* urb, int status, std::size_t actualLength)
{
    UrbOf(urb).status = status;
    UrbOf(urb).actual_length = static_cast<int>(actualLength);
}

std::span<std::uint8_t> BytesOf(UMockdevIoctlData* buffer)
{
    if (buffer == nullptr)
    {
        return {};
    }
    // A URB with no resolved buffer gives an empty span. Zero-length OUT URBs rely on this, and so
    // does a control URB, which then fails the setup size check.
    return {buffer->data, static_cast<std::size_t>(buffer->data_len)};
}

// A task for the worker thread, dropped when the server has gone by then.
struct CWorkerTask
{
    // Held weakly, so a task that fires after the server is destroyed does nothing.
    std::weak_ptr<CUsbdevfsServer> Server;
    std::function<void(CUsbdevfsServer&)> Work;

    static int Run(void* task)
    {
        auto* self = static_cast<CWorkerTask*>(task);
        if (auto server = self->Server.lock())
        {
            self->Work(*server);
        }
        // One-shot: the source is removed after its first run.
        return G_SOURCE_REMOVE;
    }

    // Installed as the source's destroy notify, so the task is freed whether it ran or its source
    // was destroyed first.
    static void Delete(void* task) { delete static_cast<CWorkerTask*>(task); }
};

GSource* AttachTask(GSource* source, GMainContext* context, CWorkerTask* task)
{
    g_source_set_callback(source, &CWorkerTask::Run, task, &CWorkerTask::Delete);
    g_source_attach(source, context);
    // The caller's reference from creation is still held: PostToWorker drops it at once, while
    // Reap keeps it so that EndWaiting can destroy the timer.
    return source;
}

} // namespace

std::shared_ptr<CUsbdevfsServer>
CUsbdevfsServer::Create(Emulator::CEmulatedInstrument& instrument, std::uint8_t interfaceNumber,
                        std::shared_ptr<Emulator::Bus::CPipeFaultState> pipeFaults,
                        std::shared_ptr<const std::atomic<bool>> kernelDriver)
{
    // Construction goes only through Create, so every server is owned by a shared_ptr, which
    // weak_from_this in the worker tasks needs.
    return std::shared_ptr<CUsbdevfsServer>(
        new CUsbdevfsServer(instrument, interfaceNumber, std::move(pipeFaults), std::move(kernelDriver)));
}

CUsbdevfsServer::CUsbdevfsServer(Emulator::CEmulatedInstrument& instrument, std::uint8_t interfaceNumber,
                                 std::shared_ptr<Emulator::Bus::CPipeFaultState> pipeFaults,
                                 std::shared_ptr<const std::atomic<bool>> kernelDriver)
    : m_interfaceNumber(interfaceNumber), m_pipeFaults(std::move(pipeFaults)),
      m_kernelDriver(std::move(kernelDriver)), m_handler(umockdev_ioctl_base_new()), m_instrument(&instrument)
{
    // Both signals carry the raw this pointer, so the destructor disconnects them before anything
    // else.
    g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(&CUsbdevfsServer::OnIoctl), this);
    g_signal_connect(m_handler, "client-vanished", G_CALLBACK(&CUsbdevfsServer::OnClientVanished), this);
}

// By now the handler is detached and no client is left.
CUsbdevfsServer::~CUsbdevfsServer()
{
    g_signal_handlers_disconnect_by_data(m_handler, this);
    g_object_unref(m_handler);
    // Clients still listed here hold the reference taken in ClientOf and possibly queued URBs;
    // both are released.
    for (auto& [client, state] : m_clients)
    {
        Forget(state);
        g_object_unref(client);
    }
    if (m_worker != nullptr)
    {
        g_main_context_unref(m_worker);
    }
}

void CUsbdevfsServer::OnInDataReady()
{
    PostToWorker(&CUsbdevfsServer::Pump);
}

void CUsbdevfsServer::Disconnect()
{
    {
        std::lock_guard lock(m_stateLock);
        // Only the flag is set here, under m_stateLock, because Disconnect can come from any
        // thread; the URBs themselves are failed on the worker.
        m_gone = true;
    }
    PostToWorker(&CUsbdevfsServer::FailAllIfGone);
}

void CUsbdevfsServer::Retire()
{
    // m_instrumentLock is held during every WithInstrument call, so once Retire returns, no call
    // into the instrument is still running.
    std::lock_guard lock(m_instrumentLock);
    m_instrument = nullptr;
}

bool CUsbdevfsServer::IsGone()
{
    std::lock_guard lock(m_stateLock);
    return m_gone;
}

// Through an idle source even on the worker itself, so that a notification made inside an ioctl
// never runs inside that ioctl's handling.
void CUsbdevfsServer::PostToWorker(void (CUsbdevfsServer::*work)())
{
    GMainContext* worker = nullptr;
    {
        std::lock_guard lock(m_stateLock);
        worker = m_worker;
    }
    if (worker == nullptr)
    {
        return; // no ioctl yet: nothing waits for the notification
    }
    GSource* source = g_idle_source_new();
    // The attached context holds its own reference to the source, so the one returned here is
    // dropped at once.
    g_source_unref(AttachTask(
        source, worker, new CWorkerTask{weak_from_this(), [work](CUsbdevfsServer& s) { (s.*work)(); }}));
}

template <typename TResult, typename TCall> TResult CUsbdevfsServer::WithInstrument(TResult none, TCall call)
{
    std::lock_guard lock(m_instrumentLock);
    // Returns none when the server has been retired.
    return m_instrument != nullptr ? call(*m_instrument) : none;
}

int CUsbdevfsServer::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self)
{
    static_cast<CUsbdevfsServer*>(self)->Handle(client);
    // Returning TRUE claims the ioctl for this handler; it is answered through
    // umockdev_ioctl_client_complete.
    return TRUE;
}

void CUsbdevfsServer::OnClientVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self)
{
    auto* server = static_cast<CUsbdevfsServer*>(self);
    // A client that never issued an ioctl here is not in m_clients and needs no cleanup.
    auto found = server->m_clients.find(client);
    if (found == server->m_clients.end())
    {
        return;
    }
    server->Forget(found->second);
    // A claim held by a vanished client is released, so that other clients can claim the
    // interface.
    if (server->m_claimedBy == client)
    {
        server->m_claimedBy = nullptr;
    }
    server->m_clients.erase(found);
    // Balances the g_object_ref taken in ClientOf.
    g_object_unref(client);
}

void CUsbdevfsServer::Handle(UMockdevIoctlClient* client)
{
    {
        std::lock_guard lock(m_stateLock);
        if (m_worker == nullptr)
        {
            // The thread-default context of the thread that runs the first ioctl becomes the
            // target of every posted task. Its reference is kept until the destructor.
            m_worker = g_main_context_ref_thread_default();
        }
    }
    // Also checked here, because Disconnect may run before any ioctl, when PostToWorker has no
    // worker to post to, or before its posted task has run.
    FailAllIfGone();
    // Registers the client before any request is handled, so that client-vanished can clean up
    // after it.
    ClientOf(client);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    if (m_failedAll)
    {
        HandleWhileGone(client, request);
        return;
    }
    switch (request)
    {
    case USBDEVFS_GET_CAPABILITIES:
        return ReportCapabilities(client);
    case USBDEVFS_CLAIMINTERFACE:
        return Claim(client);
    case USBDEVFS_RELEASEINTERFACE:
        return Release(client);
    case USBDEVFS_SUBMITURB:
        return Submit(client);
    case USBDEVFS_REAPURB: // answered like the non-blocking one; libusb only uses that
    case USBDEVFS_REAPURBNDELAY:
        return Reap(client);
    case USBDEVFS_DISCARDURB:
        return Discard(client);
    case USBDEVFS_GETDRIVER:
        return ReportDriver(client);
    case USBDEVFS_IOCTL: // libusb asks nothing through it but to detach the kernel driver
        return Answer(client, m_kernelDriver->load() ? EPERM : ENODATA);
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
        return Answer(client);
    default:
        return Answer(client, ENOTTY);
    }
}

// URBs completed before the device left can still be reaped.
void CUsbdevfsServer::HandleWhileGone(UMockdevIoctlClient* client, unsigned long request)
{
    if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY)
    {
        Reap(client);
        return;
    }
    Answer(client, ENODEV);
}

CUsbdevfsServer::CClient& CUsbdevfsServer::ClientOf(UMockdevIoctlClient* client)
{
    auto found = m_clients.find(client);
    if (found != m_clients.end())
    {
        return found->second;
    }
    g_object_ref(client);
    // operator[] default-constructs an empty client state the first time.
    return m_clients[client];
}

void CUsbdevfsServer::ReportCapabilities(UMockdevIoctlClient* client)
{
    UMockdevIoctlData* capabilities =
        Resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(std::uint32_t));
    if (capabilities == nullptr)
    {
        return Answer(client, EFAULT);
    }
    // Answered before the resolved data is unreffed, as in the other handlers that write to the
    // argument.
    std::memcpy(capabilities->data, &Capabilities, sizeof Capabilities);
    Answer(client);
    umockdev_ioctl_data_unref(capabilities);
}

void CUsbdevfsServer::ReportDriver(UMockdevIoctlClient* client)
{
    if (!m_kernelDriver->load())
    {
        return Answer(client, ENODATA);
    }
    UMockdevIoctlData* driver = Resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(usbdevfs_getdriver));
    if (driver == nullptr)
    {
        return Answer(client, EFAULT);
    }
    auto& answer = *reinterpret_cast<usbdevfs_getdriver*>(driver->data);
    // snprintf truncates the name to the field's size and always terminates it.
    std::snprintf(answer.driver, sizeof answer.driver, "%s", "frelk_test_driver");
    Answer(client);
    umockdev_ioctl_data_unref(driver);
}

// One claim at a time over all clients, as the kernel has it; the instrument can also be held
// by "another application".
void CUsbdevfsServer::Claim(UMockdevIoctlClient* client)
{
    const std::optional<std::uint32_t> number = ReadArgument32(client);
    if (!number)
    {
        return Answer(client, EFAULT);
    }
    // The instrument exposes only one interface; any other number gets ENOENT.
    if (*number != m_interfaceNumber)
    {
        return Answer(client, ENOENT);
    }
    const bool heldElsewhere = WithInstrument(false, [](Emulator::CEmulatedInstrument& instrument)
                                              { return instrument.IsHeldByAnotherApplication(); });
    // A client that claims again while it already holds the claim succeeds.
    if (heldElsewhere || (m_claimedBy != nullptr && m_claimedBy != client))
    {
        return Answer(client, EBUSY);
    }
    m_claimedBy = client;
    Answer(client);
}

void CUsbdevfsServer::Release(UMockdevIoctlClient* client)
{
    const std::optional<std::uint32_t> number = ReadArgument32(client);
    // Releasing a claim that this client does not hold is refused with EINVAL, just like a wrong
    // interface number.
    if (!number || *number != m_interfaceNumber || m_claimedBy != client)
    {
        return Answer(client, EINVAL);
    }
    m_claimedBy = nullptr;
    Answer(client);
}

void CUsbdevfsServer::Submit(UMockdevIoctlClient* client)
{
    UMockdevIoctlData* urbData = Resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(usbdevfs_urb));
    if (urbData == nullptr)
    {
        return Answer(client, EFAULT);
    }
    // Address keeps the URB's address in client memory, which Discard matches against.
    CUrb urb{urbData, nullptr, urbData->client_addr};
    const int length = UrbOf(urbData).buffer_length;
    if (length > 0)
    {
        // Resolves the URB's buffer pointer field into length bytes of client memory; a zero
        // length leaves Buffer null.
        urb.Buffer = Resolve(urbData, offsetof(usbdevfs_urb, buffer), static_cast<std::size_t>(length));
    }
    // A refused URB is not queued, so Drop releases its references at once.
    const int refused = length < 0 || (length > 0 && urb.Buffer == nullptr) ? EFAULT : Accept(client, urb);
    if (refused != 0)
    {
        Drop(urb);
        return Answer(client, refused);
    }
    Answer(client);
    // Pump runs at once, so an IN URB submitted while data is already waiting completes. It also
    // answers a reap waiting for a URB that just finished.
    Pump();
}

// 0 when the URB is taken (pending or already completed), else the errno that refuses it.
int CUsbdevfsServer::Accept(UMockdevIoctlClient* client, CUrb urb)
{
    CClient& state = ClientOf(client);
    const usbdevfs_urb& fields = UrbOf(urb.Urb);
    // Control transfers are finished during the submit and go straight to Done.
    if (fields.type == USBDEVFS_URB_TYPE_CONTROL && fields.endpoint == 0)
    {
        return RunControl(urb, state);
    }
    const bool bulk = fields.type == USBDEVFS_URB_TYPE_BULK;
    const bool interrupt = fields.type == USBDEVFS_URB_TYPE_INTERRUPT;
    if (!(bulk && (fields.endpoint == Emulator::Usb::BulkInEndpoint ||
                   fields.endpoint == Emulator::Usb::BulkOutEndpoint)) &&
        !(interrupt && fields.endpoint == Emulator::Usb::InterruptInEndpoint))
    {
        return ENOENT;
    }
    // Transfers are refused only while another client holds the claim; claiming is not required.
    if (m_claimedBy != nullptr && m_claimedBy != client)
    {
        return EBUSY;
    }
    if (fields.endpoint == Emulator::Usb::BulkOutEndpoint)
    {
        DeliverOut(urb, state);
    }
    else
    {
        // IN URBs stay in Pending until Pump has data for their endpoint.
        state.Pending.push_back(urb);
    }
    return 0;
}

// Device-to-host requests go to the instrument; it takes none the other way.
int CUsbdevfsServer::RunControl(CUrb urb, CClient& client)
{
    const std::span<std::uint8_t> bytes = BytesOf(urb.Buffer);
    const auto setup =
        bytes.size() >= SetupSize ? Emulator::CSetupPacket::Parse(bytes.first(SetupSize)) : std::nullopt;
    // The buffer must hold the setup packet followed by Length data bytes; for example, Length 18
    // needs SetupSize + 18 bytes.
    if (!setup || SetupSize + setup->Length > bytes.size())
    {
        return EINVAL;
    }
    // Bit 7 of bmRequestType marks device-to-host. A host-to-device request, a refused request, or
    // a retired server all end in -EPIPE, a stall.
    const auto answer =
        (setup->RequestType & 0x80) == 0
            ? std::nullopt
            : WithInstrument(std::optional<Emulator::CBytes>(), [&](Emulator::CEmulatedInstrument& instrument)
                             { return instrument.ControlIn(*setup); });
    if (!answer)
    {
        SetOutcome(urb.Urb, -EPIPE, 0);
    }
    else
    {
        // The answer is cut to wLength: a 40-byte answer to a request of Length 18 copies 18 bytes
        // and reports 18.
        const std::size_t count = std::min<std::size_t>(answer->size(), setup->Length);
        std::copy_n(answer->begin(), count, bytes.begin() + SetupSize);
        SetOutcome(urb.Urb, 0, count);
    }
    client.Done.push_back(urb);
    return 0;
}

// The instrument gets one frame per transfer. A transfer ends with a short packet: one of whole
// packets only ends when a zero-length packet follows, asked for by the URB's flag or sent as a
// URB of its own.
void CUsbdevfsServer::DeliverOut(CUrb urb, CClient& client)
{
    const std::span<std::uint8_t> bytes = BytesOf(urb.Buffer);
    m_heldBackOut.insert(m_heldBackOut.end(), bytes.begin(), bytes.end());
    const bool zeroPacket = (UrbOf(urb.Urb).flags & USBDEVFS_URB_ZERO_PACKET) != 0;
    // A 1024-byte URB without the flag completes at once with 1024 bytes while the instrument sees
    // nothing yet. A following 10-byte URB, or a zero-length one, then sends one frame of 1034 or
    // 1024 bytes.
    const bool endsUnseen = !bytes.empty() && bytes.size() % BulkPacketSize == 0 && !zeroPacket;
    if (!endsUnseen && !m_heldBackOut.empty())
    {
        Emulator::CBytes frame;
        frame.swap(m_heldBackOut);
        // A held or vanished URB is parked in Pending and is not reported done here.
        if (!TakeOut(urb, client, std::move(frame)))
        {
            return;
        }
    }
    else
    {
        SetOutcome(urb.Urb, 0, bytes.size());
    }
    client.Done.push_back(urb);
}

bool CUsbdevfsServer::TakeOut(CUrb urb, CClient& client, Emulator::CBytes frame)
{
    // The fault state sees every frame before the instrument does.
    const Emulator::Bus::COutOutcome outcome = m_pipeFaults->OnBulkOut(frame);
    switch (outcome.Action)
    {
    case Emulator::Bus::EOutAction::Deliver:
        break;
    case Emulator::Bus::EOutAction::Fail:
        SetOutcome(urb.Urb, -outcome.Error, 0);
        return true;
    case Emulator::Bus::EOutAction::Hold:
        // The URB stays pending without the frame reaching the instrument; it completes only when
        // it is discarded or the device goes.
        client.Pending.push_back(urb);
        return false;
    // The URB is left pending, and the instrument is unplugged under the instrument lock.
    case Emulator::Bus::EOutAction::Vanish:
        client.Pending.push_back(urb);
        WithInstrument(false,
                       [](Emulator::CEmulatedInstrument& instrument)
                       {
                           instrument.Unplug();
                           return true;
                       });
        return false;
    }
    const bool taken = WithInstrument(false, [&](Emulator::CEmulatedInstrument& instrument)
                                      { return instrument.BulkOut(frame); });
    // actual_length counts only this URB's bytes, not the whole frame: 1024 held-back bytes plus
    // this URB's 10 report 10.
    SetOutcome(urb.Urb, taken ? 0 : -EPIPE, taken ? BytesOf(urb.Buffer).size() : 0);
    return true;
}

void CUsbdevfsServer::Pump()
{
    for (auto& [client, state] : m_clients)
    {
        FillPending(state, Emulator::Usb::BulkInEndpoint);
        FillPending(state, Emulator::Usb::InterruptInEndpoint);
    }
    AnswerWaitingReaps();
}

void CUsbdevfsServer::FillPending(CClient& client, std::uint8_t endpoint)
{
    for (;;)
    {
        // Takes the oldest pending URB for this endpoint, so data goes out in submission order;
        // held OUT URBs are skipped because their endpoint differs.
        auto urb = std::find_if(client.Pending.begin(), client.Pending.end(),
                                [&](const CUrb& pending) { return UrbOf(pending.Urb).endpoint == endpoint; });
        if (urb == client.Pending.end())
        {
            return;
        }
        // While a read fault is armed, each pending URB for the endpoint fails without taking any
        // data from the instrument.
        if (const int error = m_pipeFaults->ReadError(endpoint); error != 0)
        {
            SetOutcome(urb->Urb, -error, 0);
            client.Done.push_back(*urb);
            client.Pending.erase(urb);
            continue;
        }
        const auto data = WithInstrument(std::optional<Emulator::CBytes>(),
                                         [&](Emulator::CEmulatedInstrument& instrument) {
                                             return endpoint == Emulator::Usb::BulkInEndpoint
                                                        ? instrument.TakeBulkIn()
                                                        : instrument.TakeInterrupt();
                                         });
        // No data is waiting: the URB stays pending until a later Pump.
        if (!data)
        {
            return;
        }
        const std::span<std::uint8_t> bytes = BytesOf(urb->Buffer);
        if (data->size() > bytes.size())
        {
            // Data longer than the buffer is not copied, and the URB reports -EOVERFLOW with no
            // bytes.
            SetOutcome(urb->Urb, -EOVERFLOW, 0);
        }
        else
        {
            std::copy(data->begin(), data->end(), bytes.begin());
            SetOutcome(urb->Urb, 0, data->size());
        }
        client.Done.push_back(*urb);
        client.Pending.erase(urb);
    }
}

void CUsbdevfsServer::Reap(UMockdevIoctlClient* client)
{
    CClient& state = ClientOf(client);
    if (!state.Done.empty())
    {
        return GiveUrb(client, state);
    }
    EndWaiting(state);
    state.WaitingReap = client;
    // The ioctl is left unanswered, so the client's reap blocks until AnswerWaitingReaps hands it
    // a URB or the timer fires after EmptyReapDelayMs.
    auto* task = new CWorkerTask{weak_from_this(), [client](CUsbdevfsServer& s) { s.OnReapTimer(client); }};
    state.ReapTimer =
        AttachTask(g_timeout_source_new(EmptyReapDelayMs), g_main_context_get_thread_default(), task);
}

void CUsbdevfsServer::OnReapTimer(UMockdevIoctlClient* client)
{
    auto found = m_clients.find(client);
    // The timer can outlive the wait it served, or the client itself; both cases are ignored.
    if (found == m_clients.end() || found->second.WaitingReap == nullptr)
    {
        return;
    }
    CClient& state = found->second;
    if (!state.Done.empty())
    {
        return GiveUrb(client, state);
    }
    EndWaiting(state);
    // A reap that finds the queue empty gets EAGAIN, as a non-blocking reap would; once the server
    // has failed every URB it gets ENODEV.
    Answer(client, m_failedAll ? ENODEV : EAGAIN);
}

void CUsbdevfsServer::AnswerWaitingReaps()
{
    for (auto& [client, state] : m_clients)
    {
        if (state.WaitingReap != nullptr && !state.Done.empty())
        {
            GiveUrb(client, state);
        }
    }
}

// Hands the oldest completed URB to the reap the client is blocked in.
void CUsbdevfsServer::GiveUrb(UMockdevIoctlClient* client, CClient& state)
{
    EndWaiting(state);
    // The argument points to a pointer-sized slot; set_ptr points it at the URB's own client
    // memory.
    UMockdevIoctlData* slot = Resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(void*));
    if (slot == nullptr)
    {
        return Answer(client, EFAULT);
    }
    const CUrb urb = state.Done.front();
    state.Done.pop_front();
    umockdev_ioctl_data_set_ptr(slot, 0, urb.Urb);
    Answer(client);
    umockdev_ioctl_data_unref(slot);
    // Drop runs after the answer and releases the server's references to the URB, which is no
    // longer tracked.
    Drop(urb);
}

void CUsbdevfsServer::EndWaiting(CClient& state)
{
    if (state.ReapTimer != nullptr)
    {
        // Destroying stops the timer from firing; the unref drops the reference that AttachTask
        // returned.
        g_source_destroy(state.ReapTimer);
        g_source_unref(state.ReapTimer);
        state.ReapTimer = nullptr;
    }
    state.WaitingReap = nullptr;
}

void CUsbdevfsServer::Discard(UMockdevIoctlClient* client)
{
    // The argument is the URB's address itself.
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    std::uintptr_t address = 0;
    // An argument shorter than a pointer leaves the address at 0, which normally matches no URB,
    // and is answered with EINVAL.
    if (static_cast<std::size_t>(arg->data_len) >= sizeof address)
    {
        std::memcpy(&address, arg->data, sizeof address);
    }
    CClient& state = ClientOf(client);
    auto urb = std::find_if(state.Pending.begin(), state.Pending.end(),
                            [&](const CUrb& pending) { return pending.Address == address; });
    if (urb == state.Pending.end())
    {
        return Answer(client, EINVAL); // already completed, or never submitted
    }
    // -ENOENT marks the URB as discarded; the client must still reap it.
    SetOutcome(urb->Urb, -ENOENT, 0);
    state.Done.push_back(*urb);
    state.Pending.erase(urb);
    Answer(client);
}

void CUsbdevfsServer::FailAllIfGone()
{
    // Runs at most once per server.
    if (m_failedAll || !IsGone())
    {
        return;
    }
    m_failedAll = true;
    // A partial frame held back for a zero-length packet is dropped, because it can no longer be
    // delivered.
    m_heldBackOut.clear();
    for (auto& [client, state] : m_clients)
    {
        for (const CUrb& urb : state.Pending)
        {
            // Pending includes OUT URBs held by a pipe fault, so they end with ESHUTDOWN too.
            SetOutcome(urb.Urb, -ESHUTDOWN, 0);
            state.Done.push_back(urb);
        }
        state.Pending.clear();
    }
    // Wakes reaps blocked on an empty queue with the URBs that were just failed.
    AnswerWaitingReaps();
}

// Drops the client's URBs without telling it; for clients that have gone and URBs it never gets.
void CUsbdevfsServer::Forget(CClient& state)
{
    EndWaiting(state);
    for (auto* queue : {&state.Pending, &state.Done})
    {
        // The URBs are released without being answered, because no one will reap them.
        std::for_each(queue->begin(), queue->end(), &CUsbdevfsServer::Drop);
        queue->clear();
    }
}

void CUsbdevfsServer::Drop(const CUrb& urb)
{
    // Buffer is null for zero-length URBs and for URBs refused before it was resolved.
    if (urb.Buffer != nullptr)
    {
        umockdev_ioctl_data_unref(urb.Buffer);
    }
    umockdev_ioctl_data_unref(urb.Urb);
}

} // namespace Frelk::Umockdev
