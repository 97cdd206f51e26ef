// The colour part on its own: the colour specials before each placed page,
// and their count before the preamble.
#include <gtest/gtest.h>

#include "driverstate/CarriedColour.hpp"
#include "driverstate/PartSetup.hpp"

namespace {
// Blue from page 1 into page 2, where red replaces it and runs into page 3;
// page 4 sets green as the base with a plain colour special, which holds to
// the end.
// Stacks at the starts: -, blue, red, -, green.
Bytes ColourPages() {
  return DviBuilder()
      .Page(1, Op('a') + Xxx("color push rgb 0 0 1"))
      .Page(2, Xxx("color pop") + Xxx("color push rgb 1 0 0"))
      .Page(3, Xxx("color pop") + Op('c'))
      .Page(4, Xxx("color rgb 0 1 0"))
      .Page(5)
      .Build();
}
} // namespace

// Out of file order each page starts from the stack the output was left
// with: the page placed before it ends where it ended in the input. What is
// counted before the preamble is exactly what is written.
TEST(CarriedColour, StartsPagesOutOfOrderWithTheFewestSpecialsAndCountsThem) {
  PartSetup Run(ColourPages());
  CarriedColour Colour(Run.Setup.In, Run.Specials);
  Run.KeepEveryPageStart(Colour, ReadColour);
  struct Case {
    std::int32_t Index;
    std::string Written;
  };
  const Case Cases[] = {
      {2, "xxx1 'color push rgb 1 0 0'"},
      {0, ""}, // page 3 ends on the empty stack page 1 starts with
      {4, "xxx1 'color pop' / xxx1 'color rgb 0 1 0'"},         // a base, set as the input set it
      {1, "xxx1 'color gray 0' / xxx1 'color push rgb 0 0 1'"}, // back to black under blue
      {1, "xxx1 'color pop' / xxx1 'color push rgb 0 0 1'"},    // page 2 ends on red
  };
  std::vector<std::int64_t> Counted;
  for (const Case& C : Cases)
    Counted.push_back(Colour.CountPage(Placed(C.Index, true, true)));
  // The samples kept at the page's start and at the next one's.
  for (std::size_t k = 0; k < std::size(Cases); ++k) {
    SCOPED_TRACE(k);
    const auto Index = static_cast<std::size_t>(Cases[k].Index);
    Colour.BringTo(Colour.KeptAt(Index), true, Run.Out);
    EXPECT_EQ(Counted[k], static_cast<std::int64_t>(Run.Out.Written.size()));
    EXPECT_EQ(Cases[k].Written, Run.Out.Take());
    Colour.PageEnded(Colour.KeptAt(Index + 1), true);
  }
  EXPECT_FALSE(Colour.Full());
}

// In file order the reading point is brought to each placed page by reading
// the pages before it; a page the copier follows leaves the output where the
// reading point is.
TEST(CarriedColour, BringsTheOutputToTheReadingPointInFileOrder) {
  PartSetup Run(ColourPages());
  CarriedColour Colour(Run.Setup.In, Run.Specials);
  PlacedPage Page = Placed(2, true, false);
  Run.ReadPage(Colour, 0, ReadColour);
  Run.ReadPage(Colour, 1, ReadColour);
  Colour.BeforePage(Page, Run.Out);
  EXPECT_EQ("xxx1 'color push rgb 1 0 0'", Run.Out.Take());
  Run.ReadPage(Colour, 2, ReadColour | InOutput); // the copier's page 3
  Colour.AfterPage(Page);
  Run.ReadPage(Colour, 3, ReadColour);
  Page.Index = 4;
  Colour.BeforePage(Page, Run.Out);
  EXPECT_EQ("xxx1 'color rgb 0 1 0'", Run.Out.Take());
  // At the reading point already, as pages that follow one another are:
  // nothing.
  Colour.BeforePage(Page, Run.Out);
  EXPECT_EQ("", Run.Out.Take());
}

TEST(CarriedColour, CountsTheBytesOfEveryMove) {
  ColourMove Move;
  Move.Pops = 2;
  Move.Pushes.resize(2);
  Move.Pushes[0].Length = 5;   // xxx1 16 "color push " + 5
  Move.Pushes[1].Length = 245; // 256 bytes of text: xxx4
  EXPECT_EQ(2 * 11 + (2 + 16) + (5 + 256), CarriedColour::MoveBytes(Move));
  Move.SetsBase = true; // "color gray 0"
  EXPECT_EQ(2 * 11 + (2 + 12) + (2 + 16) + (5 + 256), CarriedColour::MoveBytes(Move));
  Move.Base.Base = true;
  Move.Base.Length = 3; // "color " + 3
  EXPECT_EQ(2 * 11 + (2 + 9) + (2 + 16) + (5 + 256), CarriedColour::MoveBytes(Move));
}
