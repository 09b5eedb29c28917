/*
 * Checks whether a device description matches a filter made of product ids and an interface kind,
 * driven by a table of cases. Also checks that a description keeps its slot index and in-use flag
 * when new fields are stored. In the table, -2 acts as a wildcard in either place and an empty id
 * list matches nothing. A -1 id matches neither the all-ones product id nor 0xFFFF.
 */
#include "external/orvel/usb/DeviceFilter.h"

#include "external/orvel/usb/USBDeviceInfo.h"

#include <gtest/gtest.h>

namespace Orvel::USB
{
namespace
{

struct CFilterCase
{
    // ProductIds and FilterKind build the filter. ProductId and InterfaceKind fill the description
    // it is tested against.
    std::vector<std::int32_t> ProductIds;
    std::int32_t FilterKind;
    std::uint32_t ProductId;
    std::int32_t InterfaceKind;
    bool Expected;
};

class DeviceFilterTest : public testing::TestWithParam<CFilterCase>
{
};

TEST_P(DeviceFilterTest, MatchesDescription)
{
    const CFilterCase& c = GetParam();
    CUSBDeviceInfo info(3);
    // Only ProductId and InterfaceKind are set; every other field keeps its CFields default.
    CUSBDeviceInfo::CFields fields;
    fields.ProductId = c.ProductId;
    fields.InterfaceKind = c.InterfaceKind;
    info.Store(fields);
    EXPECT_EQ(info.Matches(CDeviceFilter(c.ProductIds, c.FilterKind)), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceFilterTest,
    testing::Values(CFilterCase{{58}, 0, 58, 0, true},          // the main window's filter
                    CFilterCase{{58}, 0, 58, 1, false},         // trace interface of the same product
                    CFilterCase{{58}, 0, 3, 0, false},          // another product
                    CFilterCase{{3, 58}, 0, 58, 0, true},       // any id of the list
                    CFilterCase{{-2}, 0, 1234, 0, true},        // any product
                    CFilterCase{{58}, -2, 58, 2, true},         // any interface kind
                    CFilterCase{{}, -2, 58, 0, false},          // empty list matches nothing
                    CFilterCase{{-1}, 0, 0xFFFFFFFF, 0, false}, // the "no device" filter of an opening stream
                    CFilterCase{{-1}, 0, 0xFFFF, 0, false}));

TEST(USBDeviceInfo, StartsWithInitialValuesAndKeepsSlotAndInUseAcrossStore)
{
    CUSBDeviceInfo info(7);
    EXPECT_EQ(info.GetInterfaceKind(), -1);
    EXPECT_EQ(info.GetProductId(), 0xFFFFFFFFu);
    EXPECT_EQ(info.GetMaxMsgSize(), 0u);
    EXPECT_FALSE(info.UsesDriverEvents());
    // Set in use before Store, so the checks show that Store leaves the flag and the slot alone
    // while still taking the new product.
    info.SetInUse(true);
    CUSBDeviceInfo::CFields fields;
    fields.Product = "Solen";
    info.Store(fields);
    EXPECT_EQ(info.GetSlotIndex(), 7);
    EXPECT_TRUE(info.IsInUse());
    EXPECT_EQ(info.GetProduct(), "Solen");
}

} // namespace
} // namespace Orvel::USB
