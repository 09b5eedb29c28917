// What umockdev needs to show one USB device: its sysfs directory with the attributes and the
// "descriptors" file that libusb reads, its udev properties and its device node, as one record in
// umockdev's text format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Frelk::Umockdev
{

struct CUsbDeviceNode
{
    std::uint8_t Bus = 1;
    std::uint8_t Port = 1; // on the root hub
    std::uint8_t Address = 0;
    // The device descriptor followed by every configuration descriptor, as on the bus.
    std::vector<std::uint8_t> Descriptors;
};

// "/sys/devices/usb1/1-3": the device's sysfs path; umockdev's calls take it in this form.
std::string SysfsPath(const CUsbDeviceNode& node);
// "/dev/bus/usb/001/005".
std::string DeviceNodePath(const CUsbDeviceNode& node);
std::string UsbDeviceRecord(const CUsbDeviceNode& node);

} // namespace Frelk::Umockdev
