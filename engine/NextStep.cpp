/*
 * Composes what the user reads after a failure, with the product name put into format strings.
 */
#include "engine/NextStep.h"

#include "external/texts/ProductName.h"

wxString FollowedBy(const wxString& text, const wxString& nextStep)
{
    // Adds a full stop only when missing: "Timeout" and "Retry." give "Timeout. Retry."
    return text + (text.EndsWith(".") ? " " : ". ") + nextStep;
}

wxString RetryHint(bool instrumentPresent)
{
    return instrumentPresent ? WithProductName("Unplug the %s and plug it in again to retry.")
                             : WithProductName("Plug the %s in again to retry.");
}

wxString BusyNextStep()
{
    return "Wait until the current step has ended, then try again.";
}

wxString WithProductName(const char* format)
{
    return wxString::Format(format, ProductName);
}
