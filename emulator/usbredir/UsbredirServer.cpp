/*
 * Serves an emulated instrument to one usbredir client at a time through a listening unix socket.
 * The I/O thread polls an eventfd together with either the listener or the connected client, and
 * owns the CRedirectedDevice built for each connection. Instrument notifications from other
 * threads append work to m_posted under m_postLock and write the eventfd; the I/O thread swaps the
 * queue out and applies each item to the current device. Timed instrument work runs on the
 * separate device thread instead.
 */
#include "emulator/usbredir/UsbredirServer.h"

#include "emulator/usbredir/RedirectedDevice.h"
#include "emulator/usbredir/UnixSocket.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Frelk::Emulator::Usbredir
{

std::unique_ptr<CUsbredirServer> CUsbredirServer::Start(CUsbredirOptions options, CInstrumentConfig config,
                                                        bool plugged, std::string& error)
{
    const int listener = ListenOnUnixSocket(options.SocketPath, error);
    if (listener < 0)
    {
        return nullptr;
    }
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0)
    {
        error = std::string("eventfd: ") + std::strerror(errno);
        close(listener);
        // The socket file already exists once listening succeeded, so it is removed here too.
        unlink(options.SocketPath.c_str());
        return nullptr;
    }
    return std::unique_ptr<CUsbredirServer>(
        new CUsbredirServer(std::move(options), listener, wake, std::move(config), plugged));
}

CUsbredirServer::CUsbredirServer(CUsbredirOptions options, int listener, int wake, CInstrumentConfig config,
                                 bool plugged)
    : m_options(std::move(options)), m_listener(listener), m_wake(wake)
{
    IInstrumentHost& host = *this;
    m_instrument = std::make_unique<CEmulatedInstrument>(host, std::move(config), plugged);
    // Started last because Accept dereferences m_instrument from this thread.
    m_ioThread = std::thread([this] { Run(); });
}

// The I/O thread ends first, so nothing calls the instrument from there; then its timed work.
CUsbredirServer::~CUsbredirServer()
{
    {
        std::lock_guard lock(m_postLock);
        // Set under the lock so any Post that follows drops its work instead of queueing it for a
        // loop that has ended.
        m_stopping = true;
    }
    Wake();
    m_ioThread.join();
    m_deviceThread.Stop([] {});
    m_instrument.reset();
    close(m_wake);
    close(m_listener);
    unlink(m_options.SocketPath.c_str());
}

void CUsbredirServer::Schedule(std::chrono::microseconds delay, std::function<void()> task)
{
    m_deviceThread.Schedule(delay, std::move(task));
}

void CUsbredirServer::OnBulkInReady()
{
    Post([](CRedirectedDevice& device) { device.Pump(); });
}

void CUsbredirServer::OnInterruptReady()
{
    OnBulkInReady();
}

void CUsbredirServer::OnDetached()
{
    // The fault state hears of the detach at once, on the calling thread; the device sync waits
    // for the I/O thread.
    m_pipeFaults.OnDetached();
    Post([](CRedirectedDevice& device) { device.Sync(); });
}

void CUsbredirServer::OnAttached()
{
    Post([](CRedirectedDevice& device) { device.Sync(); });
}

void CUsbredirServer::Post(std::function<void(CRedirectedDevice&)> work)
{
    {
        std::lock_guard lock(m_postLock);
        if (m_stopping)
        {
            return;
        }
        m_posted.push_back(std::move(work));
    }
    Wake();
}

void CUsbredirServer::Wake()
{
    const std::uint64_t one = 1;
    // Adds one to the eventfd counter; several wakes before a read merge into one poll wakeup, and
    // the write's result is ignored.
    [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
}

// I/O thread. Sends are flushed after every round; the socket is watched for room only while
// some are left.
void CUsbredirServer::Run()
{
    for (;;)
    {
        const bool client = m_device != nullptr;
        pollfd watched[2] = {{m_wake, POLLIN, 0}, {client ? m_client : m_listener, POLLIN, 0}};
        if (client && m_device->HasPendingWrites())
        {
            watched[1].events |= POLLOUT;
        }
        if (poll(watched, 2, -1) < 0)
        {
            continue; // EINTR
        }
        if (watched[0].revents != 0)
        {
            std::uint64_t count = 0;
            // Reading resets the counter, so the next poll blocks until another wake.
            [[maybe_unused]] const ssize_t got = read(m_wake, &count, sizeof count);
            {
                std::lock_guard lock(m_postLock);
                if (m_stopping)
                {
                    break;
                }
            }
            RunPosted();
        }
        if (watched[1].revents != 0)
        {
            // Uses the state from before poll: with a client, its events are served; otherwise the
            // readable listener has a connection waiting.
            client ? ServeClient(watched[1].revents) : Accept();
        }
        if (m_device != nullptr && !m_device->Flush())
        {
            DropClient();
        }
    }
    DropClient();
}

void CUsbredirServer::RunPosted()
{
    std::vector<std::function<void(CRedirectedDevice&)>> posted;
    {
        std::lock_guard lock(m_postLock);
        posted.swap(m_posted);
    }
    for (const auto& work : posted)
    {
        // Work posted while no client is connected is discarded.
        if (m_device != nullptr)
        {
            work(*m_device);
        }
    }
}

void CUsbredirServer::Accept()
{
    const int client = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0)
    {
        return;
    }
    m_client = client;
    m_device = std::make_unique<CRedirectedDevice>(client, *m_instrument, m_pipeFaults, m_options.OfferAudio);
    // Atomic because HasClient reads it from other threads.
    m_hasClient.store(true);
}

void CUsbredirServer::ServeClient(short events)
{
    // Hangup and error also go through Read, whose failure drops the client; writable readiness is
    // left to the Flush that follows in Run.
    if ((events & (POLLIN | POLLHUP | POLLERR)) != 0 && !m_device->Read())
    {
        DropClient();
    }
}

void CUsbredirServer::DropClient()
{
    m_device.reset();
    if (m_client >= 0)
    {
        close(m_client);
        m_client = -1;
    }
    m_hasClient.store(false);
}

} // namespace Frelk::Emulator::Usbredir
