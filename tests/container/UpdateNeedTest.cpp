/*
 * Checks AssessUpdateNeed on a table of running and carried OS releases, and AlreadyCurrentText on
 * each outcome. Update mode, or an unread carried version, always gives Needed. Otherwise a lower
 * running version means Needed and a higher one NewerOs, with the build compared only when the
 * versions are equal. A build that is needed for that comparison but was not read gives Needed.
 */
#include "engine/UpdateNeed.h"

#include <gtest/gtest.h>

namespace
{

// NoValue marks a version or build that was not read.
constexpr int NoValue = COsRelease::NoValue;
const COsRelease Carried{100, 534};

struct CNeedCase
{
    const char* Name;
    bool InUpdateMode;
    COsRelease Running;
    COsRelease CarriedOs;
    EUpdateNeed Need;
};

// {99, 900} against {100, 534} is Needed despite its higher build, and {101, 12} is NewerOs
// despite its lower one. {102, NoValue} is NewerOs because the build is never consulted, while
// {100, NoValue} needs it and so gives Needed.
const CNeedCase NeedCases[] = {
    {"older version", false, {98, 500}, Carried, EUpdateNeed::Needed},
    {"older version, higher build", false, {99, 900}, Carried, EUpdateNeed::Needed},
    {"carried version, older build", false, {100, 533}, Carried, EUpdateNeed::Needed},
    {"carried version and build", false, {100, 534}, Carried, EUpdateNeed::SameOs},
    {"carried version, newer build", false, {100, 535}, Carried, EUpdateNeed::NewerOs},
    {"newer version, lower build", false, {101, 12}, Carried, EUpdateNeed::NewerOs},
    {"version not read", false, {NoValue, NoValue}, Carried, EUpdateNeed::Needed},
    {"version not read, build read", false, {NoValue, 534}, Carried, EUpdateNeed::Needed},
    {"carried version, build not read", false, {100, NoValue}, Carried, EUpdateNeed::Needed},
    {"newer version, build not read", false, {102, NoValue}, Carried, EUpdateNeed::NewerOs},
    {"update mode with the carried OS", true, {100, 534}, Carried, EUpdateNeed::Needed},
    {"update mode with a newer OS", true, {120, 1}, Carried, EUpdateNeed::Needed},
    {"carried OS not known", false, {100, 534}, {NoValue, NoValue}, EUpdateNeed::Needed},
    {"carried build not known", false, {100, 534}, {100, NoValue}, EUpdateNeed::Needed},
};

TEST(UpdateNeedTest, OnlyTheCarriedOsOrANewerOneThatRunsIsCurrent)
{
    for (const CNeedCase& c : NeedCases)
    {
        EXPECT_EQ(AssessUpdateNeed(c.InUpdateMode, c.Running, c.CarriedOs), c.Need) << c.Name;
    }
}

TEST(UpdateNeedTest, TextsNameBothVersionsWithTheirBuilds)
{
    EXPECT_EQ(AlreadyCurrentText(EUpdateNeed::SameOs, {100, 534}, Carried),
              "The Frelk Solen 3 already runs OS v1.00 (build 534), the OS this program carries.");
    EXPECT_EQ(AlreadyCurrentText(EUpdateNeed::NewerOs, {101, 7}, Carried),
              "The Frelk Solen 3 already runs OS v1.01 (build 7), newer than the OS v1.00 (build 534) that "
              "this program carries.");
    EXPECT_NE(AlreadyCurrentText(EUpdateNeed::NewerOs, {1005, 0}, Carried).find(" OS v10.05 (build 0), "),
              std::string::npos);
    // Needed has no "already current" text, so the result is empty.
    EXPECT_EQ(AlreadyCurrentText(EUpdateNeed::Needed, {98, 500}, Carried), "");
}

} // namespace
