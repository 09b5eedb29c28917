// Texts that both front-ends show, word for word.
#pragma once

#include "engine/NextStep.h"
#include "external/orvel/usb/Events.h"
#include "external/texts/ProductName.h"

#include <cstdint>
#include <wx/string.h>

inline constexpr const char* ResourceNotFoundText = "ERROR: Unable to find OS resource.";
inline constexpr const char* NoResourceText = "ERROR: No OS resource! Please contact Frelk Keyboards.";

inline constexpr const char* BusyQuestionText = "Update is in progress. Are you sure you want to quit?";
inline constexpr const char* BusyQuestionCaption = "Frelk Update Tool";

inline wxString ConnectPromptText()
{
    return wxString::Format("Please connect your %s to the USB port.", ProductName);
}

inline wxString AccessDeniedCaption()
{
    return wxString::Format("Unable To Contact %s", ProductName);
}

inline wxString AccessDeniedMessage()
{
    return wxString::Format(
        "Unable to contact the %s connected to the USB-port. The instrument appears to be in "
        "use by another application.\n\nPlease make sure that you have no other Frelk "
        "applications running, then re-connect instrument or restart this application.",
        ProductName);
}

// A device error with what to do next. Without a particular device it is the USB system's own
// failure; with one, the instrument could not be opened, and the program keeps trying.
inline wxString DeviceErrorText(std::int32_t slot, const wxString& text)
{
    if (slot == Orvel::USB::NoDeviceSlot)
    {
        return FollowedBy(text, "Restart the program; if the error stays, restart the computer.");
    }
    return FollowedBy(text, WithProductName("The program keeps trying to open the %s; if that does not "
                                            "succeed, unplug it and plug it in again."));
}
