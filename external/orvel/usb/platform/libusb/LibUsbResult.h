// libusb's error codes and transfer states in the platform's terms, and the texts of the system
// error numbers that stand for them.
#pragma once

#include "external/orvel/usb/platform/PlatformResult.h"

#include <libusb.h>
#include <string>

namespace Orvel::USB::Platform::LibUsb
{

// A libusb error code (LIBUSB_SUCCESS or LIBUSB_ERROR_*) as a status with an errno-style number:
// LIBUSB_ERROR_BUSY is HeldByOther (EBUSY), LIBUSB_ERROR_ACCESS NoPermission (EACCES) and
// LIBUSB_ERROR_NO_DEVICE NoDevice (ENODEV).
CResult ResultOf(int libusbError);

// The outcome of one asynchronous transfer; actualLength counts even when it failed.
CTransferResult TransferResultOf(libusb_transfer_status status, int actualLength);

// The C library's text for the number, except for EACCES, the one libusb gives when the user may
// not open the device: that text says which udev rule grants the access.
std::string SystemErrorText(int systemError);

} // namespace Orvel::USB::Platform::LibUsb
