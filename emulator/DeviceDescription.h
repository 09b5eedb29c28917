// The instrument's USB description: descriptors, vendor requests and the legacy driver's
// description I/O controls, answered from the configuration and the running firmware; when the
// configuration asks for them, the Microsoft OS 2.0 descriptors with which Windows binds WinUSB.
#pragma once

#include "emulator/FirmwareVersion.h"
#include "emulator/InstrumentConfig.h"
#include "emulator/UsbRequests.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Frelk::Emulator
{

// What the description reports of the firmware that runs right now.
struct CRunningFirmware
{
    std::uint8_t Mode = 0;
    CFirmwareVersion Os;
};

class CDeviceDescription
{
public:
    // The configuration must outlive the description.
    explicit CDeviceDescription(const CInstrumentConfig& config) : m_config(config) {}

    // Nothing when the request stalls; answers are cut to the packet's length.
    std::optional<std::vector<std::uint8_t>> ControlIn(const CSetupPacket& setup,
                                                       const CRunningFirmware& running) const;
    // The description I/O controls of a legacy driver (driver name, string indices, interface
    // number, control transfer); nothing for any other code or a malformed input.
    std::optional<std::vector<std::uint8_t>> DescriptionIoctl(std::uint32_t code,
                                                              std::span<const std::uint8_t> input,
                                                              const CRunningFirmware& running) const;

    std::vector<std::uint8_t> DeviceDescriptor() const;
    std::vector<std::uint8_t> ConfigurationDescriptor() const;
    // Only with the configuration's MsOsInterfaceGuid; the set comes by the vendor request it names.
    std::vector<std::uint8_t> BosDescriptor() const;

private:
    std::optional<std::vector<std::uint8_t>> Descriptor(const CSetupPacket& setup) const;
    std::optional<std::vector<std::uint8_t>> StringDescriptor(std::uint8_t index,
                                                              std::uint16_t language) const;
    std::optional<std::vector<std::uint8_t>> VendorDeviceRequest(std::uint8_t request,
                                                                 const CRunningFirmware& running) const;
    std::optional<std::vector<std::uint8_t>> VendorInterfaceRequest(const CSetupPacket& setup) const;
    bool VendorRequestFails(std::uint8_t request) const;
    bool HasMsOsDescriptors() const;

    const CInstrumentConfig& m_config;
};

} // namespace Frelk::Emulator
