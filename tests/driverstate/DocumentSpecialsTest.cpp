// Page 1's document-wide specials on the first sheet.
#include <gtest/gtest.h>

#include "driverstate/DocumentSpecials.hpp"
#include "driverstate/PartSetup.hpp"

TEST(DocumentSpecials, GoFirstWhenPageOneIsNotOnTheFirstSheet) {
  PartSetup Run(DviBuilder().Page(1).Page(2).Build());
  struct Case {
    std::int32_t Index;
    bool OnFirstSheet;
    bool WrittenFirst;
  };
  for (const Case& C : {Case{0, true, false}, Case{0, false, true}, Case{1, true, true}}) {
    DocumentSpecials Document(Run.Specials);
    Document.NotePlacedPage(C.Index, C.OnFirstSheet);
    EXPECT_EQ(C.WrittenFirst, Document.PageOneWrittenFirst(Run.Setup.Analysis));
  }
  EXPECT_TRUE(DocumentSpecials(Run.Specials).PageOneWrittenFirst(Run.Setup.Analysis)); // no page placed
}
