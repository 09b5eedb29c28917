// How long the emulated instrument takes for what it does. The instant profile adds no delay:
// frames are answered inside the call that delivers them, and only a reboot goes through the
// host's scheduler (with no delay), so that the instrument leaves after the write that asked for
// it has completed. The realistic one approximates a USB 2.0 high-speed instrument with NOR flash.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace Frelk::Emulator
{

struct CTimingProfile
{
    double BulkBytesPerSecond = 0; // 0: transfers take no time
    std::chrono::microseconds ReplyLatency{0};
    std::chrono::microseconds SectorEraseTime{0};
    double FlashWriteBytesPerSecond = 0;     // 0: writes take no time
    std::chrono::microseconds ResetTime{0};  // from a reboot request until the instrument leaves
    std::chrono::microseconds RebootTime{0}; // away from the bus during a reboot

    static CTimingProfile Instant();
    static CTimingProfile Realistic();
    // "instant" or "realistic"; nothing for any other name.
    static std::optional<CTimingProfile> FromName(std::string_view name);

    // Time from receiving a frame of this size until its reply is ready, plus the flash work.
    std::chrono::microseconds TransferTime(std::uint64_t bytes) const;
    std::chrono::microseconds WriteTime(std::uint64_t bytes) const;
};

} // namespace Frelk::Emulator
