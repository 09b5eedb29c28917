/*
 * Builds the two named timing profiles and turns byte counts into durations at a profile's rates.
 * Durations are rounded up to whole microseconds, so any nonzero amount at a positive rate takes
 * at least one microsecond.
 */
#include "emulator/Timing.h"

#include <cmath>

namespace Frelk::Emulator
{

namespace
{
std::chrono::microseconds AtRate(std::uint64_t bytes, double bytesPerSecond)
{
    // A zero or negative rate means the step takes no time, which is how Instant() gets no delay
    // from its default fields.
    if (bytesPerSecond <= 0)
    {
        return std::chrono::microseconds{0};
    }
    // For example, 1000 bytes at 8e6 bytes/s gives 1000 * 1e6 / 8e6 = 125 µs exactly, while 1 byte
    // gives 0.125, which rounds up to 1 µs.
    return std::chrono::microseconds{static_cast<std::int64_t>(std::ceil(bytes * 1e6 / bytesPerSecond))};
}
} // namespace

CTimingProfile CTimingProfile::Instant()
{
    return {};
}

CTimingProfile CTimingProfile::Realistic()
{
    using namespace std::chrono_literals;
    CTimingProfile profile;
    profile.BulkBytesPerSecond = 40e6;
    profile.ReplyLatency = 125us; // one high-speed microframe
    profile.SectorEraseTime = 30ms;
    profile.FlashWriteBytesPerSecond = 8e6;
    profile.ResetTime = 20ms;
    profile.RebootTime = 2s;
    return profile;
}

std::optional<CTimingProfile> CTimingProfile::FromName(std::string_view name)
{
    if (name == "instant")
    {
        return Instant();
    }
    if (name == "realistic")
    {
        return Realistic();
    }
    return std::nullopt;
}

std::chrono::microseconds CTimingProfile::TransferTime(std::uint64_t bytes) const
{
    return AtRate(bytes, BulkBytesPerSecond);
}

std::chrono::microseconds CTimingProfile::WriteTime(std::uint64_t bytes) const
{
    return AtRate(bytes, FlashWriteBytesPerSecond);
}

} // namespace Frelk::Emulator
