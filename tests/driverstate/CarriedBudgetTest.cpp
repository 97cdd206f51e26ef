// The bound on the bytes that carrying the drivers' state writes.
#include <gtest/gtest.h>

#include "driverstate/CarriedBudget.hpp"

TEST(CarriedBudget, AllowsFourTimesTheInputAndSixtyFourKilobytes) {
  CarriedBudget Budget;
  Budget.Start(1000);
  Budget.Charge(4 * 1000 + 65536);
  EXPECT_FALSE(Budget.PastLimit());
  Budget.Charge(1);
  EXPECT_TRUE(Budget.PastLimit());
  EXPECT_EQ(4 * 1000 + 65537, Budget.Counted());
}
