#include "tests/umockdev/FileAccessOverride.h"

#include <cstdint>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Frelk::Umockdev
{

namespace
{

constexpr std::uint32_t OverrideCapabilities = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// The raw system calls work per thread (the C library's wrappers would change every thread).
struct CCapabilities
{
    __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct Data[_LINUX_CAPABILITY_U32S_3] = {};

    bool Read() { return syscall(SYS_capget, &Header, Data) == 0; }
    bool Write() { return syscall(SYS_capset, &Header, Data) == 0; }
};

} // namespace

// Only the effective set changes, so the permitted set allows taking them back.
CNoFileAccessOverride::CNoFileAccessOverride()
{
    CCapabilities capabilities;
    if (!capabilities.Read() || (capabilities.Data[0].effective & OverrideCapabilities) == 0)
    {
        return; // not privileged: the file mode applies anyway
    }
    capabilities.Data[0].effective &= ~OverrideCapabilities;
    m_dropped = capabilities.Write();
}

CNoFileAccessOverride::~CNoFileAccessOverride()
{
    CCapabilities capabilities;
    if (m_dropped && capabilities.Read())
    {
        capabilities.Data[0].effective |= capabilities.Data[0].permitted & OverrideCapabilities;
        capabilities.Write();
    }
}

} // namespace Frelk::Umockdev
