// I/O control codes of the maker's legacy driver (buffered, device type 0x22, any access).
// Multi-byte values in their buffers are little-endian.
#pragma once

#include <cstdint>

namespace Orvel::USB::Platform::LegacyIoctl
{

inline constexpr std::uint32_t RegisterEvent = 0x222000;
inline constexpr std::uint32_t UnregisterEvent = 0x222004;
// No input; up to 16 bytes of one event record, 0 bytes when there are no more.
inline constexpr std::uint32_t GetEvent = 0x22200C;
// Up to 255 bytes of narrow text, not terminated.
inline constexpr std::uint32_t GetDriverName = 0x222080;
// One byte each: a string descriptor index.
inline constexpr std::uint32_t GetManufacturerIndex = 0x2220C0;
inline constexpr std::uint32_t GetProductIndex = 0x2220C4;
inline constexpr std::uint32_t GetSerialIndex = 0x2220C8;
inline constexpr std::uint32_t GetInterfaceStringIndex = 0x2220CC;
// Two bytes: the interface number.
inline constexpr std::uint32_t GetInterfaceNumber = 0x2220D0;
// Input an 8-byte setup packet; output the data stage of a device-to-host control transfer.
inline constexpr std::uint32_t ControlTransfer = 0x222100;

inline constexpr std::uint32_t EventRecordSize = 16;
inline constexpr std::uint32_t DriverNameMaxSize = 255;

} // namespace Orvel::USB::Platform::LegacyIoctl
