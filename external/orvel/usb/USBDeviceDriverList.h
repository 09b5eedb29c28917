// The devices the manager knows: each device interface path with the interface class it was
// found under. Paths compare exactly (case-sensitive). GUI thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Orvel::USB
{

class CUSBDeviceDriverList
{
public:
    struct CEntry
    {
        std::string Path;
        std::string Guid; // text form of the interface class GUID; empty until set
    };

    virtual ~CUSBDeviceDriverList() = default;

    void Add(const std::string& path);
    void SetGuid(std::size_t index, const std::string& guid);
    const std::string& GetGuid(std::size_t index) const;
    // Index of the first entry with this path, or 0 when there is none.
    std::size_t IndexOf(const std::string& path) const;
    bool Contains(const std::string& path) const;
    void Remove(const std::string& path);
    std::size_t GetCount() const { return m_entries.size(); }
    const CEntry& At(std::size_t index) const { return m_entries.at(index); }

private:
    std::vector<CEntry>::const_iterator Find(const std::string& path) const;

    std::vector<CEntry> m_entries;
};

} // namespace Orvel::USB
