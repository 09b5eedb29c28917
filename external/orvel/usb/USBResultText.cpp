/*
 * Builds the display text of a result: one fixed message per code, and for codes whose message
 * ends in ": " the platform's text for the OS error is appended.
 */
#include "external/orvel/usb/USBResult.h"
#include "external/orvel/usb/USBResultCode.h"
#include "external/orvel/usb/platform/UsbPlatform.h"

namespace Orvel::USB
{

namespace
{

struct CResultText
{
    const char* Text;
    // When true, GetResultText appends the platform's text for OsError after Text.
    bool WithSystemText;
};

// Codes outside the enum fall to the default, "Unknown result". That covers the unused 20..32 and
// ResultUnset (34).
CResultText FixedText(std::int32_t code)
{
    switch (code)
    {
    case ResultSuccess:
        return {"Success", false};
    case ResultOpenFailed:
        return {"Unable to open device: ", true};
    case ResultDeviceInUse:
        return {"Device already opened by another application", false};
    case ResultReadCancelled:
        return {"Bulk pipe read cancelled", false};
    case ResultWriteCancelled:
        return {"Bulk pipe write cancelled", false};
    case ResultReadAlreadyPending:
        return {"Unable to start an async bulk read: A read already sent out", false};
    case ResultInterruptCancelled:
        return {"Interrupt pipe read cancelled", false};
    case ResultReadFailed:
        return {"Bulk pipe read failed: ", true};
    case ResultWriteFailed:
        return {"Bulk pipe write failed: ", true};
    case ResultInterruptFailed:
        return {"Interrupt pipe read failed: ", true};
    case ResultInternalError:
        return {"Unknown internal error", false};
    case ResultNoMatchingRecord:
        return {"No matching overlapped structure", false};
    case ResultUndefinedProductType:
        return {"Undefined product type", false};
    case ResultDeviceNotSupported:
        return {"Device not supported", false};
    case ResultPostFailed:
        return {"PostMessage failed: ", true};
    case ResultWaitFailed:
        return {"WaitForMultiple failed: ", true};
    case ResultBuildDeviceListFailed:
        return {"BuildDeviceList failed: ", true};
    case ResultRegisterEventFailed:
        return {"RegisterEvent failed: ", true};
    case ResultUnregisterEventFailed:
        return {"UnregisterEvent failed: ", true};
    case ResultCompletionQueueFailed:
        return {"Unable to create IOCompletionPort: ", true};
    case ResultUnknownError:
        return {"Unknown error", false};
    default:
        return {"Unknown result", false};
    }
}

} // namespace

// For example, Code 7 with OsError 5 gives "Bulk pipe read failed: " followed by
// SystemErrorText(5).
std::string GetResultText(const CUSBResult& result, const Platform::IUsbPlatform& platform)
{
    CResultText fixed = FixedText(result.Code);
    std::string text = fixed.Text;
    // Codes without system text ignore OsError. ResultDeviceInUse keeps its fixed message even
    // when OsError is non-zero.
    if (fixed.WithSystemText)
    {
        text += platform.SystemErrorText(result.OsError);
    }
    return text;
}

} // namespace Orvel::USB
