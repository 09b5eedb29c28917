/*
 * Parses a container's table of four offset/size pairs at construction and checks that the entries
 * in use lie inside the container without overlapping. An entry is in use unless its offset is
 * NoOffset or its size is 0 or above LargestSize. Range ends are computed in 64 bits so offset
 * plus size cannot wrap.
 */
#include "engine/CabFile.h"

#include "message-core/BitStream.h"

#include <algorithm>

namespace
{

constexpr std::uint32_t NoOffset = 0xFFFFFFFF;
constexpr std::uint32_t LargestSize = 0xFFFFFFFE;

bool InUse(std::uint32_t offset, std::uint32_t size)
{
    return offset != NoOffset && size >= 1 && size <= LargestSize;
}

std::uint64_t End(std::uint32_t offset, std::uint32_t size)
{
    return std::uint64_t{offset} + size;
}

} // namespace

CCabFile::CCabFile(const std::uint8_t* data, std::size_t length) : m_data(data), m_length(length)
{
    const std::size_t readable = std::min(length, TableSize);
    Torva::CBitStreamI stream(data, static_cast<std::uint32_t>(readable * 8));
    for (CEntry& entry : m_entries)
    {
        entry.Offset = stream.GetU32();
        entry.Size = stream.GetU32();
    }
    // A container shorter than the 32-byte table leaves this false, and IsValid then rejects it
    // whatever the entries read.
    m_tableComplete = !stream.HasOverrun();
}

bool CCabFile::IsValid() const
{
    // A table whose entries are all unused is invalid too.
    if (!m_tableComplete || !AnyEntryInUse())
    {
        return false;
    }
    for (std::size_t i = 0; i < EntryCount; ++i)
    {
        if (IsEntryInUse(i) && !LiesInside(m_entries[i]))
        {
            return false;
        }
    }
    return !EntriesInUseOverlap();
}

std::uint32_t CCabFile::GetEntryOffset(std::size_t index) const
{
    return Entry(index).Offset;
}

std::uint32_t CCabFile::GetEntrySize(std::size_t index) const
{
    return Entry(index).Size;
}

bool CCabFile::IsEntryInUse(std::size_t index) const
{
    return InUse(Entry(index).Offset, Entry(index).Size);
}

std::span<const std::uint8_t> CCabFile::GetEntryBytes(std::size_t index) const
{
    if (!IsEntryInUse(index) || !LiesInside(Entry(index)))
    {
        return {};
    }
    return {m_data + Entry(index).Offset, Entry(index).Size};
}

const CCabFile::CEntry& CCabFile::Entry(std::size_t index) const
{
    // Out-of-range indices read as (0, 0), which InUse treats as not in use.
    static constexpr CEntry empty{};
    return index < EntryCount ? m_entries[index] : empty;
}

bool CCabFile::LiesInside(const CEntry& entry) const
{
    return End(entry.Offset, entry.Size) <= m_length;
}

bool CCabFile::AnyEntryInUse() const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [](const CEntry& entry) { return InUse(entry.Offset, entry.Size); });
}

bool CCabFile::EntriesInUseOverlap() const
{
    for (std::size_t i = 0; i < EntryCount; ++i)
    {
        for (std::size_t j = i + 1; j < EntryCount; ++j)
        {
            const CEntry& a = m_entries[i];
            const CEntry& b = m_entries[j];
            // Half-open ranges overlap when each starts before the other ends: [0,16) and [16,32)
            // share no byte and pass, while [0,17) and [16,32) fail.
            if (IsEntryInUse(i) && IsEntryInUse(j) && a.Offset < End(b.Offset, b.Size) &&
                b.Offset < End(a.Offset, a.Size))
            {
                return true;
            }
        }
    }
    return false;
}
