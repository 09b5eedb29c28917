// The control requests of the capability query, shared by both driver kinds: the three setup
// packet forms, little-endian values read through any control-in path, and the vendor values
// of the description.
#pragma once

#include "external/orvel/usb/USBDeviceInfo.h"
#include "external/orvel/usb/platform/UsbPlatform.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace Orvel::USB::Capabilities
{

// One device-to-host control transfer: fills data, returns the bytes received.
using CControlIn =
    std::function<Platform::CTransferResult(const Platform::CSetupPacket&, std::span<std::uint8_t>)>;

Platform::CSetupPacket DescriptorRequest(std::uint8_t type, std::uint8_t index, std::uint16_t length);
Platform::CSetupPacket VendorDeviceRequest(std::uint8_t request, std::uint16_t length);
Platform::CSetupPacket VendorInterfaceRequest(std::uint8_t request, std::uint16_t interfaceNumber,
                                              std::uint16_t length);

// The request's little-endian value of setup.Length (1 to 4) bytes, or none unless exactly that
// many bytes came back.
std::optional<std::uint32_t> ReadValue(const CControlIn& controlIn, const Platform::CSetupPacket& setup);

std::uint16_t LittleEndian16(const std::uint8_t* bytes);

// A 16-bit or 32-bit vendor device request and the description field it fills.
struct CVendorValue
{
    std::uint8_t Request;
    std::uint16_t Length;
    void (*Store)(CUSBDeviceInfo::CFields& fields, std::uint32_t value);
};

// Requests 0-5 and 8 by number.
const CVendorValue& VendorValue(std::uint8_t request);

} // namespace Orvel::USB::Capabilities
