/*
 * Writes one formatted line to the program log per call, passing device strings through
 * PrintableText before printing them.
 */
#include "external/orvel/usb/DeviceLog.h"

#include "external/log/DiagnosticLog.h"
#include "external/log/PrintableText.h"
#include "frelk/BuildSettings.h"

namespace Orvel::USB
{

void LogDeviceEvent(const char* event, std::int32_t slot, const CUSBDeviceInfo* info)
{
    auto& log = Frelk::Log::ProgramLog();
    if (info == nullptr)
    {
        // Without a description, only the event and the slot are logged.
        log.WriteFormatted("USB device %s in slot %d", event, slot);
        return;
    }
    // The vendor printed is the build's configured UsbVendorId, not one read from the device.
    log.WriteFormatted("USB device %s in slot %d: %s, vendor 0x%04X product 0x%04X, mode %u, hardware %u, "
                       "OS %u build %u",
                       event, slot, Frelk::Log::PrintableText(info->GetProduct().utf8_string()).c_str(),
                       static_cast<unsigned>(Frelk::Settings::UsbVendorId), info->GetProductId(),
                       info->GetMode(), info->GetHardwareRevision(), info->GetOsVersion(),
                       info->GetOsBuild());
}

void LogDeviceError(std::int32_t slot, const CUSBResult& result, const wxString& text)
{
    Frelk::Log::ProgramLog().WriteFormatted("USB error in slot %d: code %d, system error %d: %s", slot,
                                            result.Code, result.OsError,
                                            Frelk::Log::PrintableText(text.utf8_string()).c_str());
}

// Unlike slot errors, no slot is named, and the text is already a narrow std::string, so it goes
// to PrintableText without conversion.
void LogPortError(const CUSBResult& result, std::int32_t portCode, const std::string& text)
{
    Frelk::Log::ProgramLog().WriteFormatted(
        "USB error on the port: code %d (port code %d), system error %d: %s", result.Code, portCode,
        result.OsError, Frelk::Log::PrintableText(text).c_str());
}

} // namespace Orvel::USB
