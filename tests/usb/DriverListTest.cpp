/*
 * Checks how the driver list looks up entries by path. IndexOf returns the first equal entry, and
 * 0 when nothing matches. Paths compare case-sensitively. Add leaves an entry's GUID empty. Remove
 * drops only the first equal entry and keeps the later entries, with their GUIDs, in order.
 */
#include "external/orvel/usb/USBDeviceDriverList.h"

#include <gtest/gtest.h>

namespace Orvel::USB
{
namespace
{

TEST(USBDeviceDriverList, IndexOfFindsFirstEqualPathAndZeroWhenMissing)
{
    CUSBDeviceDriverList list;
    list.Add("/bus/a");
    list.Add("/bus/b");
    list.Add("/bus/b");
    EXPECT_EQ(list.IndexOf("/bus/b"), 1u);
    // IndexOf also returns 0 for a miss, so its result cannot tell a miss from a match at index 0;
    // Contains can.
    EXPECT_EQ(list.IndexOf("/bus/missing"), 0u);
    EXPECT_EQ(list.IndexOf("/BUS/B"), 0u) << "paths compare case-sensitively";
    EXPECT_FALSE(list.Contains("/BUS/A"));
}

TEST(USBDeviceDriverList, AddStartsWithEmptyGuidAndSetGuidTargetsOneEntry)
{
    CUSBDeviceDriverList list;
    list.Add("/bus/a");
    list.Add("/bus/b");
    list.SetGuid(list.IndexOf("/bus/b"), "GUID-B");
    EXPECT_EQ(list.GetGuid(0), "");
    EXPECT_EQ(list.GetGuid(1), "GUID-B");
    EXPECT_EQ(list.At(1).Path, "/bus/b");
}

TEST(USBDeviceDriverList, RemoveDeletesOnlyTheFirstEqualEntry)
{
    CUSBDeviceDriverList list;
    list.Add("/bus/a");
    list.Add("/bus/b");
    list.Add("/bus/a");
    list.SetGuid(2, "second");
    list.Remove("/bus/a");
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.At(0).Path, "/bus/b");
    EXPECT_EQ(list.At(1).Path, "/bus/a");
    // The GUID set on the third entry moved with it to index 1 when the earlier "/bus/a" was
    // removed.
    EXPECT_EQ(list.GetGuid(1), "second");
    list.Remove("/bus/none");
    EXPECT_EQ(list.GetCount(), 2u);
}

} // namespace
} // namespace Orvel::USB
