// What a copied special becomes, by its kind and by what the output holds:
// every kind that the copier may change, on a page copied once or again, in
// and out of file order, on sheets of one page or of several.
#include <gtest/gtest.h>

#include "driverstate/CopiedSpecials.hpp"
#include "driverstate/PartSetup.hpp"

namespace {

TEST(CopiedSpecials, EachKindBecomesWhatItsRuleSays) {
  using Fate = CopiedSpecials::Fate;
  PartSetup Run(DviBuilder()
                    .Page(1, Xxx("papersize=5in,7in"))
                    .Page(2, Xxx("pdf:docinfo <</Title(T)>>") + Xxx("papersize=5in,7in") +
                                 Xxx("pdf:pagesize width 5in") + Xxx("pdf:dest (a) [@thispage]") +
                                 Xxx("pdf:ann @n <<>>") + Xxx("html:<a name=\"x\">") +
                                 Xxx("html:</a>") + Xxx("html:</a>") + Xxx("pdf:bann @l <<>>") +
                                 Xxx("pdf:bann <<>>") + Xxx("color push gray 0") +
                                 Xxx("pdf:obj @o <<>>"))
                    .Build());
  const struct {
    const char* Name;
    bool OutOfOrder, Several, Again;
    // The fate of each special of page 2 in turn, and what was written.
    std::vector<Fate> Fates;
    std::string Written;
  } Cases[] = {
      {"in file order, a page alone on its sheet, copied once",
       false,
       false,
       false,
       {Fate::Definitions, Fate::WrittenHere, Fate::Definitions, Fate::Definitions,
        Fate::Definitions, Fate::Definitions, Fate::Definitions, Fate::Definitions,
        Fate::Definitions, Fate::Definitions, Fate::Definitions, Fate::Definitions},
       "xxx1 'papersize=5in,7in'"},
      {"out of file order, on sheets of several pages",
       true,
       true,
       false,
       {Fate::LeftOut, Fate::LeftOut, Fate::LeftOut, Fate::Definitions, Fate::Definitions,
        Fate::Definitions, Fate::Definitions, Fate::Definitions, Fate::Definitions,
        Fate::Definitions, Fate::Definitions, Fate::Definitions},
       ""},
      // Names the output holds already: left out, or written without them; the
      // second anchor end has no anchor of its own left out.
      {"copied again",
       true,
       false,
       true,
       {Fate::LeftOut, Fate::WrittenHere, Fate::Definitions, Fate::LeftOut, Fate::LeftOut,
        Fate::LeftOut, Fate::LeftOut, Fate::Definitions, Fate::WrittenHere, Fate::Definitions,
        Fate::Definitions, Fate::Definitions},
       "xxx1 'papersize=5in,7in' / xxx1 'pdf:ann  <<>>' / xxx1 'pdf:bann  <<>>'"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    CopiedSpecials Copies(Run.Setup.In, Run.Specials);
    Copies.LeaveOut(C.OutOfOrder, C.Several);
    Copies.StartPage(C.Again);
    const std::vector<SpecialAt> Specials = Run.SpecialsOf(1);
    ASSERT_EQ(C.Fates.size(), Specials.size());
    for (std::size_t k = 0; k < Specials.size(); ++k)
      EXPECT_EQ(static_cast<int>(C.Fates[k]), static_cast<int>(Copies.Place(Specials[k], Run.Out)))
          << "special " << k;
    EXPECT_EQ(C.Written, Run.Out.Take());
  }
  // Page 1's paper is the document's: never left out of a sheet of its own.
  CopiedSpecials Copies(Run.Setup.In, Run.Specials);
  Copies.LeaveOut(false, true);
  Copies.StartPage(false);
  EXPECT_EQ(static_cast<int>(Fate::Definitions),
            static_cast<int>(Copies.Place(Run.SpecialsOf(0)[0], Run.Out)));
}

} // namespace
