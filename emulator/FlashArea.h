// The instrument's flash memory: one area of equal sectors. Sectors hold their old contents until
// erased; a transfer writes one contiguous range, only into erased sectors, and is accepted only
// when its length and 16-bit byte sum match what was announced.
//
// Not thread-safe; the instrument's lock guards it.
#pragma once

#include "emulator/InstrumentConfig.h"
#include "emulator/ItStatus.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace Frelk::Emulator
{

class CFlashArea
{
public:
    explicit CFlashArea(CMemoryArea layout) : m_layout(layout) {}

    EItStatus Erase(std::uint32_t sector);
    EItStatus BeginTransfer(std::uint32_t address, std::uint32_t length);
    EItStatus Write(std::span<const std::uint8_t> chunk);
    EItStatus EndTransfer(std::uint16_t checksum);
    // Drops a running transfer; what it wrote stays written (and not erased).
    void AbortTransfer() { m_transfer.reset(); }

    bool IsTransferRunning() const { return m_transfer.has_value(); }
    // The bytes of the last accepted transfer, until the next erase or transfer.
    const std::optional<std::vector<std::uint8_t>>& GetAcceptedImage() const { return m_accepted; }

    const CMemoryArea& GetLayout() const { return m_layout; }
    const std::vector<std::uint32_t>& GetEraseLog() const { return m_eraseLog; }
    std::uint64_t GetBytesWritten() const { return m_bytesWritten; }
    // Contents of one byte: 0xFF when erased; nothing while it holds the old firmware.
    std::optional<std::uint8_t> ReadByte(std::uint32_t address) const;

private:
    // Sectors never erased are absent and hold the old firmware, which may not be written over.
    struct CSector
    {
        std::vector<std::uint8_t> Bytes;
        bool Programmed = false;
    };
    struct CTransfer
    {
        std::uint64_t Offset = 0; // from the area's start
        std::uint32_t Length = 0;
        std::uint32_t Received = 0;
        std::uint16_t Sum = 0;
    };

    std::uint64_t AreaSize() const;
    bool RangeIsErased(std::uint64_t offset, std::uint64_t length) const;
    void Program(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> ReadRange(std::uint64_t offset, std::uint32_t length) const;

    CMemoryArea m_layout;
    std::map<std::uint32_t, CSector> m_sectors;
    std::optional<CTransfer> m_transfer;
    std::optional<std::vector<std::uint8_t>> m_accepted;
    std::vector<std::uint32_t> m_eraseLog;
    std::uint64_t m_bytesWritten = 0;
};

} // namespace Frelk::Emulator
