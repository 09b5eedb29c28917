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

// The system's driver holds the instrument's interface and libusb could not detach it: an error
// number of this backend's own, above errno's range, that keeps the errno value of the detach.
int DetachFailure(int systemError);

// The C library's text for the number, except where the user has something to do: EACCES, the
// one libusb gives when the user may not open the device, says how to get access; a
// DetachFailure says which driver is in the way.
std::string SystemErrorText(int systemError);

// The text of EACCES. With the udev rule installed the user is not the one of the active local
// session (SSH, a session in the background), which the rule's grant does not reach; without
// it, the rule is missing. guide says where the steps are.
std::string PermissionText(bool ruleInstalled, const std::string& guide);

} // namespace Orvel::USB::Platform::LibUsb
