/*
 * Serves a unix socket one client at a time, on a thread of its own. Listen makes the listening
 * socket and an eventfd, and the constructor starts Run. Run polls the eventfd together with
 * either the listener or the connected client. Bytes read from the client accumulate in a buffer.
 * Answer cuts each newline-ended line out of that buffer, records it under m_lock for Requests,
 * and sends back the handler's answer plus a newline. The destructor signals the eventfd and joins
 * the thread before closing the descriptors and removing the socket path.
 */
#include "tests/kernel-usb/ControlChannel.h"

#include "emulator/usbredir/UnixSocket.h"

#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Frelk::KernelUsb::Test
{

std::unique_ptr<CControlChannel> CControlChannel::Listen(const std::string& path, Handler handler,
                                                         std::string& error)
{
    const int listener = Emulator::Usbredir::ListenOnUnixSocket(path, error);
    if (listener < 0)
    {
        return nullptr;
    }
    // If the eventfd cannot be made, the listener is closed and its path unlinked, so a failed
    // Listen leaves no socket file behind.
    const int stop = eventfd(0, EFD_CLOEXEC);
    if (stop < 0)
    {
        error = "eventfd failed";
        close(listener);
        unlink(path.c_str());
        return nullptr;
    }
    // The constructor is private, hence a plain new rather than make_unique.
    return std::unique_ptr<CControlChannel>(new CControlChannel(path, listener, stop, std::move(handler)));
}

CControlChannel::CControlChannel(std::string path, int listener, int stop, Handler handler)
    : m_path(std::move(path)), m_listener(listener), m_stop(stop), m_handler(std::move(handler)),
      m_thread([this] { Run(); })
{
}

CControlChannel::~CControlChannel()
{
    const std::uint64_t one = 1;
    // Writing 1 makes the eventfd readable, which breaks Run's loop. The descriptors are closed
    // only after the join, so the thread never polls a closed one.
    [[maybe_unused]] const ssize_t written = write(m_stop, &one, sizeof one);
    m_thread.join();
    close(m_stop);
    close(m_listener);
    unlink(m_path.c_str());
}

std::vector<std::string> CControlChannel::Requests() const
{
    std::lock_guard lock(m_lock);
    return m_requests;
}

// Channel thread. One client at a time; a new one is accepted once it has gone.
void CControlChannel::Run()
{
    int client = -1;
    std::string received;
    for (;;)
    {
        // While a client is connected, the listener is not polled, so a second client waits in the
        // listen backlog.
        pollfd watched[2] = {{m_stop, POLLIN, 0}, {client >= 0 ? client : m_listener, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0)
        {
            continue; // EINTR
        }
        // Stop is checked first, so it wins even when the client has data waiting.
        if (watched[0].revents != 0)
        {
            break;
        }
        if (watched[1].revents == 0)
        {
            continue;
        }
        if (client < 0)
        {
            // If accept4 fails it returns -1, and the next pass polls the listener again. Clearing
            // the buffer keeps a previous client's unfinished line from joining the new client's
            // first line.
            client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            received.clear();
            continue;
        }
        char buffer[256];
        const ssize_t got = read(client, buffer, sizeof buffer);
        // Zero means the client closed; a negative value is a read error. Either way the client is
        // dropped and the listener is watched again.
        if (got <= 0)
        {
            close(client);
            client = -1;
            continue;
        }
        received.append(buffer, static_cast<std::size_t>(got));
        Answer(client, received);
    }
    if (client >= 0)
    {
        close(client);
    }
}

// Every whole line received is a request; a serial line may carry carriage returns too.
void CControlChannel::Answer(int client, std::string& received)
{
    // For example, "a\r\nb" answers "a" and leaves "b" in the buffer until its newline arrives.
    for (std::size_t end = received.find('\n'); end != std::string::npos; end = received.find('\n'))
    {
        std::string request = received.substr(0, end);
        received.erase(0, end + 1);
        while (!request.empty() && request.back() == '\r')
        {
            request.pop_back();
        }
        {
            std::lock_guard lock(m_lock);
            m_requests.push_back(request);
        }
        // The handler runs outside m_lock, so Requests is not blocked while it works. MSG_NOSIGNAL
        // turns a vanished client into a failed send instead of SIGPIPE, and that result is
        // ignored.
        const std::string answer = m_handler(request) + "\n";
        [[maybe_unused]] const ssize_t sent = send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
}

} // namespace Frelk::KernelUsb::Test
