// Forms, fragments and named images on their own: forms written elsewhere
// with the state they rely on, a page placed again without them, its forms
// replaced by their movement.
#include <gtest/gtest.h>

#include "driverstate/CarriedColour.hpp"
#include "driverstate/DefinedOnce.hpp"
#include "driverstate/FormsElsewhere.hpp"
#include "driverstate/PartSetup.hpp"

namespace {
const Bytes Push = Op(Dvi::push), Pop = Op(Dvi::pop);
const Bytes FormBegin = Xxx("pdf:bxobj @f width 1pt height 1pt");
const Bytes FormEnd = Xxx("pdf:exobj");

// Page 1, with font 0, holds the given body; page 2 is empty.
PartSetup WithPage(const Bytes& Body) {
  return PartSetup(DviBuilder().Font(0, "cmr10").Page(1, Body).Page(2).Build());
}
// Both parts that write a page's definitions, read in turn as the driver
// state reads them.
struct WritingParts {
  explicit WritingParts(PartSetup& TheRun)
      : Run(TheRun), Colour(Run.Setup.In, Run.Specials),
        Defined(Run.Setup.In, Run.Setup.Analysis, Run.Specials),
        Forms(Run.Setup.In, Run.Setup.Analysis, Run.Specials, Colour) {}
  void ReadPage(std::int32_t Index, unsigned Flags) {
    Defined.StartReading();
    Forms.StartReading();
    for (const SpecialAt& Special : Run.SpecialsOf(Index)) {
      if (Defined.Follows(Special.Kind))
        Defined.Read(Special, Flags, &Run.Out);
      if (Forms.Follows(Special.Kind))
        Forms.Read(Special, Flags, &Run.Out);
    }
  }
  PartSetup& Run;
  CarriedColour Colour;
  DefinedOnce Defined;
  FormsElsewhere Forms;
};
} // namespace

// The definitions of a page go before another in input order; a form inside
// push and pop, with w and the font it found and a move to where it stood,
// the page's offsets taken back; what is not a definition stays behind.
TEST(FormsElsewhere, WritesAPagesFormsElsewhereAmongItsDefinitions) {
  PartSetup Run =
      WithPage(Op(Dvi::fnt_num_0) + Op4(Dvi::right1 + 3, 1000) + Op4(Dvi::w1 + 3, 50) +
               Xxx("pdf:obj @a <<>>") + FormBegin + Op('A') + FormEnd + Xxx("color push gray 0") +
               Xxx("pdf:put @thispage <<>>") + Xxx("header=x.pro"));
  WritingParts Parts(Run);
  Parts.Forms.EnterPage(1, 300, 0); // written before a page offset 300 to the right
  Parts.ReadPage(0, WriteDefinitions);
  EXPECT_EQ("xxx1 'pdf:obj @a <<>>' / push / w4 50 / right4 700 / fnt_num_0 / "
            "xxx1 'pdf:bxobj @f width 1pt height 1pt' / set_char_65 / xxx1 'pdf:exobj' / pop / "
            "xxx1 'header=x.pro'",
            Run.Out.Take());
  EXPECT_TRUE(Parts.Forms.WroteElsewhere());
}

// A form copied again on a page offset on its sheet, whose definitions the
// output has: under a name of its own, the page's offsets taken back around
// it.
TEST(FormsElsewhere, CopiesAFormAgainUnderANameOfItsOwnAtItsPlace) {
  PartSetup Run = WithPage(FormBegin + Op('A') + FormEnd);
  WritingParts Parts(Run);
  Parts.Forms.Reserve(3);
  Parts.Forms.StartReading();
  for (const SpecialAt& Special : Run.SpecialsOf(0))
    Parts.Forms.Read(Special, NoteDefinitions, nullptr);
  Parts.Forms.EnterPage(0, 100, 200);
  Parts.Forms.DefinedAlready(true, true);
  const std::vector<SpecialAt> Specials = Run.SpecialsOf(0);
  ASSERT_EQ(Specials[0].Pos, Parts.Forms.PlacedSpecial(Specials[0], Run.Out));
  for (const SpecialAt& Special : Specials)
    EXPECT_EQ(-1, Parts.Forms.PlacedSpecial(Special, Run.Out));
  EXPECT_EQ("right4 -100 / down4 -200 / xxx1 'pdf:bxobj @quirlex.form." +
                std::to_string(Specials[0].Pos) +
                " width 1pt height 1pt' / xxx1 'pdf:exobj' / right4 100 / down4 200",
            Run.Out.Take());
}

// A page whose definitions the output has: each definition left out, each
// form by what it does to the position, or as it stands where that cannot be
// told: it does not end on the page, it pops below the level it began at, or
// it sets characters at its own level or leaves state set (then the copier
// copies it again, under a name of its own, since the output defines its
// name, after characters too).
TEST(FormsElsewhere, LeavesOutTheFormsOfAPagePlacedAgain) {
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
      {"after characters", Op('B') + FormBegin + FormEnd, "", Next::PastTheForm},
      {"after characters, setting them", Op('B') + FormBegin + Op('A') + FormEnd, "",
       Next::AtTheSpecialAgain, Renamed},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    PartSetup Run = WithPage(Xxx("pdf:obj @a <<>>") + C.Body);
    WritingParts Parts(Run);
    Parts.Defined.MarkWrittenThrough(0);
    Parts.Forms.EnterPage(0, 0, 0);
    Parts.Defined.BeforePage(Placed(0, true, true), Run.Out);
    ASSERT_TRUE(Parts.Defined.Skipping());
    Parts.Forms.DefinedAlready(true, false);
    FormsElsewhere& Defs = Parts.Forms;
    const std::vector<SpecialAt> Specials = Run.SpecialsOf(0);
    EXPECT_TRUE(Parts.Defined.LeftOut(Specials[0]));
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
TEST(FormsElsewhere, TakesThePagesOffsetsBackAroundItsForms) {
  PartSetup Run = WithPage(FormBegin + FormBegin + FormEnd + FormEnd);
  WritingParts Parts(Run);
  FormsElsewhere& Defs = Parts.Forms;
  EXPECT_TRUE(Defs.EnterPage(0, 100, -200));
  for (const SpecialAt& Special : Run.SpecialsOf(0))
    EXPECT_EQ(-1, Defs.PlacedSpecial(Special, Run.Out));
  EXPECT_EQ("right4 -100 / down4 200 / xxx1 'pdf:bxobj @f width 1pt height 1pt' / "
            "xxx1 'pdf:bxobj @f width 1pt height 1pt' / xxx1 'pdf:exobj' / xxx1 'pdf:exobj' / "
            "right4 100 / down4 -200",
            Run.Out.Take());
  EXPECT_FALSE(Defs.EnterPage(1, 100, -200));
}
