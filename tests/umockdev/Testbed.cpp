#include "tests/umockdev/Testbed.h"

#include <sys/stat.h>
#include <umockdev.h>

namespace Frelk::Umockdev
{

CTestbed::CTestbed() : m_testbed(umockdev_testbed_new()) {}

CTestbed::~CTestbed()
{
    g_object_unref(m_testbed);
}

bool CTestbed::IsActive()
{
    return umockdev_in_mock_environment();
}

bool CTestbed::AddDevice(const std::string& record)
{
    std::lock_guard lock(m_lock);
    GError* error = nullptr;
    const bool added = umockdev_testbed_add_from_string(m_testbed, record.c_str(), &error);
    g_clear_error(&error);
    return added;
}

void CTestbed::RemoveDevice(const std::string& sysfsPath)
{
    std::lock_guard lock(m_lock);
    umockdev_testbed_uevent(m_testbed, sysfsPath.c_str(), "remove");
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
    chmod(file.c_str(), allowed ? 0666 : 0);
}

} // namespace Frelk::Umockdev
