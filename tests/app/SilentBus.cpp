/*
 * Listens on a Unix socket in a new temporary directory. On a background thread it accepts
 * connections and holds them open without ever reading or writing. The constructor creates the
 * directory, socket and listener before starting the thread. The destructor raises m_stopping and
 * joins the thread, which closes every accepted connection. It then removes the socket file and
 * the directory.
 */
#include "tests/app/SilentBus.h"

#include <cstdlib>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

CSilentBus::CSilentBus()
{
    char pattern[] = "/tmp/frelk-silent-bus-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
    {
        throw std::runtime_error("mkdtemp");
    }
    m_directory = pattern;
    m_path = m_directory + "/socket";
    m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy writes at most one byte less than sun_path holds, so the zero-initialised address keeps
    // a terminating NUL.
    m_path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_listener, 16) != 0)
    {
        throw std::runtime_error("cannot listen on " + m_path);
    }
    m_thread = std::thread([this] { Serve(); });
}

CSilentBus::~CSilentBus()
{
    // The thread rechecks m_stopping after each poll of at most 20 ms, so join waits about that
    // long at most.
    m_stopping = true;
    m_thread.join();
    close(m_listener);
    unlink(m_path.c_str());
    rmdir(m_directory.c_str());
}

// Runs on its own thread: takes connections and keeps them open, unanswered, until the end.
void CSilentBus::Serve()
{
    std::vector<int> taken;
    while (!m_stopping)
    {
        pollfd watched{m_listener, POLLIN, 0};
        // The 20 ms timeout lets the loop notice m_stopping instead of blocking in accept.
        if (poll(&watched, 1, 20) == 1)
        {
            const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0)
            {
                taken.push_back(connection);
                ++m_connections;
            }
        }
    }
    for (int connection : taken)
    {
        close(connection);
    }
}
