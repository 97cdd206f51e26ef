// The placed pages of a layout in output order: which page each slot of each
// sheet holds, the order the walk yields them in, and what it says of each:
// first on its sheet, on the first sheet, the next placed page, the offsets.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pagespec/LayoutSettings.hpp"
#include "pagespec/Placements.hpp"
#include "support/DviBuilder.hpp"
#include "support/Harness.hpp"

namespace {

struct PlacementCase {
  std::string_view Argument;
  std::int32_t Pages;
  // Each sheet in brackets, its slots separated by commas, each slot the
  // page number (index + 1) it holds or nothing: the sheet listing's shape.
  std::string_view Sheets;
};

// The sheets as PageAt sees them.
std::string SheetsBySlot(const Placements& Placed, const LayoutSettings& Layout) {
  std::string Text;
  for (std::int64_t Sheet = 0; Sheet < Placed.SheetCount(); ++Sheet) {
    Text += '[';
    for (std::size_t j = 0; j < Layout.SlotCount; ++j) {
      if (j > 0)
        Text += ',';
      if (const std::int32_t Index = Placed.PageAt(Sheet, j); Index >= 0)
        Text += std::to_string(Index + 1);
    }
    Text += ']';
  }
  return Text;
}

// The sheets as the walk yields the placed pages, each checked against the
// ones before and after it.
std::string SheetsByWalk(const Placements& Placed, const LayoutSettings& Layout) {
  std::vector<Placement> Walked;
  for (const Placement& Page : Placed)
    Walked.push_back(Page);
  for (std::size_t k = 0; k < Walked.size(); ++k) {
    const Placement& Page = Walked[k];
    SCOPED_TRACE("placed page " + std::to_string(k));
    EXPECT_GE(Page.Index, 0);
    EXPECT_LT(Page.Slot, Layout.SlotCount);
    EXPECT_EQ(Layout.SheetLayout[Page.Slot].XOffset, Page.XOffset);
    EXPECT_EQ(Layout.SheetLayout[Page.Slot].YOffset, Page.YOffset);
    EXPECT_EQ(Page.Sheet == 0, Page.OnFirstSheet);
    EXPECT_EQ(k == 0 || Walked[k - 1].Sheet != Page.Sheet, Page.FirstOnSheet);
    EXPECT_EQ(k + 1 < Walked.size() ? Walked[k + 1].Index : -1, Page.Next);
    if (k > 0) { // output order: sheet by sheet, slot by slot
      EXPECT_TRUE(Walked[k - 1].Sheet < Page.Sheet ||
                  (Walked[k - 1].Sheet == Page.Sheet && Walked[k - 1].Slot < Page.Slot));
    }
  }
  std::string Text;
  std::size_t k = 0;
  for (std::int64_t Sheet = 0; Sheet < Placed.SheetCount(); ++Sheet) {
    Text += '[';
    for (std::size_t j = 0; j < Layout.SlotCount; ++j) {
      if (j > 0)
        Text += ',';
      if (k < Walked.size() && Walked[k].Sheet == Sheet && Walked[k].Slot == j)
        Text += std::to_string(Walked[k++].Index + 1);
    }
    Text += ']';
  }
  EXPECT_EQ(Walked.size(), k) << "placed pages beyond the sheets";
  return Text;
}

void ExpectPlacements(InputSetup& Setup, const PlacementCase& C) {
  SCOPED_TRACE(std::string(C.Argument) + " on " + std::to_string(C.Pages) + " pages");
  LayoutSettings Layout;
  ASSERT_EQ("",
            FatalText([&] { ParseSpecification(C.Argument, Setup.Analysis, Layout, Setup.Con); }));
  const Placements Placed(Layout, Setup.Analysis);
  EXPECT_EQ(C.Sheets, SheetsBySlot(Placed, Layout));
  EXPECT_EQ(C.Sheets, SheetsByWalk(Placed, Layout));
}

} // namespace

TEST(Placements, PagesInOutputOrderSheetBySheet) {
  const std::vector<PlacementCase> Cases = {
      {"", 3, "[1][2][3]"},
      {"2:0", 5, "[1][3][5]"},
      {"2:1", 5, "[2][4][]"}, // the last group's second position is past the selection
      {"1:-0", 3, "[3][2][1]"},
      {"[-1..1]", 3, "[3][2][1]"},
      // A blank first sheet, and a blank first slot.
      {"[*,1..3]", 3, "[][1][2][3]"},
      {"[*,1..3]2:0,1", 3, "[,1][2,3]"},
      {"[*]", 3, "[]"}, // nothing placed at all
      // Pages placed again: by the selection, and by two slots on one position.
      {"[1,1,2,1]2:0,1", 2, "[1,1][2,1]"},
      {"2:0,0,1", 3, "[1,1,2][3,3,]"},
      // Reversed slots: a booklet by hand, and its sides by a fraction.
      {"4:-1,0,1,-2", 8, "[6,1,2,7][2,5,6,3]"},
      {"(1/2)2:-1,0", 4, "[4,1]"},
      {"(1/2)2:1,-0", 4, "[2,3]"},
      // A modulo larger than the document: one group, filled up with blanks,
      // which a reversed slot meets first.
      {"4:-3,0,1,2", 2, "[,1,2,]"},
      {"8:-7,-0,7", 3, "[,1,]"},
      // A fraction beyond 1: sheets past the selection hold nothing.
      {"(2/1)", 2, "[1][2][][]"},
      // Offsets go with their slot.
      {"2:0,1(5.5in,-1cm)", 3, "[1,2][3,]"},
  };
  for (const PlacementCase& C : Cases) {
    auto Setup = Analysed(PagesOneTo(C.Pages));
    ExpectPlacements(*Setup, C);
  }
}

TEST(Placements, PageTheChainMissedIsNoPlacedPage) {
  // Three pages in the postamble's count, but the chain of bops ends at the
  // second page, so the first is never reached: its position holds no page.
  DviLayout L;
  Bytes Input = DviBuilder().Page(1, Op('A')).Page(2, Op('B')).Page(3, Op('C')).Build(&L);
  for (std::size_t k = 41; k < 45; ++k)
    Input[L.BopPos[1] + k] = 0xFF; // bop's p[4]: -1
  auto Setup = Analysed(Input);
  ExpectPlacements(*Setup, {"", 3, "[][2][3]"});
  ExpectPlacements(*Setup, {"2:0,1", 3, "[,2][3,]"});
  ExpectPlacements(*Setup, {"1:-0", 3, "[3][2][]"});
}
