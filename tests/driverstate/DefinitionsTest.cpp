// The definitions part on its own: definitions written once before a later
// page, forms written elsewhere with the state they rely on, and a page
// placed again without them, its forms replaced by their movement.
#include <gtest/gtest.h>

#include "driverstate/Definitions.hpp"
#include "driverstate/PartSetup.hpp"

namespace {
const Bytes Push = Op(Dvi::push), Pop = Op(Dvi::pop);
const Bytes FormBegin = Xxx("pdf:bxobj @f width 1pt height 1pt");
const Bytes FormEnd = Xxx("pdf:exobj");

// Page 1, with font 0, holds the given body; page 2 is empty.
PartSetup WithPage(const Bytes& Body) {
  return PartSetup(DviBuilder().Font(0, "cmr10").Page(1, Body).Page(2).Build());
}
} // namespace

// The definitions of a page go before another in input order; a form inside
// push and pop, with w and the font it found and a move to where it stood,
// the page's offsets taken back; what is not a definition stays behind.
TEST(Definitions, WritesAPagesDefinitionsAndFormsElsewhere) {
  PartSetup Run =
      WithPage(Op(Dvi::fnt_num_0) + Op4(Dvi::right1 + 3, 1000) + Op4(Dvi::w1 + 3, 50) +
               Xxx("pdf:obj @a <<>>") + FormBegin + Op('A') + FormEnd + Xxx("color push gray 0") +
               Xxx("pdf:put @thispage <<>>") + Xxx("header=x.pro"));
  Definitions Defs(Run.Setup.In, Run.Setup.Analysis, Run.Specials);
  Defs.EnterPage(1, 300, 0); // written before a page offset 300 to the right
  Defs.StartReading();
  Run.ReadPage(Defs, 0, WriteDefinitions);
  EXPECT_EQ("xxx1 'pdf:obj @a <<>>' / push / w4 50 / right4 700 / fnt_num_0 / "
            "xxx1 'pdf:bxobj @f width 1pt height 1pt' / set_char_65 / xxx1 'pdf:exobj' / pop / "
            "xxx1 'header=x.pro'",
            Run.Out.Take());
  EXPECT_TRUE(Defs.FormsWrittenElsewhere());
}

TEST(Definitions, NotesThePagesThatHoldDefinitionsAndWhatTheyMayCost) {
  PartSetup Run(DviBuilder()
                    .Page(1, Xxx("color push gray 0") + Xxx("papersize=1in,1in"))
                    .Page(2, Xxx("papersize=1in,1in")) // read from page 1 only
                    .Page(3, FormBegin + FormEnd + FormBegin + FormEnd)
                    .Build());
  Definitions Defs(Run.Setup.In, Run.Setup.Analysis, Run.Specials);
  Defs.Reserve(4);
  for (std::int32_t k = 0; k < 3; ++k) {
    Defs.StartReading();
    Run.ReadPage(Defs, k, NoteDefinitions);
  }
  EXPECT_TRUE(Defs.Holds(0));
  EXPECT_FALSE(Defs.Holds(1));
  EXPECT_TRUE(Defs.Holds(2));
  EXPECT_EQ(0, Defs.PassBytes(1, 1000));
  const InputPos Bop = Run.Setup.Analysis.PageTable[2].BopPos;
  EXPECT_EQ(100 + 2 * 37, Defs.PassBytes(2, Bop + 100));
  EXPECT_EQ(2 * 47, Defs.CountPage(Placed(2, true, true)));
  EXPECT_EQ("", Run.Out.Take());
}

