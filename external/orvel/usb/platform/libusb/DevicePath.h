// The path by which the transport knows a USB device: "usb:<bus>-<port>.<port>...:<address>", the
// bus, the chain of hub ports from the root and the bus address. It stays the same while the
// device stays on the bus; the address is new every time a device enumerates, so a device that
// comes back (after a reboot, or plugged into the same port again) gets a new path.
#pragma once

#include <cstdint>
#include <libusb.h>
#include <span>
#include <string>

namespace Orvel::USB::Platform::LibUsb
{

std::string FormatDevicePath(std::uint8_t bus, std::span<const std::uint8_t> ports, std::uint8_t address);

// Does not block.
std::string DevicePathOf(libusb_device* device);

} // namespace Orvel::USB::Platform::LibUsb
