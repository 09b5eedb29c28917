// What the user reads after a failure: the failure's own text, then what to do next. Both
// engines use it, so that every failure ends the same way.
#pragma once

#include <wx/string.h>

// A text and what to do next, as one sentence after another; the window wraps it to fit.
wxString FollowedBy(const wxString& text, const wxString& nextStep);

// With the instrument still there, a re-plug starts afresh; without it, plugging it in does.
wxString RetryHint(bool instrumentPresent);

// After a request that came while the engine was busy: nothing failed, it only has to wait.
wxString BusyNextStep();

// The format with the product name in place of its %s.
wxString WithProductName(const char* format);
