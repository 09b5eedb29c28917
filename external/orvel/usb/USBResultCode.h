// Result codes of the USB transport; each has a fixed text (GetResultText).
#pragma once

#include <cstdint>

namespace Orvel::USB
{

enum EUSBResultCode : std::int32_t
{
    ResultSuccess = 0,
    ResultOpenFailed = 1,
    ResultDeviceInUse = 2,
    ResultReadCancelled = 3,
    ResultWriteCancelled = 4,
    ResultReadAlreadyPending = 5,
    ResultInterruptCancelled = 6,
    ResultReadFailed = 7,
    ResultWriteFailed = 8,
    ResultInterruptFailed = 9,
    ResultInternalError = 10,
    ResultNoMatchingRecord = 11,
    ResultUndefinedProductType = 12,
    ResultDeviceNotSupported = 13,
    ResultPostFailed = 14,
    ResultWaitFailed = 15,
    ResultBuildDeviceListFailed = 16,
    ResultRegisterEventFailed = 17,
    ResultUnregisterEventFailed = 18,
    ResultCompletionQueueFailed = 19,
    ResultUnknownError = 33,
    // The value a result holds before anything set it.
    ResultUnset = 34,
};

} // namespace Orvel::USB
