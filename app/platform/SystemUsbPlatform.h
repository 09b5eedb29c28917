// The USB backend for real instruments on this operating system: libusb on Linux, WinUSB and the
// legacy driver on Windows.
#pragma once

#include "external/orvel/usb/platform/UsbPlatform.h"

Orvel::USB::Platform::UsbPlatformMaker SystemUsbPlatformMaker();
