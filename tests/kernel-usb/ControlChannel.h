// The guest's second serial port seen from the host: a unix socket that QEMU connects to. Each
// line the guest writes there is a request; the handler's answer goes back as one line. The
// handler runs on the channel's own thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Frelk::KernelUsb::Test
{

class CControlChannel
{
public:
    using Handler = std::function<std::string(const std::string& request)>;

    // Listening when it returns; nothing (and the reason in error) when the socket cannot be made.
    static std::unique_ptr<CControlChannel> Listen(const std::string& path, Handler handler,
                                                   std::string& error);
    CControlChannel(const CControlChannel&) = delete;
    CControlChannel& operator=(const CControlChannel&) = delete;
    // Stops the thread; the handler does not run after this returns.
    ~CControlChannel();

    // The requests so far, in order.
    std::vector<std::string> Requests() const;

private:
    CControlChannel(std::string path, int listener, int stop, Handler handler);
    void Run();
    void Answer(int client, std::string& received);

    const std::string m_path;
    const int m_listener;
    const int m_stop; // eventfd
    const Handler m_handler;
    mutable std::mutex m_lock;
    std::vector<std::string> m_requests; // guarded by m_lock
    std::thread m_thread;                // last: starts once everything above exists
};

} // namespace Frelk::KernelUsb::Test
