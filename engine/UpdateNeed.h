// Whether an instrument needs the OS that the program carries. One that already runs that OS, or
// a newer one, is updated only when the user asks for it; one that runs its update mode has no
// working OS and always needs it. Plain logic.
#pragma once

#include <string>

// An OS version in hundredths and its build; NoValue where the instrument did not say.
struct COsRelease
{
    static constexpr int NoValue = 0xFFFF;
    int Version = NoValue;
    int Build = NoValue;
};

enum class EUpdateNeed
{
    // An older OS, one that could not be read, or none working (update mode).
    Needed,
    // The carried OS, version and build.
    SameOs,
    // A higher version, or the carried version with a higher build.
    NewerOs,
};

EUpdateNeed AssessUpdateNeed(bool inUpdateMode, COsRelease running, COsRelease carried);

// "v1.00 (build 534)": the build always, whatever the version.
std::string FormatOsRelease(COsRelease release);

// For SameOs and NewerOs, what the instrument runs compared with the carried OS, e.g. "The Frelk
// Solen 3 already runs OS v1.00 (build 534), the OS this program carries."; empty for Needed.
std::string AlreadyCurrentText(EUpdateNeed need, COsRelease running, COsRelease carried);
