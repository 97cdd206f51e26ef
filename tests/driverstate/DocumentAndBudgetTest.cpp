// Page 1's document-wide specials on the first sheet, and the bound on the
// bytes carried.
#include <gtest/gtest.h>

#include "driverstate/CarriedBudget.hpp"
#include "driverstate/DocumentSpecials.hpp"
#include "driverstate/PartSetup.hpp"

TEST(DocumentSpecials, GoFirstWhenPageOneIsNotOnTheFirstSheet) {
  PartSetup Run(DviBuilder().Page(1).Page(2).Build());
  struct Case {
    std::int32_t Index;
    bool OnFirstSheet;
    bool WrittenFirst;
  };
  // Index counts from 0, so only the first case puts page 1 itself on the first sheet; page 2
  // there leaves page 1's specials still to be written first.
  for (const Case& C : {Case{0, true, false}, Case{0, false, true}, Case{1, true, true}}) {
    DocumentSpecials Document;
    Document.NotePlacedPage(C.Index, C.OnFirstSheet);
    EXPECT_EQ(C.WrittenFirst, Document.PageOneWrittenFirst(Run.Setup.Analysis));
  }
  EXPECT_TRUE(DocumentSpecials().PageOneWrittenFirst(Run.Setup.Analysis)); // no page placed
}

TEST(CarriedBudget, AllowsFourTimesTheInputAndSixtyFourKilobytes) {
  CarriedBudget Budget;
  Budget.Start(1000);
  Budget.Charge(4 * 1000 + 65536);
  // The limit itself is still allowed: an input of 1000 bytes gives 4000 + 65536 = 69536, and only
  // byte 69537 goes past it.
  EXPECT_FALSE(Budget.PastLimit());
  Budget.Charge(1);
  EXPECT_TRUE(Budget.PastLimit());
  // The charge that crosses the limit is counted too.
  EXPECT_EQ(4 * 1000 + 65537, Budget.Counted());
}
