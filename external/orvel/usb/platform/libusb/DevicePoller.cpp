/*
 * Polls a path list on its own thread once each period and calls the change handler whenever the
 * sorted list differs from the last one; the constructor records the first list, and the
 * destructor wakes the thread and joins it.
 */
#include "external/orvel/usb/platform/libusb/DevicePoller.h"

#include <algorithm>

namespace Orvel::USB::Platform::LibUsb
{

CDevicePoller::CDevicePoller(std::chrono::milliseconds period, ListPaths listPaths,
                             std::function<void()> onChange)
    : m_period(period), m_listPaths(std::move(listPaths)), m_onChange(std::move(onChange)),
      m_lastPaths(SortedPaths()), m_thread([this] { Run(); })
{
}

CDevicePoller::~CDevicePoller()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

// Poller thread.
void CDevicePoller::Run()
{
    while (WaitOnePeriod())
    {
        std::vector<std::string> paths = SortedPaths();
        // Because both lists are sorted, only additions and removals count, not the order the list
        // function returns.
        if (paths != m_lastPaths)
        {
            m_lastPaths = std::move(paths);
            m_onChange();
        }
    }
}

std::vector<std::string> CDevicePoller::SortedPaths() const
{
    std::vector<std::string> paths = m_listPaths();
    std::sort(paths.begin(), paths.end());
    return paths;
}

bool CDevicePoller::WaitOnePeriod()
{
    std::unique_lock lock(m_lock);
    // A stop set before or during the wait ends the loop at once; a plain time-out returns true
    // for another poll.
    return !m_wake.wait_for(lock, m_period, [this] { return m_stopping; });
}

} // namespace Orvel::USB::Platform::LibUsb
