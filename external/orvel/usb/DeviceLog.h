// Device arrivals, removals and errors as lines of the diagnostic log, with the slot and what the
// device said about itself. Called on the GUI thread (the log itself is thread-safe).
#pragma once

#include "external/orvel/usb/USBDeviceInfo.h"
#include "external/orvel/usb/USBResult.h"

#include <cstdint>

namespace Orvel::USB
{

// event: "arrived" or "removed"; info may be null (a device already gone).
void LogDeviceEvent(const char* event, std::int32_t slot, const CUSBDeviceInfo* info);
void LogDeviceError(std::int32_t slot, const CUSBResult& result, const wxString& text);

} // namespace Orvel::USB
