// The open-link part on its own: a link open across a page break opened again
// inside the pushes that stood open where it began, closed where the next
// placed page does not continue it, and the count before the preamble.
#include <gtest/gtest.h>

#include "driverstate/OpenLinks.hpp"
#include "driverstate/PartSetup.hpp"

namespace {
// Link A begins two pushes deep on page 1 and runs to page 3, where link B
// begins one push deep and runs to page 4. Links at the starts: -, A, A, B.
Bytes LinkPages() {
  const Bytes Push = Op(Dvi::push), Pop = Op(Dvi::pop);
  return DviBuilder()
      .Page(1, Push + Op('a') + Push + Xxx("pdf:bann <<A>>") + Op('b') + Pop + Pop)
      .Page(2, Op('c'))
      .Page(3, Xxx("pdf:eann") + Push + Xxx("pdf:bann <<B>>") + Pop)
      .Page(4, Xxx("pdf:eann"))
      .Build();
}
} // namespace

TEST(OpenLinks, OpensLinksAgainAtTheirDepthAndClosesThemOutOfOrder) {
  PartSetup Run(LinkPages());
  OpenLinks Links(Run.Setup.In, Run.Setup.Analysis, Run.Specials);
  Run.KeepEveryPageStart(Links, ReadState);
  struct Case {
    std::int32_t Index;
    std::string Before;
    std::string After; // the close, when the page ends inside a link
  };
  const Case Cases[] = {
      {3, "push / xxx1 'pdf:bann <<B>>' / pop", ""},
      {1, "push / push / xxx1 'pdf:bann <<A>>' / pop / pop", ""}, // page 3 goes on inside A
      {2, "", "xxx1 'pdf:eann'"},
      {0, "", "xxx1 'pdf:eann'"},
  };
  std::int64_t Counted = 0;
  for (const Case& C : Cases)
    Counted += Links.CountPage(Placed(C.Index, true, true));
  Counted += Links.CountEnd();
  std::int64_t Written = 0;
  for (std::size_t k = 0; k < std::size(Cases); ++k) {
    SCOPED_TRACE(k);
    const PlacedPage Page = Placed(Cases[k].Index, true, true);
    Links.BeforePage(Page, Run.Out);
    Written += static_cast<std::int64_t>(Run.Out.Written.size());
    EXPECT_EQ(Cases[k].Before, Run.Out.Take());
    Links.AfterPage(Page);
    if (Links.InsideLink())
      Links.Close(k + 1 < std::size(Cases) ? Links.KeptAt(static_cast<std::size_t>(Cases[k + 1].Index)).Link : -1, Run.Out);
    Written += static_cast<std::int64_t>(Run.Out.Written.size());
    EXPECT_EQ(Cases[k].After, Run.Out.Take());
  }
  EXPECT_EQ(Counted, Written);
}

// Each page keeps the depth of the link asked about on it; two links of one
// page asked in turn each get their own.
TEST(OpenLinks, FindsTheDepthOfEachLinkOfAPage) {
  const Bytes Push = Op(Dvi::push), Pop = Op(Dvi::pop);
  PartSetup Run(DviBuilder()
                    .Page(1, Xxx("pdf:bann <<A>>") + Xxx("pdf:eann") + Push + Push + Push +
                                 Xxx("pdf:bann <<B>>") + Pop + Pop + Pop)
                    .Build());
  const std::vector<SpecialAt> Specials = Run.SpecialsOf(0);
  ASSERT_EQ(3u, Specials.size());
  OpenLinks Links(Run.Setup.In, Run.Setup.Analysis, Run.Specials);
  for (int Round = 0; Round < 2; ++Round) {
    EXPECT_EQ(0u, Links.DepthOf(Specials[0].Pos));
    EXPECT_EQ(3u, Links.DepthOf(Specials[2].Pos));
  }
}

// In file order the link open where the page starts is the one at the reading
// point; a link the copier copied is the output's, and is closed only where
// the next placed page does not continue it.
TEST(OpenLinks, FollowsTheLinksTheCopierCopies) {
  PartSetup Run(LinkPages());
  OpenLinks Links(Run.Setup.In, Run.Setup.Analysis, Run.Specials);
  const PlacedPage Page = Placed(0, true, false);
  Links.BeforePage(Page, Run.Out);
  Run.ReadPage(Links, 0, ReadState | InOutput);
  Links.AfterPage(Page);
  ASSERT_TRUE(Links.InsideLink());
  Links.Close(Links.AtReadingPoint().Link, Run.Out);
  EXPECT_EQ("", Run.Out.Take());
  Links.StartPeek();
  Run.ReadPage(Links, 1, PeekLink);
  Run.ReadPage(Links, 2, PeekLink);
  EXPECT_NE(Links.AtReadingPoint().Link, Links.PeekedLink()); // B, not A
  Links.Close(Links.PeekedLink(), Run.Out);
  EXPECT_EQ("xxx1 'pdf:eann'", Run.Out.Take());
}
