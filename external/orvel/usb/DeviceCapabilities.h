// Describes a newly seen device: opens it, asks its descriptors and vendor requests (WinUSB kind)
// or the legacy driver's I/O controls, and fills its description. GUI thread; throws nothing.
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
};

CQueryOutcome QueryDeviceCapabilities(Platform::IUsbPlatform& platform, const std::string& path,
                                      const std::string& interfaceGuid, CUSBDeviceInfo& description);

namespace Capabilities
{

// The two halves of the query, each on an open device; true when every request succeeded.
bool DescribeWinUsb(Platform::IWinUsbDevice& device, CUSBDeviceInfo::CFields& fields);
bool DescribeLegacy(Platform::ILegacyDevice& device, CUSBDeviceInfo::CFields& fields);

} // namespace Capabilities

} // namespace Orvel::USB
