/*
 * Wraps one umockdev test bed and serialises every call that changes it under one mutex. A flag
 * records whether a udev daemon "runs", and the flag has two effects. An empty file stands for the
 * daemon's control socket and exists only while the flag is set. Adding a device while the flag is
 * clear first unlinks every uevent listener socket, so the "add" event reaches no one. Removing a
 * device sends a "remove" uevent only while the flag is set, and the device files go in every
 * case.
 */
#include "tests/umockdev/Testbed.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <umockdev.h>

namespace Frelk::Umockdev
{

namespace
{

// Creates an empty file along with its missing parent directories, or deletes it. Deleting a file
// that is already gone is not an error.
void SetFilePresent(const std::string& path, bool present)
{
    if (!present)
    {
        std::filesystem::remove(path);
        return;
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream{path};
}

} // namespace

CTestbed::CTestbed() : m_testbed(umockdev_testbed_new())
{
    // Starts with the daemon "running", to match the default of m_udevDaemon.
    SetFilePresent(UdevControlSocket(), true);
}

CTestbed::~CTestbed()
{
    // Frees the test bed object that umockdev_testbed_new created.
    g_object_unref(m_testbed);
}

bool CTestbed::IsActive()
{
    return umockdev_in_mock_environment();
}

// The test bed tells its root to the preload library through the environment.
std::string CTestbed::UdevControlSocket()
{
    const char* root = std::getenv("UMOCKDEV_DIR");
    // Gives an empty string when UMOCKDEV_DIR is unset, which happens when there is no test bed.
    return root == nullptr ? std::string() : std::string(root) + "/run/udev/control";
}

void CTestbed::SetUdevDaemon(bool running)
{
    std::lock_guard lock(m_lock);
    m_udevDaemon = running;
    SetFilePresent(UdevControlSocket(), running);
}

// umockdev sends a uevent to every socket "event<n>" in the test bed's root, one for each udev
// monitor that a client made. Unlinked, those monitors still exist but hear nothing, as with no
// daemon to pass the kernel's events on.
void CTestbed::SilenceUeventListeners()
{
    gchar* rootDir = umockdev_testbed_get_root_dir(m_testbed);
    const std::string root(rootDir);
    g_free(rootDir);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root, error))
    {
        const std::string name = entry.path().filename().string();
        // Only names of the form "event" plus a digit match, such as "event3". A name like
        // "events" or a bare "event" is kept. Errors from listing or removing go into error and
        // are ignored.
        if (name.rfind("event", 0) == 0 && name.size() > 5 &&
            std::isdigit(static_cast<unsigned char>(name[5])))
        {
            std::filesystem::remove(entry.path(), error);
        }
    }
}

bool CTestbed::AddDevice(const std::string& record)
{
    std::lock_guard lock(m_lock);
    if (!m_udevDaemon)
    {
        // Done before the device is added, so the "add" uevent that umockdev sends finds no
        // listener.
        SilenceUeventListeners();
    }
    GError* error = nullptr;
    const bool added = umockdev_testbed_add_from_string(m_testbed, record.c_str(), &error);
    g_clear_error(&error);
    return added;
}

void CTestbed::RemoveDevice(const std::string& sysfsPath)
{
    std::lock_guard lock(m_lock);
    // The uevent goes out before the files are removed, so listeners still find the device's sysfs
    // entry when they hear of it.
    if (m_udevDaemon)
    {
        umockdev_testbed_uevent(m_testbed, sysfsPath.c_str(), "remove");
    }
    umockdev_testbed_remove_device(m_testbed, sysfsPath.c_str());
}

bool CTestbed::AttachIoctl(const std::string& deviceNode, UMockdevIoctlBase* handler)
{
    std::lock_guard lock(m_lock);
    GError* error = nullptr;
    const bool attached = umockdev_testbed_attach_ioctl(m_testbed, deviceNode.c_str(), handler, &error);
    g_clear_error(&error);
    return attached;
}

void CTestbed::DetachIoctl(const std::string& deviceNode)
{
    std::lock_guard lock(m_lock);
    umockdev_testbed_detach_ioctl(m_testbed, deviceNode.c_str(), nullptr);
}

void CTestbed::SetNodeAccess(const std::string& deviceNode, bool allowed)
{
    std::lock_guard lock(m_lock);
    gchar* root = umockdev_testbed_get_root_dir(m_testbed);
    const std::string file = std::string(root) + deviceNode;
    g_free(root);
    // Mode 0 makes opening the node fail for a process without extra rights, and 0666 lets anyone
    // read and write it. The path is the test bed root followed by the node, such as
    // "/dev/bus/usb/001/005".
    chmod(file.c_str(), allowed ? 0666 : 0);
}

} // namespace Frelk::Umockdev
