/*
 * Implements the path list as a vector in insertion order, searched linearly. Add does not check
 * for an existing path, so a path added twice has two entries, and Find, IndexOf and Remove act on
 * the first. SetGuid, GetGuid and At throw std::out_of_range for a bad index.
 */
#include "external/orvel/usb/USBDeviceDriverList.h"

#include <algorithm>

namespace Orvel::USB
{

void CUSBDeviceDriverList::Add(const std::string& path)
{
    m_entries.push_back({path, {}});
}

void CUSBDeviceDriverList::SetGuid(std::size_t index, const std::string& guid)
{
    m_entries.at(index).Guid = guid;
}

const std::string& CUSBDeviceDriverList::GetGuid(std::size_t index) const
{
    return m_entries.at(index).Guid;
}

std::vector<CUSBDeviceDriverList::CEntry>::const_iterator
CUSBDeviceDriverList::Find(const std::string& path) const
{
    return std::find_if(m_entries.begin(), m_entries.end(), [&](const CEntry& e) { return e.Path == path; });
}

std::size_t CUSBDeviceDriverList::IndexOf(const std::string& path) const
{
    auto it = Find(path);
    // A missing path and a path at index 0 both yield 0, so check Contains first.
    return it == m_entries.end() ? 0 : static_cast<std::size_t>(it - m_entries.begin());
}

bool CUSBDeviceDriverList::Contains(const std::string& path) const
{
    return Find(path) != m_entries.end();
}

void CUSBDeviceDriverList::Remove(const std::string& path)
{
    auto it = Find(path);
    if (it != m_entries.end())
    {
        m_entries.erase(it);
    }
}

} // namespace Orvel::USB
