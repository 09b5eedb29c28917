#include "app/platform/SystemUsbPlatform.h"

#include "external/orvel/usb/platform/libusb/LibUsbPlatform.h"

Orvel::USB::Platform::UsbPlatformMaker SystemUsbPlatformMaker()
{
    // On Linux the backend is libusb; its maker is returned as it is.
    return Orvel::USB::Platform::LibUsb::LibUsbPlatformMaker();
}
