// Read-only view of the firmware container's entry table.
//
// The view refers to the container bytes in place and never copies or frees them; the bytes must
// outlive it (the carried container lives for the whole run).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

class CCabFile
{
public:
    static constexpr std::size_t EntryCount = 4;
    static constexpr std::size_t TableSize = 8 * EntryCount;

    CCabFile(const std::uint8_t* data, std::size_t length);

    // The table check run at start-up and before every update. Beyond the overlap rule it also
    // rejects a container too short for its table and entries that reach past its end.
    bool IsValid() const;

    // An index beyond the table reads as an empty entry (0, 0).
    std::uint32_t GetEntryOffset(std::size_t index) const;
    std::uint32_t GetEntrySize(std::size_t index) const;
    bool IsEntryInUse(std::size_t index) const;
    // The bytes of an entry in use that lies inside the container; empty otherwise.
    std::span<const std::uint8_t> GetEntryBytes(std::size_t index) const;

    const std::uint8_t* GetData() const { return m_data; }
    std::size_t GetLength() const { return m_length; }

private:
    struct CEntry
    {
        std::uint32_t Offset = 0;
        std::uint32_t Size = 0;
    };

    const CEntry& Entry(std::size_t index) const;
    bool LiesInside(const CEntry& entry) const;
    bool AnyEntryInUse() const;
    bool EntriesInUseOverlap() const;

    std::array<CEntry, EntryCount> m_entries{};
    const std::uint8_t* m_data;
    std::size_t m_length;
    bool m_tableComplete = false;
};
