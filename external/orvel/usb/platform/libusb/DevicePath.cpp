/*
 * Builds the transport's path text for a libusb device from its bus number, its chain of hub ports
 * and its bus address.
 */
#include "external/orvel/usb/platform/libusb/DevicePath.h"

#include <array>

namespace Orvel::USB::Platform::LibUsb
{

namespace
{
// USB 3 allows seven tiers of hubs below the root.
constexpr std::size_t MaxPortDepth = 7;
} // namespace

std::string FormatDevicePath(std::uint8_t bus, std::span<const std::uint8_t> ports, std::uint8_t address)
{
    std::string path = "usb:" + std::to_string(bus);
    for (std::size_t i = 0; i < ports.size(); ++i)
    {
        // The first port follows a dash and later ones a dot: bus 1, ports {2, 4} and address 9
        // give "usb:1-2.4:9".
        path += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
    }
    return path + ":" + std::to_string(address);
}

std::string DevicePathOf(libusb_device* device)
{
    std::array<std::uint8_t, MaxPortDepth> ports{};
    const int depth = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
    // A negative libusb result, or a depth of 0, leaves the chain empty, so the path reads
    // "usb:1:9".
    const std::size_t count = depth > 0 ? static_cast<std::size_t>(depth) : 0;
    return FormatDevicePath(libusb_get_bus_number(device), std::span(ports).first(count),
                            libusb_get_device_address(device));
}

} // namespace Orvel::USB::Platform::LibUsb
