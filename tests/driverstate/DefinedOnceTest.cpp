// What is defined once on its own: definitions written once, in input order,
// before a later page, the pages that hold them and what writing them counts,
// page 1's document-wide specials on the first sheet and the document's own
// specials written once in input order.
#include <gtest/gtest.h>

#include "driverstate/DefinedOnce.hpp"
#include "driverstate/PartSetup.hpp"

// A page's definitions are written as they stand, in input order; what is not
// a definition stays behind, and so do the forms and named images, which
// FormsElsewhere writes, and the definitions inside a form, which are part of
// it. Out of file order the pass notes the pages that hold definitions (page
// 1's paper is one, a later page's is not) and counts what writing them
// writes, byte for byte.
TEST(DefinedOnce, WritesAndCountsAPagesDefinitions) {
  PartSetup Run(DviBuilder()
                    .Page(1, Xxx("pdf:obj @a <<>>") + Xxx("color push gray 0") +
                                 Xxx("pdf:bxobj @f") + Xxx("pdf:obj @inside <<>>") +
                                 Xxx("pdf:exobj") + Xxx("pdf:image @i (x.png)") +
                                 Xxx("pdf:put @thispage <<>>") + Xxx("header=x.pro") +
                                 Xxx("papersize=1in,1in"))
                    .Page(2, Xxx("papersize=1in,1in") + Xxx("pdf:outline 1"))
                    .Page(3, Xxx("pdf:bxobj @g") + Xxx("pdf:exobj"))
                    .Build());
  {
    DefinedOnce Defined(Run.Setup.In, Run.Setup.Analysis, Run.Specials);
    Defined.StartReading();
    Run.ReadPage(Defined, 0, WriteDefinitions);
    EXPECT_EQ("xxx1 'pdf:obj @a <<>>' / xxx1 'header=x.pro' / xxx1 'papersize=1in,1in'",
              Run.Out.Take());
  }
  DefinedOnce Defined(Run.Setup.In, Run.Setup.Analysis, Run.Specials);
  Defined.Reserve(4);
  for (std::int32_t k = 0; k < 3; ++k) {
    Defined.StartReading();
    Run.ReadPage(Defined, k, NoteDefinitions);
  }
  EXPECT_TRUE(Defined.Holds(0));
  EXPECT_FALSE(Defined.Holds(1));
  EXPECT_TRUE(Defined.Holds(2)); // its form
  EXPECT_EQ("", Run.Out.Take());
  // The marks: every special the copier may change, page by page.
  EXPECT_TRUE(Defined.Marked());
  const auto [First, End] = Defined.MarksOf(1);
  ASSERT_EQ(2U, End - First);
  EXPECT_EQ(Run.SpecialsOf(1)[0].Pos, Defined.MarkAt(First));
}

// A placed page whose definitions the output has leaves them out; a named
// image, which paints on its page, stays.
TEST(DefinedOnce, LeavesOutTheDefinitionsOfAPageTheOutputHas) {
  PartSetup Run(DviBuilder()
                    .Page(1, Xxx("pdf:obj @a <<>>") + Xxx("pdf:image @i (x.png)") +
                                 Xxx("pdf:dest (d) [@thispage /XYZ]"))
                    .Page(2)
                    .Build());
  DefinedOnce Defined(Run.Setup.In, Run.Setup.Analysis, Run.Specials);
  Defined.BeforePage(Placed(0, true, false), Run.Out);
  EXPECT_FALSE(Defined.Skipping());
  Defined.BeforePage(Placed(1, true, false), Run.Out);
  Defined.BeforePage(Placed(0, true, false), Run.Out);
  ASSERT_TRUE(Defined.Skipping());
  const std::vector<SpecialAt> Specials = Run.SpecialsOf(0);
  EXPECT_TRUE(Defined.LeftOut(Specials[0]));
  EXPECT_FALSE(Defined.LeftOut(Specials[1]));
  EXPECT_FALSE(Defined.LeftOut(Specials[2]));
  EXPECT_EQ("", Run.Out.Take());
}

TEST(DefinedOnce, WritesPageOneFirstWhenPageOneIsNotOnTheFirstSheet) {
  PartSetup Run(DviBuilder().Page(1).Page(2).Build());
  struct Case {
    std::int32_t Index;
    bool OnFirstSheet;
    bool WrittenFirst;
  };
  for (const Case& C : {Case{0, true, false}, Case{0, false, true}, Case{1, true, true}}) {
    DefinedOnce Defined(Run.Setup.In, Run.Setup.Analysis, Run.Specials);
    Defined.NotePlacedPage(C.Index, C.OnFirstSheet);
    EXPECT_EQ(C.WrittenFirst, Defined.PageOneWrittenFirst());
  }
  EXPECT_TRUE(
      DefinedOnce(Run.Setup.In, Run.Setup.Analysis, Run.Specials).PageOneWrittenFirst()); // no page
}

// The document's own specials are written where the reading meets them; out
// of file order they are kept by their places and written in input order;
// past MaxNoted of them, the pages are read again.
TEST(DefinedOnce, WritesTheDocumentsOwnSpecialsInInputOrder) {
  PartSetup Run(DviBuilder()
                    .Page(1, Xxx("pdf:out 1 <</Title(One)>>") + Xxx("color push gray 0"))
                    .Page(2, Xxx("pdf:docinfo <</Title(T)>>") + Xxx("pdf:put @catalog <<>>"))
                    .Build());
  {
    DefinedOnce Defined(Run.Setup.In, Run.Setup.Analysis, Run.Specials);
    Run.ReadPage(Defined, 1, WriteDocument);
    EXPECT_EQ("xxx1 'pdf:docinfo <</Title(T)>>' / xxx1 'pdf:put @catalog <<>>'", Run.Out.Take());
  }
  DefinedOnce Defined(Run.Setup.In, Run.Setup.Analysis, Run.Specials);
  Run.ReadPage(Defined, 0, NoteDocument);
  Run.ReadPage(Defined, 1, NoteDocument);
  EXPECT_EQ(2 + 25 + 2 + 25 + 2 + 21, Defined.CountEnd());
  EXPECT_TRUE(Defined.WriteNoted(Run.Out));
  EXPECT_EQ("xxx1 'pdf:out 1 <</Title(One)>>' / xxx1 'pdf:docinfo <</Title(T)>>' / "
            "xxx1 'pdf:put @catalog <<>>'",
            Run.Out.Take());
  for (std::size_t k = 0; k < DefinedOnce::MaxNoted; ++k)
    Run.ReadPage(Defined, 0, NoteDocument);
  EXPECT_FALSE(Defined.WriteNoted(Run.Out));
  EXPECT_EQ("", Run.Out.Take());
}
