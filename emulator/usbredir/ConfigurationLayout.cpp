/*
 * Walks a configuration descriptor set once, collecting interfaces, their alternate settings and
 * each setting's endpoints into vectors that the Find functions search linearly. Parse rejects the
 * whole set on any length mismatch, or on an endpoint that comes before any interface.
 */
#include "emulator/usbredir/ConfigurationLayout.h"

#include <algorithm>

namespace Frelk::Emulator::Usbredir
{

namespace
{

constexpr std::uint8_t ConfigurationType = 2;
constexpr std::uint8_t InterfaceType = 4;
constexpr std::uint8_t EndpointType = 5;
constexpr std::size_t ConfigurationSize = 9;
constexpr std::size_t InterfaceSize = 9;
constexpr std::size_t EndpointSize = 7;

// Little-endian 16-bit field at offset at; the caller keeps at + 1 in range.
std::uint16_t Le16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Returns the existing entry for number, or appends one, so alternate settings of one interface
// gather under a single entry in any order.
CInterfaceLayout& InterfaceNumbered(CConfigurationLayout& layout, std::uint8_t number)
{
    auto found = std::find_if(layout.Interfaces.begin(), layout.Interfaces.end(),
                              [&](const CInterfaceLayout& candidate) { return candidate.Number == number; });
    if (found != layout.Interfaces.end())
    {
        return *found;
    }
    layout.Interfaces.push_back({number, {}});
    return layout.Interfaces.back();
}

} // namespace

const CAltSettingLayout* CInterfaceLayout::FindAltSetting(std::uint8_t number) const
{
    auto found = std::find_if(AltSettings.begin(), AltSettings.end(),
                              [&](const CAltSettingLayout& setting) { return setting.Number == number; });
    return found == AltSettings.end() ? nullptr : &*found;
}

// Class-specific descriptors between the standard ones are skipped; an endpoint belongs to the
// alternate setting whose interface descriptor came last.
std::optional<CConfigurationLayout> CConfigurationLayout::Parse(std::span<const std::uint8_t> descriptors)
{
    // The set must open with a configuration descriptor whose wTotalLength equals the span size
    // exactly, so a truncated or padded buffer is refused.
    if (descriptors.size() < ConfigurationSize || descriptors[1] != ConfigurationType ||
        Le16(descriptors, 2) != descriptors.size())
    {
        return std::nullopt;
    }
    CConfigurationLayout layout;
    layout.Value = descriptors[5];
    CAltSettingLayout* current = nullptr;
    // Starts after the configuration descriptor, using its own bLength rather than the fixed 9.
    for (std::size_t at = descriptors[0]; at < descriptors.size();)
    {
        const std::size_t length = descriptors[at];
        // A length of 0 would never advance and a length of 1 has no type byte; a length that runs
        // past the end means the set is truncated.
        if (length < 2 || at + length > descriptors.size())
        {
            return std::nullopt;
        }
        const std::span<const std::uint8_t> descriptor = descriptors.subspan(at, length);
        // Interface or endpoint descriptors that are too short are skipped, like the
        // class-specific ones.
        if (descriptor[1] == InterfaceType && length >= InterfaceSize)
        {
            CInterfaceLayout& owner = InterfaceNumbered(layout, descriptor[2]);
            // Bytes 3, 5, 6 and 7 are the alternate setting, class, subclass and protocol; the
            // endpoint count in byte 4 is not compared with the endpoints that follow.
            owner.AltSettings.push_back({descriptor[3], descriptor[5], descriptor[6], descriptor[7], {}});
            // Reassigned after every interface descriptor, because adding an interface can
            // reallocate Interfaces and move the setting current pointed into.
            current = &owner.AltSettings.back();
        }
        else if (descriptor[1] == EndpointType && length >= EndpointSize)
        {
            if (current == nullptr)
            {
                return std::nullopt;
            }
            // Address, attributes, max packet size from bytes 4 and 5, then interval.
            current->Endpoints.push_back({descriptor[2], descriptor[3], Le16(descriptor, 4), descriptor[6]});
        }
        at += length;
    }
    return layout;
}

const CInterfaceLayout* CConfigurationLayout::FindInterface(std::uint8_t number) const
{
    auto found = std::find_if(Interfaces.begin(), Interfaces.end(),
                              [&](const CInterfaceLayout& candidate) { return candidate.Number == number; });
    return found == Interfaces.end() ? nullptr : &*found;
}

} // namespace Frelk::Emulator::Usbredir
