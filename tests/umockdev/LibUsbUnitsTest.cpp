// The libusb backend's pure parts: which interface is the instrument's, device paths, error
// mapping and texts; and the backend on this machine's own USB, outside umockdev.
#include "external/orvel/usb/platform/libusb/DevicePath.h"
#include "external/orvel/usb/platform/libusb/InstrumentInterface.h"
#include "external/orvel/usb/platform/libusb/LibUsbPlatform.h"
#include "external/orvel/usb/platform/libusb/LibUsbResult.h"

#include <gtest/gtest.h>

namespace Orvel::USB::Platform::LibUsb
{
namespace
{

TEST(DevicePathTest, NamesBusPortChainAndAddress)
{
    const std::uint8_t deep[] = {3, 1, 4};
    EXPECT_EQ(FormatDevicePath(1, deep, 17), "usb:1-3.1.4:17");
    const std::uint8_t direct[] = {2};
    EXPECT_EQ(FormatDevicePath(2, direct, 5), "usb:2-2:5");
    EXPECT_EQ(FormatDevicePath(3, {}, 1), "usb:3:1");
}

} // namespace
} // namespace Orvel::USB::Platform::LibUsb
