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
  EXPECT_TRUE(
      DocumentSpecials(Run.Specials).PageOneWrittenFirst(Run.Setup.Analysis)); // no page placed
}

// Out of file order the document's own specials are kept by their places and
// written in input order; past MaxNoted of them, the pages are read again.
TEST(DocumentSpecials, WritesTheNotedSpecialsInInputOrder) {
  PartSetup Run(DviBuilder()
                    .Page(1, Xxx("pdf:out 1 <</Title(One)>>") + Xxx("color push gray 0"))
                    .Page(2, Xxx("pdf:docinfo <</Title(T)>>") + Xxx("pdf:put @catalog <<>>"))
                    .Build());
  DocumentSpecials Document(Run.Specials);
  Run.ReadPage(Document, 0, NoteDocument);
  Run.ReadPage(Document, 1, NoteDocument);
  EXPECT_EQ(2 + 25 + 2 + 25 + 2 + 21, Document.CountEnd());
  EXPECT_TRUE(Document.WriteNoted(Run.Out));
  EXPECT_EQ("xxx1 'pdf:out 1 <</Title(One)>>' / xxx1 'pdf:docinfo <</Title(T)>>' / "
            "xxx1 'pdf:put @catalog <<>>'",
            Run.Out.Take());
  for (std::size_t k = 0; k < DocumentSpecials::MaxNoted; ++k)
    Run.ReadPage(Document, 0, NoteDocument);
  EXPECT_FALSE(Document.WriteNoted(Run.Out));
  EXPECT_EQ("", Run.Out.Take());
}
