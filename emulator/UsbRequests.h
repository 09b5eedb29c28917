// The control-transfer setup packet and the legacy driver's I/O control codes the emulated
// instrument answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace Frelk::Emulator
{

struct CSetupPacket
{
    static constexpr std::size_t Size = 8;

    std::uint8_t RequestType = 0;
    std::uint8_t Request = 0;
    std::uint16_t Value = 0;
    std::uint16_t Index = 0;
    std::uint16_t Length = 0;

    // The 8-byte wire form, 16-bit fields little-endian; nothing unless exactly 8 bytes.
    static std::optional<CSetupPacket> Parse(std::span<const std::uint8_t> bytes);
};

namespace Usb
{
inline constexpr std::uint8_t StandardDeviceIn = 0x80;
inline constexpr std::uint8_t VendorDeviceIn = 0xC0;
inline constexpr std::uint8_t VendorInterfaceIn = 0xC1;
inline constexpr std::uint8_t GetDescriptor = 6;
inline constexpr std::uint8_t DeviceDescriptorType = 1;
inline constexpr std::uint8_t ConfigurationDescriptorType = 2;
inline constexpr std::uint8_t StringDescriptorType = 3;
inline constexpr std::uint8_t BosDescriptorType = 15;
inline constexpr std::uint16_t LanguageEnglishUs = 0x0409;
inline constexpr std::size_t DeviceDescriptorSize = 18;

// Endpoints of the instrument's one interface.
inline constexpr std::uint8_t InterruptInEndpoint = 0x81;
inline constexpr std::uint8_t BulkInEndpoint = 0x82;
inline constexpr std::uint8_t BulkOutEndpoint = 0x02;
inline constexpr std::size_t InterruptMaxBytes = 16;

// Microsoft OS 2.0 descriptors: the BOS descriptor's platform capability names the vendor request
// that returns the descriptor set (its index field MsOs20DescriptorIndex).
inline constexpr std::uint8_t MsOs20VendorCode = 0x20;
inline constexpr std::uint16_t MsOs20DescriptorIndex = 7;

// String descriptor indices.
inline constexpr std::uint8_t ManufacturerStringIndex = 1;
inline constexpr std::uint8_t ProductStringIndex = 2;
inline constexpr std::uint8_t SerialStringIndex = 3;
inline constexpr std::uint8_t InterfaceStringIndex = 4;
} // namespace Usb

// Vendor requests of the description.
enum EVendorRequest : std::uint8_t
{
    VendorDeviceValue0 = 0,
    VendorHardwareRevision = 1,
    VendorMode = 2,
    VendorBuildType = 3,
    VendorOsVersion = 4,
    VendorOsBuild = 5,
    VendorDeviceText = 6, // interface recipient, legacy only
    VendorMaxMsgSize = 8,
    VendorInterfaceKind = 9, // interface recipient, legacy only
};

// I/O controls of the legacy driver (buffered, device type 0x22).
enum ELegacyIoctl : std::uint32_t
{
    IoctlRegisterEvent = 0x222000,
    IoctlUnregisterEvent = 0x222004,
    IoctlGetEvent = 0x22200C,
    IoctlGetDriverName = 0x222080,
    IoctlGetManufacturerIndex = 0x2220C0,
    IoctlGetProductIndex = 0x2220C4,
    IoctlGetSerialIndex = 0x2220C8,
    IoctlGetInterfaceStringIndex = 0x2220CC,
    IoctlGetInterfaceNumber = 0x2220D0,
    IoctlControlTransfer = 0x222100,
};

} // namespace Frelk::Emulator
