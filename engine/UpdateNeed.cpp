/*
 * Decides from the running and carried OS releases whether an update is needed, and words the
 * message for an instrument that needs none. AssessUpdateNeed yields the EUpdateNeed that
 * AlreadyCurrentText turns into text, printing both releases with FormatOsRelease.
 */
#include "engine/UpdateNeed.h"

#include "external/texts/ProductName.h"

#include <cstdio>

namespace
{

bool IsKnown(int value)
{
    return value != COsRelease::NoValue;
}

} // namespace

// A build says nothing across versions; within the carried version an unknown build cannot be
// told from an older one.
EUpdateNeed AssessUpdateNeed(bool inUpdateMode, COsRelease running, COsRelease carried)
{
    // Update mode, or an unread running version or carried release, always means Needed, so the
    // comparisons below never see NoValue in those fields.
    if (inUpdateMode || !IsKnown(running.Version) || !IsKnown(carried.Version) || !IsKnown(carried.Build))
    {
        return EUpdateNeed::Needed;
    }
    if (running.Version != carried.Version)
    {
        return running.Version > carried.Version ? EUpdateNeed::NewerOs : EUpdateNeed::Needed;
    }
    // Same version: an unknown running build counts as older. With carried build 534, running 530
    // gives Needed, 534 SameOs and 540 NewerOs.
    if (!IsKnown(running.Build) || running.Build < carried.Build)
    {
        return EUpdateNeed::Needed;
    }
    return running.Build == carried.Build ? EUpdateNeed::SameOs : EUpdateNeed::NewerOs;
}

std::string FormatOsRelease(COsRelease release)
{
    char text[48];
    // The version is in hundredths: 100 prints as v1.00, 215 as v2.15.
    std::snprintf(text, sizeof text, "v%d.%02d (build %d)", release.Version / 100, release.Version % 100,
                  release.Build);
    return text;
}

std::string AlreadyCurrentText(EUpdateNeed need, COsRelease running, COsRelease carried)
{
    const std::string runs =
        std::string("The ") + ProductName + " already runs OS " + FormatOsRelease(running);
    switch (need)
    {
    case EUpdateNeed::SameOs:
        return runs + ", the OS this program carries.";
    case EUpdateNeed::NewerOs:
        return runs + ", newer than the OS " + FormatOsRelease(carried) + " that this program carries.";
    case EUpdateNeed::Needed:
        break;
    }
    // Needed gives the empty text.
    return {};
}