// A page whose definitions the output has: each definition left out, each
// form by what it does to the position, or as it stands where that cannot be
// told: it does not end on the page, it pops below the level it began at, or
// it sets characters at its own level or leaves state set (then the copier
// copies it again, under a name of its own, since the output defines its
// name; one after characters, never written elsewhere, keeps its name).
TEST(Definitions, LeavesOutDefinitionsOfAPagePlacedAgain) {
  // Where the copier goes on after the form's first special.
  enum class Next { PastTheForm, AfterTheSpecial, AtTheSpecialAgain };
  struct Case {
    const char* Name;
    Bytes Body;
    std::string Written; // for the first begin special handed over
    Next GoesOn;
    std::string Again = {}; // its first special, handed over again
  };
  const std::string Renamed = "xxx1 'pdf:bxobj @quirlex.form.";
  const Case Cases[] = {
      {"moves", FormBegin + Push + Op('A') + Pop + Op4(Dvi::x1 + 3, 300) + FormEnd, "x4 300",
       Next::PastTheForm},
      {"moves and selects", FormBegin + Op4(Dvi::right1 + 3, 5) + Op1(Dvi::fnt1, 0) + FormEnd,
       "right4 5 / fnt_num_0", Next::PastTheForm},
      {"does not end", FormBegin + Op('A'), "xxx1 'pdf:bxobj @f width 1pt height 1pt'",
       Next::AfterTheSpecial},
      {"pops below", Push + FormBegin + Pop + Push + FormEnd + Pop,
       "xxx1 'pdf:bxobj @f width 1pt height 1pt'", Next::AfterTheSpecial},
      {"sets characters", FormBegin + Op('A') + FormEnd, "", Next::AtTheSpecialAgain, Renamed},
      {"leaves a colour pushed", FormBegin + Xxx("color push rgb 1 0 0") + FormEnd, "",
       Next::AtTheSpecialAgain, Renamed},
      {"sets a background", FormBegin + Xxx("background rgb 1 1 0") + FormEnd, "",
       Next::AtTheSpecialAgain, Renamed},
      {"after characters", Op('B') + FormBegin + FormEnd, "", Next::AtTheSpecialAgain,
       "xxx1 'pdf:bxobj @f width 1pt height 1pt'"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    PartSetup Run = WithPage(Xxx("pdf:obj @a <<>>") + C.Body);
    Definitions Defs(Run.Setup.In, Run.Setup.Analysis, Run.Specials);
    Defs.MarkWrittenThrough(0);
    Defs.EnterPage(0, 0, 0);
    Defs.BeforePage(Placed(0, true, true), Run.Out);
    ASSERT_TRUE(Defs.Skipping());
    const std::vector<SpecialAt> Specials = Run.SpecialsOf(0);
    const SpecialAt& Definition = Specials[0];
    EXPECT_EQ(Definition.TextPos + Definition.TextLength, Defs.PlacedSpecial(Definition, Run.Out));
    const SpecialAt& Begin = Specials[1];
    ASSERT_EQ(SpecialKind::FormBegin, Begin.Kind);
    const InputPos After = Begin.TextPos + Begin.TextLength;
    const InputPos GoesOn = Defs.PlacedSpecial(Begin, Run.Out);
    EXPECT_EQ(C.Written, Run.Out.Take());
    switch (C.GoesOn) {
    case Next::PastTheForm:
      EXPECT_GT(GoesOn, After);
      break;
    case Next::AfterTheSpecial:
      EXPECT_EQ(After, GoesOn);
      break;
    case Next::AtTheSpecialAgain:
      // Handed over again, the form is copied with its specials.
      EXPECT_EQ(Begin.Pos, GoesOn);
      EXPECT_EQ(-1, Defs.PlacedSpecial(Begin, Run.Out));
      EXPECT_EQ(C.Again == Renamed ? Renamed + std::to_string(Begin.Pos) + " width 1pt height 1pt'"
                                   : C.Again,
                Run.Out.Take());
      break;
    }
  }
}

// dvipdfmx sets a form's bounds where it begins: on a page offset on its
// sheet, a form is defined where it stood in the input, the offsets taken
// back around it.
TEST(Definitions, TakesThePagesOffsetsBackAroundItsForms) {
  PartSetup Run = WithPage(FormBegin + FormBegin + FormEnd + FormEnd + Xxx("pdf:obj @a <<>>"));
  Definitions Defs(Run.Setup.In, Run.Setup.Analysis, Run.Specials);
  EXPECT_TRUE(Defs.EnterPage(0, 100, -200));
  Defs.BeforePage(Placed(0, true, false), Run.Out);
  ASSERT_FALSE(Defs.Skipping());
  for (const SpecialAt& Special : Run.SpecialsOf(0))
    EXPECT_EQ(-1, Defs.PlacedSpecial(Special, Run.Out));
  EXPECT_EQ("right4 -100 / down4 200 / xxx1 'pdf:bxobj @f width 1pt height 1pt' / "
            "xxx1 'pdf:bxobj @f width 1pt height 1pt' / xxx1 'pdf:exobj' / xxx1 'pdf:exobj' / "
            "right4 100 / down4 -200 / xxx1 'pdf:obj @a <<>>'",
            Run.Out.Take());
  EXPECT_FALSE(Defs.EnterPage(1, 100, -200));
}
