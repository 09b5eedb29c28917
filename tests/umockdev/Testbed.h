// The umockdev test bed: a private /sys and /dev for the process, which libusb and libudev see
// instead of the real ones when the program runs under umockdev-wrapper. Its calls are
// serialised here, so any thread may add and remove devices.
#pragma once

#include <mutex>
#include <string>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

namespace Frelk::Umockdev
{

class CTestbed
{
public:
    // Sets UMOCKDEV_DIR for the process: libusb must start after this.
    CTestbed();
    CTestbed(const CTestbed&) = delete;
    CTestbed& operator=(const CTestbed&) = delete;
    ~CTestbed();

    // True when the process runs with umockdev's preload library, without which the test bed
    // stays invisible.
    static bool IsActive();
    // Where the test bed's udev daemon has its control socket (a plain file here), which exists
    // while the daemon "runs"; empty without a test bed.
    static std::string UdevControlSocket();

    // Whether a udev daemon runs (the default). Without one, devices come and go unannounced:
    // the uevents that a daemon would pass on reach no listener, and the control socket is gone.
    void SetUdevDaemon(bool running);

    // Adds a device from a record (SysfsRecord.h) and announces it with an "add" uevent.
    bool AddDevice(const std::string& record);
    // Announces the removal with a "remove" uevent, then removes the device's files.
    void RemoveDevice(const std::string& sysfsPath);

    // The handler answers the ioctls on the device node from now on, on umockdev's own thread.
    bool AttachIoctl(const std::string& deviceNode, UMockdevIoctlBase* handler);
    void DetachIoctl(const std::string& deviceNode);

    // Allows or forbids opening the device node, through its file mode.
    void SetNodeAccess(const std::string& deviceNode, bool allowed);

private:
    void SilenceUeventListeners(); // under m_lock

    std::mutex m_lock;
    // Guarded by m_lock.
    UMockdevTestbed* m_testbed;
    bool m_udevDaemon = true;
};

} // namespace Frelk::Umockdev
