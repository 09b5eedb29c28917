/*
 * A device passes when a listed id is AnyValue or equals its product id, and the filter's
 * interface kind is AnyValue or equals the device's.
 */
#include "external/orvel/usb/DeviceFilter.h"

#include <algorithm>

namespace Orvel::USB
{

bool CDeviceFilter::Accepts(std::uint32_t productId, std::int32_t interfaceKind) const
{
    bool productMatches = std::any_of(
        m_productIds.begin(), m_productIds.end(),
        [&](std::int32_t id) { return id == AnyValue || static_cast<std::int64_t>(id) == productId; });
    bool kindMatches = m_interfaceKind == AnyValue || m_interfaceKind == interfaceKind;
    return productMatches && kindMatches;
}

} // namespace Orvel::USB
