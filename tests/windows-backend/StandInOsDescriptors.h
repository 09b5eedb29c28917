// What Windows makes of a device's Microsoft OS 2.0 descriptors, for the stand-in: a USB 2.01
// device's BOS descriptor names the vendor request that returns the descriptor set; a set with the
// compatible id "WINUSB" gets WinUSB as its driver and the interface classes of its
// DeviceInterfaceGUIDs property. Any thread.
#pragma once

#include "emulator/UsbRequests.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Orvel::USB::Platform::Windows::Test
{

using CControlIn =
    std::function<std::optional<std::vector<std::uint8_t>>(const Frelk::Emulator::CSetupPacket&)>;

struct CWinUsbBinding
{
    // The interface classes as written in the property, braces included.
    std::vector<std::string> InterfaceGuids;
};

// Nothing when the device has no such descriptors or they do not ask for WinUSB.
std::optional<CWinUsbBinding> ReadMsOsDescriptors(const CControlIn& controlIn);

} // namespace Orvel::USB::Platform::Windows::Test
