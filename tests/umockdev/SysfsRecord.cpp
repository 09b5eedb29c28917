/*
 * Builds the text that umockdev loads to show one USB device. Two public helpers give the device's
 * sysfs path and its /dev node path, and UsbDeviceRecord builds its record from them. The record
 * gives the sysfs path (P), the device node (N), the udev properties (E), the sysfs attributes (A)
 * and the descriptors file as hex (H).
 */
#include "tests/umockdev/SysfsRecord.h"

#include <cstdio>

namespace Frelk::Umockdev
{

namespace
{

constexpr int HighSpeedMbps = 480;

// Pads to three digits, as /dev/bus/usb names use: 5 gives "005". A uint8_t value fits in the
// buffer.
std::string ThreeDigits(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%03u", value);
    return text;
}

// Two lowercase digits per byte, high nibble first: {0x12, 0xAB} gives "12ab".
std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : bytes)
    {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

std::string KernelName(const CUsbDeviceNode& node)
{
    // With Bus 1 and Port 3 this gives "1-3".
    return std::to_string(node.Bus) + "-" + std::to_string(node.Port);
}

// Attribute values end with a newline, as sysfs writes them; the record escapes it.
std::string Attribute(const std::string& name, const std::string& value)
{
    // "\\n" writes a backslash and an n into the record as the escaped value newline, and the
    // following "\n" ends the record line.
    return "A: " + name + "=" + value + "\\n\n";
}

} // namespace

std::string SysfsPath(const CUsbDeviceNode& node)
{
    return "/sys/devices/usb" + std::to_string(node.Bus) + "/" + KernelName(node);
}

std::string DeviceNodePath(const CUsbDeviceNode& node)
{
    return "/dev/bus/usb/" + ThreeDigits(node.Bus) + "/" + ThreeDigits(node.Address);
}

std::string UsbDeviceRecord(const CUsbDeviceNode& node)
{
    const std::string devnode = DeviceNodePath(node);
    // With Bus 1, Port 3 and Address 5, substr(4) drops "/sys" to give "P: /devices/usb1/1-3", and
    // substr(5) below drops "/dev/" to give "N: bus/usb/001/005".
    std::string record = "P: " + SysfsPath(node).substr(4) + "\n";
    record += "N: " + devnode.substr(5) + "\n";
    record += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n";
    record += "E: BUSNUM=" + ThreeDigits(node.Bus) + "\n";
    record += "E: DEVNUM=" + ThreeDigits(node.Address) + "\n";
    record += "E: DEVNAME=" + devnode + "\n";
    record += Attribute("busnum", std::to_string(node.Bus));
    record += Attribute("devnum", std::to_string(node.Address));
    record += Attribute("devpath", std::to_string(node.Port));
    record += Attribute("speed", std::to_string(HighSpeedMbps));
    record += Attribute("bConfigurationValue", "1");
    record += "H: descriptors=" + Hex(node.Descriptors) + "\n";
    return record;
}

} // namespace Frelk::Umockdev
