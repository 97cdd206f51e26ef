// The lasting specials on their own: one setting for each sheet, that of its
// first page, and the count before the preamble.
#include <utility>

#include <gtest/gtest.h>

#include "driverstate/LastingSpecial.hpp"
#include "driverstate/PartSetup.hpp"

// Yellow from page 1, cyan from page 3. Sheets: pages 4 and 1, page 2, page
// 1: the first sheet starts cyan (page 4's), keeps it though page 1 ends on
// yellow, the second starts yellow, the third has none yet, which is white.
TEST(LastingSpecial, GivesEachSheetItsFirstPagesBackgroundAndCountsIt) {
  PartSetup Run(DviBuilder()
                    .Page(1, Xxx("background rgb 1 1 0"))
                    .Page(2)
                    .Page(3, Op('c') + Xxx("background rgb 0 1 1"))
                    .Page(4)
                    .Build());
  LastingSpecial Background(Run.Specials, SpecialKind::Background, "background gray 1");
  Run.KeepEveryPageStart(Background, ReadState);
  struct Case {
    std::int32_t Index;
    bool FirstOnSheet;
    std::string Before;   // what the page's start writes
    std::string SheetEnd; // after the sheet's last page
  };
  const Case Cases[] = {
      {3, true, "xxx1 'background rgb 0 1 1'", "-"},
      {0, false, "", "xxx1 'background rgb 0 1 1'"},
      {1, true, "xxx1 'background rgb 1 1 0'", ""},
      {0, true, "xxx1 'background gray 1'", ""},
  };
  std::int64_t Counted = 0;
  for (const Case& C : Cases)
    Counted += Background.CountPage(Placed(C.Index, C.FirstOnSheet, true));
  Counted += Background.CountEnd();
  std::int64_t Written = 0;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Index);
    const PlacedPage Page = Placed(C.Index, C.FirstOnSheet, true);
    Background.BeforePage(Page, Run.Out);
    Written += static_cast<std::int64_t>(Run.Out.Written.size());
    EXPECT_EQ(C.Before, Run.Out.Take());
    Background.AfterPage(Page);
    if (C.SheetEnd != "-") {
      Background.EndSheet(Run.Out);
      Written += static_cast<std::int64_t>(Run.Out.Written.size());
      EXPECT_EQ(C.SheetEnd, Run.Out.Take());
    }
  }
  EXPECT_EQ(Counted, Written);
}

// In file order the copier's background special changes the output's state
// too: a later sheet whose first page starts on it writes nothing.
TEST(LastingSpecial, FollowsTheBackgroundsTheCopierCopies) {
  PartSetup Run(DviBuilder().Page(1, Xxx("background rgb 1 0 0")).Page(2).Build());
  LastingSpecial Background(Run.Specials, SpecialKind::Background, "background gray 1");
  Background.BeforePage(Placed(0, true, false), Run.Out);
  EXPECT_EQ("", Run.Out.Take());
  Run.ReadPage(Background, 0, ReadState | InOutput);
  Background.AfterPage(Placed(0, true, false));
  Background.EndSheet(Run.Out);
  Background.BeforePage(Placed(1, true, false), Run.Out);
  EXPECT_EQ("", Run.Out.Take());
}

// dvipdfmx's page code lasts until the next replaces it, as a background
// does: red from page 1 and blue from page 3, so page 2 after page 3 gets red
// again, and a page before any gets code that draws nothing.
TEST(LastingSpecial, GivesAPageThePageCodeItHadInTheInput) {
  PartSetup Run(DviBuilder()
                    .Page(1, Xxx("pdf:bop 1 0 0 rg"))
                    .Page(2)
                    .Page(3, Xxx("pdf:bop 0 0 1 rg"))
                    .Build());
  LastingSpecial PageCode(Run.Specials, SpecialKind::PageCode, "pdf:bop q Q");
  Run.KeepEveryPageStart(PageCode, ReadState);
  for (const auto& [Index, Written] :
       {std::pair{2, "xxx1 'pdf:bop 1 0 0 rg'"}, std::pair{1, "xxx1 'pdf:bop 1 0 0 rg'"},
        std::pair{0, "xxx1 'pdf:bop q Q'"}}) {
    SCOPED_TRACE(Index);
    const PlacedPage Page = Placed(Index, true, true);
    PageCode.BeforePage(Page, Run.Out);
    EXPECT_EQ(Written, Run.Out.Take());
    PageCode.AfterPage(Page);
    PageCode.EndSheet(Run.Out);
    EXPECT_EQ("", Run.Out.Take());
  }
}
