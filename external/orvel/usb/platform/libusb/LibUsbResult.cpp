#include "external/orvel/usb/platform/libusb/LibUsbResult.h"

#include "external/drivertools/include/CarriedPackage.h"
#include "external/orvel/usb/platform/SystemError.h"

#include <cerrno>

namespace Orvel::USB::Platform::LibUsb
{

CResult ResultOf(int libusbError)
{
    switch (libusbError)
    {
    case LIBUSB_SUCCESS:
        return {};
    case LIBUSB_ERROR_ACCESS:
        return {EStatus::NoPermission, EACCES};
    case LIBUSB_ERROR_BUSY:
        return {EStatus::HeldByOther, EBUSY};
    case LIBUSB_ERROR_NO_DEVICE:
        return {EStatus::NoDevice, ENODEV};
    case LIBUSB_ERROR_NOT_FOUND:
        return {EStatus::NoDevice, ENOENT};
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return {EStatus::Unsupported, ENOSYS};
    case LIBUSB_ERROR_INVALID_PARAM:
        return {EStatus::Failed, EINVAL};
    case LIBUSB_ERROR_TIMEOUT:
        return {EStatus::Failed, ETIMEDOUT};
    case LIBUSB_ERROR_OVERFLOW:
        return {EStatus::Failed, EOVERFLOW};
    case LIBUSB_ERROR_PIPE:
        return {EStatus::Failed, EPIPE};
    case LIBUSB_ERROR_INTERRUPTED:
        return {EStatus::Failed, EINTR};
    case LIBUSB_ERROR_NO_MEM:
        return {EStatus::Failed, ENOMEM};
    default: // LIBUSB_ERROR_IO, LIBUSB_ERROR_OTHER
        return {EStatus::Failed, EIO};
    }
}

CTransferResult TransferResultOf(libusb_transfer_status status, int actualLength)
{
    const std::size_t count = actualLength > 0 ? static_cast<std::size_t>(actualLength) : 0;
    switch (status)
    {
    case LIBUSB_TRANSFER_COMPLETED:
        return {{}, count};
    case LIBUSB_TRANSFER_CANCELLED:
        return {{EStatus::Cancelled, ECANCELED}, count};
    case LIBUSB_TRANSFER_NO_DEVICE:
        return {{EStatus::NoDevice, ENODEV}, count};
    case LIBUSB_TRANSFER_TIMED_OUT:
        return {{EStatus::Failed, ETIMEDOUT}, count};
    case LIBUSB_TRANSFER_STALL:
        return {{EStatus::Failed, EPIPE}, count};
    case LIBUSB_TRANSFER_OVERFLOW:
        return {{EStatus::Failed, EOVERFLOW}, count};
    default: // LIBUSB_TRANSFER_ERROR
        return {{EStatus::Failed, EIO}, count};
    }
}

std::string SystemErrorText(int systemError)
{
    if (systemError != EACCES)
    {
        return ErrnoText(systemError);
    }
    return "Permission denied: this user may not use the instrument's USB device. Install the frelk udev "
           "rule /etc/udev/rules.d/" +
           std::string(DriverTools::CarriedRulesFileName()) +
           " (see README), then unplug the instrument and plug it in again.";
}

} // namespace Orvel::USB::Platform::LibUsb
