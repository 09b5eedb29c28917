/*
 * Models one flash area whose sectors enter the map only once erased, so never-erased sectors read
 * as nothing and cannot be written. A transfer runs Begin, then Write for each chunk, then End.
 * Begin checks that the range lies in the area on erased, unwritten sectors. Write programs the
 * chunks in order and folds them into a running 16-bit byte sum. End compares length and sum and
 * keeps a copy of the written bytes as the accepted image, which Erase and a new transfer both
 * drop.
 */
#include "emulator/FlashArea.h"

#include "message-core/ByteSum.h"

#include <algorithm>

namespace Frelk::Emulator
{

std::uint64_t CFlashArea::AreaSize() const
{
    // The count is widened to 64 bits before multiplying; the default 64 sectors of 65536 bytes
    // give 4194304.
    return std::uint64_t{m_layout.SectorCount} * m_layout.SectorSize;
}

EItStatus CFlashArea::Erase(std::uint32_t sector)
{
    if (m_transfer)
    {
        // Refused while a transfer runs, so bytes the transfer has already written cannot be wiped
        // under it.
        return ItStatusWrongState;
    }
    if (sector >= m_layout.SectorCount)
    {
        return ItStatusOutOfRange;
    }
    // Every erase, even of a sector erased before, refills it with 0xFF, marks it unwritten and
    // adds it to the log.
    m_sectors[sector] = CSector{std::vector<std::uint8_t>(m_layout.SectorSize, 0xFF), false};
    m_accepted.reset();
    m_eraseLog.push_back(sector);
    return ItStatusOk;
}

EItStatus CFlashArea::BeginTransfer(std::uint32_t address, std::uint32_t length)
{
    if (m_transfer)
    {
        return ItStatusWrongState;
    }
    // The end is computed in 64 bits so a large length cannot wrap past the area's end. With the
    // default area, address 0x00110000 and length 0x20000 give offset 0x10000 and end 0x30000,
    // which lies inside 0x400000.
    if (length == 0 || address < m_layout.StartAddress ||
        std::uint64_t{address - m_layout.StartAddress} + length > AreaSize())
    {
        return ItStatusOutOfRange;
    }
    const std::uint64_t offset = address - m_layout.StartAddress;
    if (!RangeIsErased(offset, length))
    {
        return ItStatusNotErased;
    }
    m_accepted.reset();
    m_transfer = CTransfer{offset, length, 0, 0};
    return ItStatusOk;
}

// A refused chunk ends the transfer: the image can no longer be complete.
EItStatus CFlashArea::Write(std::span<const std::uint8_t> chunk)
{
    if (!m_transfer)
    {
        return ItStatusWrongState;
    }
    // A chunk may not run past the announced length, and each chunk lands at the next unreceived
    // offset, so chunks must arrive in order.
    if (chunk.size() > m_transfer->Length - m_transfer->Received)
    {
        m_transfer.reset();
        return ItStatusLengthMismatch;
    }
    Program(m_transfer->Offset + m_transfer->Received, chunk);
    m_transfer->Received += static_cast<std::uint32_t>(chunk.size());
    // The previous sum seeds the next one, so the final sum covers all chunks as one run of bytes.
    m_transfer->Sum = Torva::ByteSum16(chunk.data(), chunk.size(), m_transfer->Sum);
    return ItStatusOk;
}

EItStatus CFlashArea::EndTransfer(std::uint16_t checksum)
{
    if (!m_transfer)
    {
        return ItStatusWrongState;
    }
    // The transfer is copied and cleared before the checks, so an end that fails either check also
    // ends the transfer.
    const CTransfer transfer = *m_transfer;
    m_transfer.reset();
    if (transfer.Received != transfer.Length)
    {
        return ItStatusLengthMismatch;
    }
    if (transfer.Sum != checksum)
    {
        return ItStatusChecksumMismatch;
    }
    m_accepted = ReadRange(transfer.Offset, transfer.Length);
    return ItStatusOk;
}

std::optional<std::uint8_t> CFlashArea::ReadByte(std::uint32_t address) const
{
    if (address < m_layout.StartAddress || address - m_layout.StartAddress >= AreaSize())
    {
        return std::nullopt;
    }
    const std::uint64_t offset = address - m_layout.StartAddress;
    const auto sector = m_sectors.find(static_cast<std::uint32_t>(offset / m_layout.SectorSize));
    if (sector == m_sectors.end())
    {
        return std::nullopt;
    }
    return sector->second.Bytes[offset % m_layout.SectorSize];
}

// Every sector the range touches must be erased and not yet written.
bool CFlashArea::RangeIsErased(std::uint64_t offset, std::uint64_t length) const
{
    // Callers pass a non-zero length, as BeginTransfer checks. With 65536-byte sectors, offset
    // 0xFFFF and length 2 touch sectors 0 and 1.
    const std::uint64_t first = offset / m_layout.SectorSize;
    const std::uint64_t last = (offset + length - 1) / m_layout.SectorSize;
    for (std::uint64_t index = first; index <= last; ++index)
    {
        const auto sector = m_sectors.find(static_cast<std::uint32_t>(index));
        if (sector == m_sectors.end() || sector->second.Programmed)
        {
            return false;
        }
    }
    return true;
}

void CFlashArea::Program(std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty())
    {
        // at() finds the sector present because BeginTransfer checked the whole range. Each pass
        // copies up to the end of one sector, so a chunk crossing a boundary takes two passes.
        CSector& sector = m_sectors.at(static_cast<std::uint32_t>(offset / m_layout.SectorSize));
        const std::size_t within = offset % m_layout.SectorSize;
        const std::size_t count = std::min<std::size_t>(bytes.size(), m_layout.SectorSize - within);
        std::copy_n(bytes.begin(), count, sector.Bytes.begin() + static_cast<std::ptrdiff_t>(within));
        sector.Programmed = true;
        m_bytesWritten += count;
        offset += count;
        bytes = bytes.subspan(count);
    }
}

std::vector<std::uint8_t> CFlashArea::ReadRange(std::uint64_t offset, std::uint32_t length) const
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(length);
    while (bytes.size() < length)
    {
        // Walks sector by sector like Program, over sectors the finished transfer wrote.
        const CSector& sector = m_sectors.at(static_cast<std::uint32_t>(offset / m_layout.SectorSize));
        const std::size_t within = offset % m_layout.SectorSize;
        const std::size_t count = std::min<std::size_t>(length - bytes.size(), m_layout.SectorSize - within);
        bytes.insert(bytes.end(), sector.Bytes.begin() + static_cast<std::ptrdiff_t>(within),
                     sector.Bytes.begin() + static_cast<std::ptrdiff_t>(within + count));
        offset += count;
    }
    return bytes;
}

} // namespace Frelk::Emulator
