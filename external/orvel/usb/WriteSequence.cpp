/*
 * Hands out the shared write sequence numbers under one lock.
 */
#include "external/orvel/usb/WriteSequence.h"

namespace Orvel::USB
{

std::int32_t CWriteSequence::Next()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::int32_t value = m_next;
    // After 0x7FFFFFFD is handed out, the next value is 0, so numbers never go negative.
    m_next = value >= LastValue ? 0 : value + 1;
    return value;
}

void CWriteSequence::Restart(std::int32_t next)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_next = next;
}

} // namespace Orvel::USB
