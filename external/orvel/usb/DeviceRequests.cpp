/*
 * Builds the control setup packets of the capability query and reads short vendor values through
 * them. DescriptorRequest makes a standard GET_DESCRIPTOR request; VendorDeviceRequest and
 * VendorInterfaceRequest make vendor device-to-host requests. ReadValue sends such a packet
 * through the caller's control-in function and rebuilds a little-endian value of setup.Length
 * bytes. VendorValue supplies the length and the field setter for a vendor request number, so a
 * caller can pair VendorDeviceRequest, ReadValue and Store.
 */
#include "external/orvel/usb/DeviceRequests.h"

#include <algorithm>
#include <array>

namespace Orvel::USB::Capabilities
{

namespace
{

// Standard USB request types: device-to-host with a standard, vendor-device or vendor-interface
// recipient; 6 is GET_DESCRIPTOR.
constexpr std::uint8_t StandardDeviceToHost = 0x80;
constexpr std::uint8_t VendorDeviceToHostDevice = 0xC0;
constexpr std::uint8_t VendorDeviceToHostInterface = 0xC1;
constexpr std::uint8_t GetDescriptorRequest = 6;

std::uint16_t To16(std::uint32_t value)
{
    return static_cast<std::uint16_t>(value);
}

// Requests 0 to 5 read 2 bytes and keep the low 16 bits; request 8 reads 4 bytes into MaxMsgSize
// unchanged.
const std::array<CVendorValue, 7> VendorValues = {{
    {0, 2, [](CUSBDeviceInfo::CFields& f, std::uint32_t v) { f.DeviceValue0 = To16(v); }},
    {1, 2, [](CUSBDeviceInfo::CFields& f, std::uint32_t v) { f.HardwareRevision = To16(v); }},
    {2, 2, [](CUSBDeviceInfo::CFields& f, std::uint32_t v) { f.Mode = To16(v); }},
    {3, 2, [](CUSBDeviceInfo::CFields& f, std::uint32_t v) { f.BuildType = To16(v); }},
    {4, 2, [](CUSBDeviceInfo::CFields& f, std::uint32_t v) { f.OsVersion = To16(v); }},
    {5, 2, [](CUSBDeviceInfo::CFields& f, std::uint32_t v) { f.OsBuild = To16(v); }},
    {8, 4, [](CUSBDeviceInfo::CFields& f, std::uint32_t v) { f.MaxMsgSize = v; }},
}};

} // namespace

Platform::CSetupPacket DescriptorRequest(std::uint8_t type, std::uint8_t index, std::uint16_t length)
{
    Platform::CSetupPacket setup;
    setup.RequestType = StandardDeviceToHost;
    setup.Request = GetDescriptorRequest;
    // Descriptor type goes in the high byte and index in the low byte, e.g. type 3, index 2 gives
    // 0x0302.
    setup.Value = static_cast<std::uint16_t>(type << 8 | index);
    // String descriptors carry the language ID in Index; every other type sends 0.
    setup.Index = type == Platform::DescriptorTypeString ? Platform::LanguageEnglishUs : 0;
    setup.Length = length;
    return setup;
}

Platform::CSetupPacket VendorDeviceRequest(std::uint8_t request, std::uint16_t length)
{
    Platform::CSetupPacket setup;
    setup.RequestType = VendorDeviceToHostDevice;
    setup.Request = request;
    setup.Length = length;
    return setup;
}

Platform::CSetupPacket VendorInterfaceRequest(std::uint8_t request, std::uint16_t interfaceNumber,
                                              std::uint16_t length)
{
    Platform::CSetupPacket setup;
    setup.RequestType = VendorDeviceToHostInterface;
    setup.Request = request;
    setup.Index = interfaceNumber;
    setup.Length = length;
    return setup;
}

std::optional<std::uint32_t> ReadValue(const CControlIn& controlIn, const Platform::CSetupPacket& setup)
{
    std::array<std::uint8_t, 4> bytes{};
    std::size_t length = setup.Length;
    // The buffer holds 4 bytes, so 0 or more than 4 fails before any transfer is made.
    if (length == 0 || length > bytes.size())
    {
        return std::nullopt;
    }
    Platform::CTransferResult transfer = controlIn(setup, std::span<std::uint8_t>(bytes.data(), length));
    // A short or failed transfer yields no value.
    if (!transfer.IsOk() || transfer.Count != length)
    {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    // Walks from the last byte down, so bytes[0] ends up least significant: 0x34, 0x12 with length
    // 2 gives 0x1234.
    for (std::size_t i = length; i-- > 0;)
    {
        value = value << 8 | bytes[i];
    }
    return value;
}

std::uint16_t LittleEndian16(const std::uint8_t* bytes)
{
    // Needs at least two readable bytes; bytes[0] is the low byte.
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

const CVendorValue& VendorValue(std::uint8_t request)
{
    // Linear search over the seven entries; the first entry with a matching number is returned.
    return *std::find_if(VendorValues.begin(), VendorValues.end(),
                         [&](const CVendorValue& v) { return v.Request == request; });
}

} // namespace Orvel::USB::Capabilities
