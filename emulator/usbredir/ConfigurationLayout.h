// What a configuration descriptor says about a device's interfaces: their alternate settings and
// the endpoints of each, as the usbredir wire has to announce them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Frelk::Emulator::Usbredir
{

struct CEndpointLayout
{
    std::uint8_t Address = 0;    // with the direction bit
    std::uint8_t Attributes = 0; // the transfer type in bits 0 and 1
    std::uint16_t MaxPacketSize = 0;
    std::uint8_t Interval = 0;

    std::uint8_t TransferType() const { return Attributes & 0x03; }
};

struct CAltSettingLayout
{
    std::uint8_t Number = 0;
    std::uint8_t Class = 0;
    std::uint8_t SubClass = 0;
    std::uint8_t Protocol = 0;
    std::vector<CEndpointLayout> Endpoints;
};

struct CInterfaceLayout
{
    std::uint8_t Number = 0;
    std::vector<CAltSettingLayout> AltSettings; // in descriptor order

    const CAltSettingLayout* FindAltSetting(std::uint8_t number) const;
};

struct CConfigurationLayout
{
    std::uint8_t Value = 0; // bConfigurationValue
    std::vector<CInterfaceLayout> Interfaces;

    // Nothing when the bytes are not one whole configuration descriptor set.
    static std::optional<CConfigurationLayout> Parse(std::span<const std::uint8_t> descriptors);

    const CInterfaceLayout* FindInterface(std::uint8_t number) const;
};

} // namespace Frelk::Emulator::Usbredir
