/*
 * Maps libusb error codes and transfer states to statuses with errno-style numbers, and turns
 * those numbers back into text for the user. A failed driver detach is encoded in a range above
 * errno, so SystemErrorText can tell it apart and recover the errno value inside it. The text for
 * EACCES depends on whether the carried udev rules file is in any system rules directory; that is
 * checked on every call.
 */
#include "external/orvel/usb/platform/libusb/LibUsbResult.h"

#include "external/drivertools/include/CarriedPackage.h"
#include "external/drivertools/linux/UdevRulesStore.h"
#include "external/orvel/usb/platform/SystemError.h"
#include "external/texts/UdevGuide.h"

#include <algorithm>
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
        // Still NoDevice, but ENOENT keeps it apart from LIBUSB_ERROR_NO_DEVICE's ENODEV.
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
    // Any code not listed above, positive values included, becomes EIO.
    default: // LIBUSB_ERROR_IO, LIBUSB_ERROR_OTHER
        return {EStatus::Failed, EIO};
    }
}

CTransferResult TransferResultOf(libusb_transfer_status status, int actualLength)
{
    // A negative length counts as 0 bytes.
    const std::size_t count = actualLength > 0 ? static_cast<std::size_t>(actualLength) : 0;
    // The count is kept for every state, so a cancelled or stalled read still reports the bytes
    // that arrived before it ended.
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

namespace
{

// Above every errno value; the low bits keep the errno value of the failed detach.
constexpr int DetachFailureBase = 0x10000;

bool IsDetachFailure(int systemError)
{
    // The range is 0x10000 up to, but not including, 0x20000, where DetachFailure places every
    // value.
    return systemError >= DetachFailureBase && systemError < 2 * DetachFailureBase;
}

// Whether udev finds a copy of the rule, whatever its version: the file name is what counts.
bool RuleInstalled()
{
    // The error_code overload of exists makes an unreadable directory count as having no rule
    // rather than throw.
    const auto directories = DriverTools::CUdevRulesStore::SystemRulesDirectories();
    return std::any_of(directories.begin(), directories.end(),
                       [](const std::filesystem::path& directory)
                       {
                           std::error_code error;
                           return std::filesystem::exists(directory / DriverTools::CarriedRulesFileName(),
                                                          error);
                       });
}

std::string DetachFailureText(int systemError)
{
    return "the kernel driver that holds the instrument's USB interface could not be detached from it (" +
           ErrnoText(systemError) + "). Find that driver with \"lsusb -t\" and unload it.";
}

} // namespace

int DetachFailure(int systemError)
{
    // Clamping keeps the result inside the range: 13 gives 0x1000D, a negative value gives 0x10000
    // and anything too large gives 0x1FFFF.
    return DetachFailureBase + std::clamp(systemError, 0, DetachFailureBase - 1);
}

std::string PermissionText(bool ruleInstalled, const std::string& guide)
{
    const std::string rule(DriverTools::CarriedRulesFileName());
    const std::string denied = "Permission denied: this user may not use the instrument's USB device. ";
    // Without the rule the user is sent to install it; with it, the likely cause is a session that
    // the rule's grant does not reach.
    if (!ruleInstalled)
    {
        return denied + "Install the udev rule " + rule + " as " + guide +
               " says; over SSH, or from a session that is not the active one, follow its part \"Without a "
               "local seat\".";
    }
    return denied + "The udev rule " + rule +
           " is installed, but it gives access only to the user of the active local session, not over SSH "
           "or to a session in the background: use the program in the active local session, or give a group "
           "access and join it as " +
           guide + " says in its part \"Without a local seat\".";
}

std::string SystemErrorText(int systemError)
{
    if (IsDetachFailure(systemError))
    {
        // Subtracting the base gives back the clamped errno value of the detach.
        return DetachFailureText(systemError - DetachFailureBase);
    }
    if (systemError != EACCES)
    {
        return ErrnoText(systemError);
    }
    // Only EACCES looks at the file system, and it looks again on each call, so installing the
    // rule changes the next text.
    return PermissionText(RuleInstalled(), Frelk::Texts::UdevGuide());
}

} // namespace Orvel::USB::Platform::LibUsb
