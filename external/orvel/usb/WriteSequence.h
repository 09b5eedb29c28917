// The sequence numbers of queued writes: 0, 1, 2, ... up to LastValue, then 0 again. One counter
// serves every device; any thread may take a number.
#pragma once

#include <cstdint>
#include <mutex>

namespace Orvel::USB
{

class CWriteSequence
{
public:
    static constexpr std::int32_t LastValue = 0x7FFFFFFD;

    explicit CWriteSequence(std::int32_t next = 0) : m_next(next) {}

    std::int32_t Next();
    // The number Next hands out next (0..LastValue).
    void Restart(std::int32_t next);

private:
    std::mutex m_lock; // guards m_next
    std::int32_t m_next;
};

} // namespace Orvel::USB
