// Device arrivals, removals and errors as lines of the diagnostic log, with the slot and what the
// device said about itself (its strings made printable), and the errors of the port that talks to
// the instrument with their codes and the system's error. Called on the GUI thread (the log
// itself is thread-safe).
#pragma once

#include "external/orvel/usb/USBDeviceInfo.h"
#include "external/orvel/usb/USBResult.h"

#include <cstdint>
#include <string>

namespace Orvel::USB
{

// event: "arrived" or "removed"; info may be null (a device already gone).
void LogDeviceEvent(const char* event, std::int32_t slot, const CUSBDeviceInfo* info);
void LogDeviceError(std::int32_t slot, const CUSBResult& result, const wxString& text);
// portCode: the result as the port reports it to the protocols.
void LogPortError(const CUSBResult& result, std::int32_t portCode, const std::string& text);

} // namespace Orvel::USB
