// Which devices a stream accepts: a list of product ids and one interface kind; AnyValue in
// either place accepts everything there.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace Orvel::USB
{

class CDeviceFilter
{
public:
    static constexpr std::int32_t AnyValue = -2;

    CDeviceFilter() = default;
    CDeviceFilter(std::vector<std::int32_t> productIds, std::int32_t interfaceKind)
        : m_productIds(std::move(productIds)), m_interfaceKind(interfaceKind)
    {
    }

    // An empty product id list matches nothing; a negative id other than AnyValue matches no device.
    bool Accepts(std::uint32_t productId, std::int32_t interfaceKind) const;

    const std::vector<std::int32_t>& GetProductIds() const { return m_productIds; }
    std::int32_t GetInterfaceKind() const { return m_interfaceKind; }

private:
    std::vector<std::int32_t> m_productIds;
    std::int32_t m_interfaceKind = AnyValue;
};

} // namespace Orvel::USB
