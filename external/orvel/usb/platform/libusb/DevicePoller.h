// Hot-plug where libusb has no hot-plug events: a thread of its own lists the instruments every
// period and raises the change notification when the list differs from the one before.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Orvel::USB::Platform::LibUsb
{

class CDevicePoller
{
public:
    using ListPaths = std::function<std::vector<std::string>()>;

    // Takes the first list before it returns; both functions run on the poller's thread later.
    CDevicePoller(std::chrono::milliseconds period, ListPaths listPaths, std::function<void()> onChange);
    CDevicePoller(const CDevicePoller&) = delete;
    CDevicePoller& operator=(const CDevicePoller&) = delete;
    // Ends the thread; neither function runs after it returns.
    ~CDevicePoller();

private:
    void Run();
    std::vector<std::string> SortedPaths() const;
    // False once stopping.
    bool WaitOnePeriod();

    const std::chrono::milliseconds m_period;
    const ListPaths m_listPaths;
    const std::function<void()> m_onChange;
    std::vector<std::string> m_lastPaths; // poller thread only, after construction
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false; // guarded by m_lock
    std::thread m_thread;    // last: starts once everything above exists
};

} // namespace Orvel::USB::Platform::LibUsb
