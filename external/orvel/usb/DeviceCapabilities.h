// Describes a newly seen device: opens it, asks its descriptors and vendor requests (WinUSB kind)
// or the legacy driver's I/O controls, and fills its description. A WinUSB request that times out
// ends the description there (the log says so): each blocks for the transfer's limit. GUI thread;
// throws nothing.
#pragma once

#include "external/orvel/usb/USBDeviceInfo.h"
#include "external/orvel/usb/platform/UsbPlatform.h"

#include <string>

namespace Orvel::USB
{

enum class EQueryResult
{
    Described = 0,
    HeldByOther = 1,     // opening was refused: another application holds the device
    Failed = 2,          // could not be opened, or the interface class is unknown
    PartlyDescribed = 3, // some description request failed; defaults fill the gaps
};

struct CQueryOutcome
{
    EQueryResult Result = EQueryResult::Failed;
    int SystemError = 0; // of a failed open
    // The device is there but the open failed: the user may not use it, or the system refused
    // it (not when it has gone or is of another kind).
    bool OpenRefused = false;
    bool TimedOut = false; // partly described: a request timed out, and the rest were not sent
};

CQueryOutcome QueryDeviceCapabilities(Platform::IUsbPlatform& platform, const std::string& path,
                                      const std::string& interfaceGuid, CUSBDeviceInfo& description);

namespace Capabilities
{

enum class EDescribed
{
    Fully,
    Partly,
    // A request timed out; none was sent after it.
    StoppedAtTimeOut,
};

// The two halves of the query, each on an open device. timedOutError: the platform's system error
// of a transfer that timed out (IUsbPlatform::ConditionError). The legacy half: true when every
// request succeeded.
EDescribed DescribeWinUsb(Platform::IWinUsbDevice& device, int timedOutError,
                          CUSBDeviceInfo::CFields& fields);
bool DescribeLegacy(Platform::ILegacyDevice& device, CUSBDeviceInfo::CFields& fields);

// A string the device gave, made printable where it enters the program: it reaches the log, the
// terminal and every text that names the instrument, where a control character could forge a log
// line or steer the terminal.
wxString DeviceString(const wxString& text);

} // namespace Capabilities

} // namespace Orvel::USB
