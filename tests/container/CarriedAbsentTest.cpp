/*
 * Expects CarriedContainer to give an empty block of bytes in this test build.
 */
#include "resources/CarriedImage.h"

#include <gtest/gtest.h>

TEST(CarriedAbsentTest, StandInBlockIsEmpty)
{
    EXPECT_TRUE(CarriedContainer().empty());
}
