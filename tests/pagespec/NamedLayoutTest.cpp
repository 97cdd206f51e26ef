// The layouts by name against values worked out by hand: the booklet's
// order, the grid, factor and offsets that fit pages on a sheet, paper names
// and lengths, the default paper, page 1's paper, and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/Console.hpp"
#include "pagespec/LayoutSettings.hpp"
#include "pagespec/NamedLayout.hpp"
#include "support/DviBuilder.hpp"
#include "support/Harness.hpp"

namespace {
// The order as pages counted from 1, "*" for a blank, two to a sheet side.
std::string OrderText(const std::vector<std::int32_t>& Order) {
  std::string Text;
  // The order holds page indexes from 0 and a negative number for a blank, so {-1, 0, -1, -1}
  // becomes "* 1 * *".
  for (const std::int32_t p : Order)
    Text += (Text.empty() ? "" : " ") + (p < 0 ? std::string("*") : std::to_string(p + 1));
  return Text;
}

// Lengths in true scaled points, as TeX's units give them, rounded.
constexpr std::int64_t A4Width = 39158276;  // 210mm
// An inch is 72.27 * 65536 = 4736286.72sp, and 297 / 25.4 inches round to this. The rounding comes
// last: 297 times a millimetre already rounded to 186468 would give 55380996.
constexpr std::int64_t A4Height = 55380990; // 297mm
// 8.5in by 11in.
constexpr std::int64_t LetterWidth = 40258437;
constexpr std::int64_t LetterHeight = 52099154;
constexpr std::int64_t SlideWidth = 23867902;  // 128mm
constexpr std::int64_t SlideHeight = 17900926; // 96mm
constexpr std::int64_t A5Width = 27597261;     // 148mm

// A page's paper of a given size. The name and the special's text match nothing the MakeLayout
// tests expect, so a layout that took them from the page and not from the sheet would fail.
PaperSize Size(std::int64_t Width, std::int64_t Height) {
  PaperSize P;
  P.Width = Width;
  P.Height = Height;
  P.Name = "test";
  P.SpecialText = "1pt,2pt";
  return P;
}

// Name has to be one that FindPaper knows, since its result is dereferenced unchecked. With the
// default turn the fit chooses the orientation itself.
SheetPaper Sheet(const char* Name, PaperTurn Turn = PaperTurn::Either) {
  SheetPaper S;
  S.Size = *FindPaper(Name);
  S.Turn = Turn;
  return S;
}
} // namespace

// Four places make one sheet: front left, front right, back left, back right. With the count
// padded to S, a multiple of 4, sheet k from 0 holds S-2k, 1+2k, 2+2k and S-1-2k. For 5 pages S is
// 8, giving 8 1 2 7 and 6 3 4 5; pages 6 to 8 do not exist and become blanks: "* 1 2 * * 3 4 5".
TEST(BookletOrder, EveryCountFromOneToSeventeenPaddedToWholeSheets) {
  const std::vector<std::string> Expected = {
      "* 1 * *",
      "* 1 2 *",
      "* 1 2 3",
      "4 1 2 3",
      "* 1 2 * * 3 4 5",
      "* 1 2 * 6 3 4 5",
      "* 1 2 7 6 3 4 5",
      "8 1 2 7 6 3 4 5",
      "* 1 2 * * 3 4 9 8 5 6 7",
      "* 1 2 * 10 3 4 9 8 5 6 7",
      "* 1 2 11 10 3 4 9 8 5 6 7",
      "12 1 2 11 10 3 4 9 8 5 6 7",
      "* 1 2 * * 3 4 13 12 5 6 11 10 7 8 9",
      "* 1 2 * 14 3 4 13 12 5 6 11 10 7 8 9",
      "* 1 2 15 14 3 4 13 12 5 6 11 10 7 8 9",
      "16 1 2 15 14 3 4 13 12 5 6 11 10 7 8 9",
      "* 1 2 * * 3 4 17 16 5 6 15 14 7 8 13 12 9 10 11",
  };
  for (std::int32_t n = 1; n <= 17; ++n)
    EXPECT_EQ(Expected[static_cast<std::size_t>(n - 1)],
              OrderText(BookletOrder(n, 0, false, BookletSides::Both)))
        << n << " pages";
  // No pages give an empty order, not a sheet of blanks.
  EXPECT_EQ("", OrderText(BookletOrder(0, 0, false, BookletSides::Both)));
}

// A signature cuts the pages into booklets of that many places, each ordered by itself: 10 pages
// in fours give 4 1 2 3, 8 5 6 7 and * 9 10 *. Signature 0 makes one booklet of everything. Right
// to left swaps the two places of each side, so 8 1 2 7 becomes 1 8 7 2. Fronts keeps the first
// two places of each four and Backs the last two.
TEST(BookletOrder, SignaturesSidesAndRightToLeft) {
  struct Case {
    std::int32_t Count, Signature;
    bool RightToLeft;
    BookletSides Sides;
    std::string Order;
  };
  // What is left of a second booklet of 16 after its first side, "* 17": that one page still takes
  // four whole sheets.
  const std::string Blanks14 = "* * * * * * * * * * * * * *";
  const Case Cases[] = {
      {10, 4, false, BookletSides::Both, "4 1 2 3 8 5 6 7 * 9 10 *"},
      {3, 4, false, BookletSides::Both, "* 1 2 3"},
      {13, 8, false, BookletSides::Both, "8 1 2 7 6 3 4 5 * 9 10 * * 11 12 13"},
      {8, 8, false, BookletSides::Both, "8 1 2 7 6 3 4 5"},
      // The last booklet has its whole 16 pages, 15 of them blank.
      {17, 16, false, BookletSides::Both,
       "16 1 2 15 14 3 4 13 12 5 6 11 10 7 8 9 * 17 " + Blanks14},
      // A signature larger than the document: one booklet of its size.
      {6, 16, false, BookletSides::Fronts, "* 1 * 3 * 5 * *"},
      {8, 0, true, BookletSides::Both, "1 8 7 2 3 6 5 4"},
      {5, 0, true, BookletSides::Both, "1 * * 2 3 * 5 4"},
      {13, 8, true, BookletSides::Both, "1 8 7 2 3 6 5 4 9 * * 10 11 * 13 12"},
      {8, 0, false, BookletSides::Fronts, "8 1 6 3"},
      {8, 0, false, BookletSides::Backs, "2 7 4 5"},
      {8, 0, true, BookletSides::Fronts, "1 8 3 6"},
      {8, 0, true, BookletSides::Backs, "7 2 5 4"},
      {13, 0, false, BookletSides::Backs, "2 * 4 13 6 11 8 9"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(C.Order, OrderText(BookletOrder(C.Count, C.Signature, C.RightToLeft, C.Sides)))
        << C.Count << " pages, signature " << C.Signature
        << (C.RightToLeft ? ", right to left" : "");
}

// The grid, orientation and magnification chosen, and every cell's offsets,
// each from (cx - 1in) / S + 1in / m worked out in exact fractions.
TEST(MakeLayout, FitsPagesOnTheSheetWithTheirOffsets) {
  struct Case {
    std::string What;
    LayoutKind Kind;
    // These three are the request, with 0 for what the fit has to choose; Columns2 and Rows2 below
    // are the grid it ends with.
    std::int32_t Cells, Columns, Rows;
    SheetPaper Paper;
    PaperSize Page;
    std::int32_t InputMag;
    // The fitted factor times InputMag, rounded to the nearest whole number: slides two-up allow
    // 148.5 / 96 = 1.546875, which gives 1547. The grid and orientation with the larger factor
    // win: one column on an upright sheet gives 1547, where two columns on a landscape one give
    // only 1160, as the 2x1 case shows.
    std::int64_t Magnification;
    std::int32_t Columns2, Rows2;
    bool Landscape;
    std::vector<std::int32_t> Xs, Ys; // by column, by row
  };
  // In the A4 booklet, half the landscape sheet is 27690495 wide and 39158276 high. The width
  // allows 0.70714 and the height 0.70707; the smaller gives 707. The scaled page then leaves 2797
  // at its left, and (2797 - 4736287) / 0.707 + 4736287 comes to -1958890. S is the output
  // magnification over 1000 and m the input's: at mag 2000, S = 1.414 and m = 2 halve the offset
  // to -979445.
  const Case Cases[] = {
      {"A4 booklet",
       LayoutKind::Booklet,
       0,
       0,
       0,
       Sheet("a4"),
       Size(A4Width, A4Height),
       1000,
       707,
       2,
       1,
       true,
       {-1958890, 37207298},
       {-1960076}},
      {"A4 two-up",
       LayoutKind::Nup,
       2,
       0,
       0,
       Sheet("a4"),
       Size(A4Width, A4Height),
       1000,
       707,
       2,
       1,
       true,
       {-1958890, 37207298},
       {-1960076}},
      {"A4 four-up",
       LayoutKind::Nup,
       4,
       0,
       0,
       Sheet("a4"),
       Size(A4Width, A4Height),
       1000,
       500,
       2,
       2,
       false,
       {-4736287, 34421989},
       {-4736287, 50644703}},
      {"letter two-up",
       LayoutKind::Nup,
       2,
       0,
       0,
       Sheet("letter"),
       Size(LetterWidth, LetterHeight),
       1000,
       647,
       2,
       1,
       true,
       {-2582264, 37679833},
       {2477949}},
      {"slides two-up",
       LayoutKind::Nup,
       2,
       0,
       0,
       Sheet("a4"),
       Size(SlideWidth, SlideHeight),
       1000,
       1547,
       1,
       2,
       false,
       {2396939},
       {1673969, 19573449}},
      {"slides four-up",
       LayoutKind::Nup,
       4,
       0,
       0,
       Sheet("a4"),
       Size(SlideWidth, SlideHeight),
       1000,
       1094,
       2,
       2,
       true,
       {1128625, 26439864},
       {404912, 18301747}},
      {"slides six-up",
       LayoutKind::Nup,
       6,
       0,
       0,
       Sheet("a4"),
       Size(SlideWidth, SlideHeight),
       1000,
       820,
       2,
       3,
       false,
       {-1035125, 22841873},
       {1266163, 23778761, 46291358}},
      {"slides 2x1 on landscape A4",
       LayoutKind::Nup,
       2,
       2,
       1,
       Sheet("a4", PaperTurn::Landscape),
       Size(SlideWidth, SlideHeight),
       1000,
       1160,
       2,
       1,
       true,
       {654888, 24526004},
       {8581385}},
      {"A5 two-up on A4",
       LayoutKind::Nup,
       2,
       0,
       0,
       Sheet("a4"),
       Size(A5Width, A4Width),
       1000,
       1000,
       2,
       1,
       true,
       {46617, 27737112},
       {0}},
      {"A4 at mag 2000 two-up",
       LayoutKind::Nup,
       2,
       0,
       0,
       Sheet("a4"),
       Size(A4Width, A4Height),
       2000,
       1414,
       2,
       1,
       true,
       {-979445, 18603649},
       {-980038}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    LayoutOptions Options;
    Options.Kind = C.Kind;
    Options.Cells = C.Cells;
    Options.Columns = C.Columns;
    Options.Rows = C.Rows;
    // The fit is checked by itself first, so that a wrong grid or factor shows apart from wrong
    // offsets; MakeLayout must then arrive at the same magnification.
    const Fit F = ChooseFit(C.Kind == LayoutKind::Booklet ? 0 : C.Columns, C.Rows, C.Cells,
                            C.Kind == LayoutKind::Booklet, C.Paper, C.Page, C.InputMag, 0);
    EXPECT_EQ(C.Magnification, F.Magnification);
    EXPECT_EQ(C.Columns2, F.Columns);
    EXPECT_EQ(C.Rows2, F.Rows);
    EXPECT_EQ(C.Landscape, F.Landscape);
    std::ostringstream Text;
    Console Con(Text);
    LayoutSettings Layout;
    // The selection has to be in place before MakeLayout, which counts its pages and, for a
    // booklet, puts them in a new order.
    Layout.SelectAllPages(8);
    MakeLayout(Options, C.Paper, C.Page, C.InputMag, Layout, Con);
    EXPECT_EQ(C.Magnification, Layout.OutputMagnification);
    // Taken from the expected grid and not from C.Cells, which is 0 for the booklet.
    const auto Cells = static_cast<std::size_t>(C.Columns2 * C.Rows2);
    // An ASSERT, because the loop below reads that many slots.
    ASSERT_EQ(Cells, Layout.SlotCount);
    EXPECT_EQ(static_cast<std::int16_t>(Cells), Layout.Modulo);
    for (std::size_t j = 0; j < Cells; ++j) {
      const SheetSlot& Slot = Layout.SheetLayout[j];
      EXPECT_EQ(static_cast<std::int32_t>(j), Slot.PageInGroup);
      // Cells fill a row before the next one begins, and Xs has one entry for each column. In the
      // six-up case cell 3 is column 3 % 2 = 1 and row 3 / 2 = 1.
      EXPECT_EQ(C.Xs[j % C.Xs.size()], Slot.XOffset) << "cell " << j;
      EXPECT_EQ(C.Ys[j / C.Xs.size()], Slot.YOffset) << "cell " << j;
      // Holds for the booklet too: its order lies in the selection list, so its slots stay plain,
      // with no page from the mirror group.
      EXPECT_EQ(0, Slot.Reversed);
    }
  }
}

// 13 pages are padded to 16 places, which make 4 sheets of 4 and the 3 blanks that the line
// reports.
TEST(MakeLayout, BookletSheetsRightToLeftAndTheConsoleLine) {
  std::ostringstream Text;
  Console Con(Text);
  LayoutSettings Layout;
  Layout.SelectAllPages(13);
  LayoutOptions Options;
  Options.Kind = LayoutKind::Booklet;
  EXPECT_EQ("booklet: 13 pages and 3 blanks on 4 sheets of A4 landscape, pages at 70.7 %",
            MakeLayout(Options, Sheet("a4"), Size(A4Width, A4Height), 1000, Layout, Con));
  EXPECT_EQ("papersize=297mm,210mm", Layout.PaperSpecial);
  ASSERT_EQ(16, Layout.SelectedCount);
  std::vector<std::int32_t> Order(Layout.SelectionList.begin(), Layout.SelectionList.begin() + 16);
  EXPECT_EQ("* 1 2 * * 3 4 13 12 5 6 11 10 7 8 9", OrderText(Order));

  // Right to left, a selection of its own with a blank of its own, in rows
  // that fill from the top right.
  Layout.SelectAllPages(5);
  // Comes after SelectAllPages, which fills the list afresh. Five places with one blank leave the
  // 4 pages the line counts, and five places in a grid of four need 2 sheets.
  Layout.SelectionList[1] = -1;
  Options.Kind = LayoutKind::Nup;
  Options.Cells = 4;
  Options.RightToLeft = true;
  EXPECT_EQ(
      "4 up, 2 x 2, right to left: 4 pages on 2 sheets of letter portrait, pages at 50 %",
      MakeLayout(Options, Sheet("letter"), Size(LetterWidth, LetterHeight), 1000, Layout, Con));
  EXPECT_EQ("papersize=614.295pt,794.97pt", Layout.PaperSpecial);
  // Right to left puts slot 0 in the right-hand column; slots 1 and 3 share the left one.
  EXPECT_GT(Layout.SheetLayout[0].XOffset, Layout.SheetLayout[1].XOffset);
  EXPECT_EQ(Layout.SheetLayout[1].XOffset, Layout.SheetLayout[3].XOffset);
  EXPECT_EQ(5, Layout.SelectedCount); // the grid fills the last sheet itself

  // One sheet of one page: singular words.
  Layout.SelectAllPages(1);
  // Starts from fresh options, since the cells and the right-to-left order of the step before
  // would otherwise carry over.
  Options = LayoutOptions{};
  Options.Kind = LayoutKind::Booklet;
  Options.Sides = BookletSides::Fronts;
  // One page in a signature of 8 leaves 7 blanks on 2 sheets. The line counts the whole booklet,
  // although only its fronts are laid out.
  Options.Signature = 8;
  EXPECT_EQ("booklet in signatures of 8, fronts: 1 page and 7 blanks on 2 sheets of A4 "
            "landscape, pages at 70.7 %",
            MakeLayout(Options, Sheet("a4"), Size(A4Width, A4Height), 1000, Layout, Con));
}

// A layout of one's own scaled: each page about its own corner, the offsets
// given at full size scaled with it.
TEST(MakeLayout, ScalesALayoutOfOnesOwn) {
  struct Case {
    std::int32_t InputMag;
    std::int64_t ScaleMillionths;
    std::int64_t Magnification;
    std::int32_t X0, X1;
    bool Landscape;
  };
  // An offset of 0 becomes 1in / m - 1in / S: at 707 that is 4736287 - 6699133 = -1962846. The
  // second page's 39158280 is added to it undivided, giving 37195434, because the output
  // magnification scales it on the sheet. At input mag 2000 it is halved first: 19579140 - 2368143
  // = 17210997.
  const Case Cases[] = {{1000, 707'000, 707, -1962846, 37195434, true},
                        {1000, 500'000, 500, -4736287, 34421993, true},
                        {2000, 500'000, 1000, -2368143, 17210997, true}};
  for (const Case& C : Cases) {
    std::ostringstream Text;
    Console Con(Text);
    LayoutSettings Layout;
    // Slot 0 keeps these defaults, page 0 at offset 0; only slot 1 is replaced below.
    Layout.SetDefaults(4);
    Layout.Modulo = 2;
    Layout.SlotCount = 2;
    Layout.SheetLayout[1] = {1, 210 * 186468, 0, 0}; // 210mm as the first argument reads it
    // Kind stays at its default, so MakeLayout scales the slots already there and builds no grid.
    LayoutOptions Options;
    Options.ScaleMillionths = C.ScaleMillionths;
    MakeLayout(Options, Sheet("a4"), Size(A4Width, A4Height), C.InputMag, Layout, Con);
    EXPECT_EQ(C.Magnification, Layout.OutputMagnification);
    EXPECT_EQ(C.X0, Layout.SheetLayout[0].XOffset);
    EXPECT_EQ(C.X0, Layout.SheetLayout[0].YOffset);
    EXPECT_EQ(C.X1, Layout.SheetLayout[1].XOffset);
    EXPECT_EQ(C.Landscape ? "papersize=297mm,210mm" : "papersize=210mm,297mm", Layout.PaperSpecial);
  }
}

// A factor of 1000.001 on magnification 1000 gives 1000001, one above the range, and 0.0004 gives
// 0.4, which rounds to 0. In the last case no factor is given and the fit ends at magnification 1,
// where each sp on the sheet takes 1000 units: an offset of half an inch already passes
// 2147483647.
TEST(MakeLayout, RefusesMagnificationsOutOfRange) {
  const struct {
    std::int32_t InputMag;
    std::int64_t ScaleMillionths;
    PaperSize Page;
    std::string Fatal;
  } Cases[] = {
      {1000, 1'000'001'000, Size(A4Width, A4Height),
       "! the pages' factor makes the magnification 1000001, out of range [1..1000000]"},
      {1000, 400, Size(A4Width, A4Height),
       "! the pages' factor makes the magnification 0, out of range [1..1000000]"},
      // The offset that keeps a page's corner in place grows as the pages shrink.
      {1, 0, Size(A4Width, A4Height),
       "! an offset on the sheet is too large for DVI at magnification 1"},
  };
  for (const auto& C : Cases) {
    std::ostringstream Text;
    Console Con(Text);
    LayoutSettings Layout;
    Layout.SelectAllPages(2);
    LayoutOptions Options;
    Options.Kind = LayoutKind::Nup;
    Options.Cells = 2;
    Options.ScaleMillionths = C.ScaleMillionths;
    EXPECT_EQ(C.Fatal, FatalText([&] {
                (void)MakeLayout(Options, Sheet("a4"), C.Page, C.InputMag, Layout, Con);
              }));
  }
}

// The first number is the output magnification, the second the input's: 1414 over 2000 is 70.7. A
// decimal of 0 is dropped, so 500 over 1000 reads "50".
TEST(PercentText, OneDecimalAtMost) {
  EXPECT_EQ("70.7", PercentText(707, 1000));
  EXPECT_EQ("50", PercentText(500, 1000));
  EXPECT_EQ("154.7", PercentText(1547, 1000));
  EXPECT_EQ("70.7", PercentText(1414, 2000));
  EXPECT_EQ("0.1", PercentText(1, 1000));
}

// The value is rounded once, at the end: 1cc is 12dd and gives 841489, where 12 times the rounded
// 1dd, 70124, would give 841488.
TEST(ReadTrueLength, TeXsUnitsWithOrWithoutTrue) {
  const std::pair<std::string, std::int64_t> Good[] = {
      {"210mm", A4Width},        {"297truemm", A4Height},
      {"597.50787pt", 39158276}, {"1in", 4736287},
      {"72bp", 4736287},         {"8.5in", LetterWidth},
      {"1pc", 786432},           {"65536sp", 65536},
      {"1cm", 1864680},          {"1dd", 70124},
      {"1cc", 841489},           {".5pt", 32768},
      {"3.pt", 196608},          {"0pt", 0},
  };
  for (const auto& [Text, Sp] : Good)
    EXPECT_EQ(Sp, ReadTrueLength(Text)) << Text;
  // Text that is not a plain length gives no value: no unit, no number, a space, a sign, anything
  // after the unit, or a unit that depends on the font, such as em.
  for (const std::string Bad :
       {"210", "mm", "210 mm", "210mmx", "-3mm", "", "1.2.3pt", "1em", "truemm", "2,1pt"})
    EXPECT_FALSE(ReadTrueLength(Bad)) << Bad;
  // Beyond DVI's lengths, however long: kept past them for the range to refuse.
  for (const std::string Long : {"40000pt", "99999999999in", "99999999999999999999sp"}) {
    const auto Length = ReadTrueLength(Long);
    ASSERT_TRUE(Length) << Long;
    // The last of these has more digits than 64 bits hold, so it must be capped and not wrap round
    // to a small length.
    EXPECT_GT(*Length, 0x7FFFFFFF) << Long;
  }
}

// The orientation is only recorded: A4:landscape keeps the upright width and height, and
// 4in,3truein:portrait stays wider than it is high. Names are matched whatever their case. A size
// given as W,H keeps its text as its name, without the orientation, and its special is written in
// pt.
TEST(ParsePaper, NamesLengthsAndOrientations) {
  std::ostringstream Text;
  Console Con(Text);
  const struct {
    std::string Value;
    std::int64_t Width, Height;
    PaperTurn Turn;
    std::string Name, Special;
  } Cases[] = {
      {"a4", A4Width, A4Height, PaperTurn::Either, "A4", "210mm,297mm"},
      {"A4:landscape", A4Width, A4Height, PaperTurn::Landscape, "A4", "210mm,297mm"},
      {"a5:portrait", A5Width, A4Width, PaperTurn::Portrait, "A5", "148mm,210mm"},
      {"jisb5", 33937173, 47922271, PaperTurn::Either, "JIS B5", "182mm,257mm"},
      {"b5", 32818365, 46616995, PaperTurn::Either, "B5", "176mm,250mm"},
      {"Letter", LetterWidth, LetterHeight, PaperTurn::Either, "letter", "614.295pt,794.97pt"},
      {"297mm,210mm", A4Height, A4Width, PaperTurn::Either, "297mm,210mm",
       "845.04684pt,597.50787pt"},
      {"4in,3truein:portrait", 18945147, 14208860, PaperTurn::Portrait, "4in,3truein",
       "289.08pt,216.81pt"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Value);
    const SheetPaper P = ParsePaper(C.Value, "--paper", Con);
    EXPECT_EQ(C.Width, P.Size.Width);
    EXPECT_EQ(C.Height, P.Size.Height);
    EXPECT_EQ(C.Turn, P.Turn);
    EXPECT_EQ(C.Name, P.Size.Name);
    EXPECT_EQ(C.Special, P.Size.SpecialText);
  }
  // Turned(true) swaps the lengths and the special's text together, so that the two agree.
  EXPECT_EQ("297mm,210mm", FindPaper("a4")->Turned(true).SpecialText);
  EXPECT_EQ("210mm,297mm", FindPaper("a4")->Turned(false).SpecialText);
  EXPECT_EQ(A4Height, FindPaper("a4")->Turned(true).Width);
}

// A word without a comma is looked up as a name, and the message lists the names. A bad
// orientation, a missing length or a missing unit ends in the usage text. Lengths that read well
// but lie out of range get the message about sizes.
TEST(ParsePaper, Refusals) {
  // The order counts, as the text is compared whole. A paper added to the table has to be added
  // here, in SystemPaper's test and in the detail test at the end.
  const std::string Known = "a0, a1, a2, a3, a4, a5, a6, b4, b5, b6, jisb4, jisb5, jisb6, letter, "
                            "legal, tabloid, ledger, executive, halfletter, statement";
  const std::pair<std::string, std::string> Cases[] = {
      {"a9", "! unknown paper \"a9\" for --paper; known: " + Known + ", or W,H"},
      {"", "! unknown paper \"\" for --paper; known: " + Known + ", or W,H"},
      {"a4:sideways", "usage"},
      {"210mm,", "usage"},
      {"210,297", "usage"},
      {"0mm,10mm", "! --paper 0mm,10mm: a size must be above 0 and at most 2147483647sp (32767pt)"},
      {"40000pt,10pt",
       "! --paper 40000pt,10pt: a size must be above 0 and at most 2147483647sp (32767pt)"},
      {"1in,99999999999in",
       "! --paper 1in,99999999999in: a size must be above 0 and at most 2147483647sp (32767pt)"},
  };
  for (const auto& Case : Cases) {
    const std::string_view Value = Case.first;
    std::ostringstream Text;
    Console Con(Text);
    EXPECT_EQ(Case.second, FatalText([&] { (void)ParsePaper(Value, "--paper", Con); })) << Value;
  }
}

TEST(SystemPaper, VariableThenFileThenA4) {
  ScopedTempDir Dir;
  const std::string File = Dir.File("papersize");
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // read. The comment, the empty line and the spaces around the name must all be passed over.
  std::ofstream(File) << "# the system's paper\n\n  letter  \n";
  std::ostringstream Text;
  Console Con(Text);
  EXPECT_EQ("A5", SystemPaper("a5", File, Con).Size.Name);
  // An empty variable counts as none, like a null one, and the file decides.
  EXPECT_EQ("letter", SystemPaper("", File, Con).Size.Name);
  EXPECT_EQ("letter", SystemPaper(nullptr, File, Con).Size.Name);
  EXPECT_EQ("A4", SystemPaper(nullptr, Dir.File("none"), Con).Size.Name);
  // An unknown name in the variable stops the run; it does not fall through to the file, which
  // holds a good one.
  EXPECT_EQ("! unknown paper \"b9\" for PAPERSIZE; known: a0, a1, a2, a3, a4, a5, a6, b4, b5, b6, "
            "jisb4, jisb5, jisb6, letter, legal, tabloid, ledger, executive, halfletter, "
            "statement, or W,H",
            FatalText([&] { (void)SystemPaper("b9", File, Con); }));
}

// Factors are kept in millionths and rounded, so 0.0000005, half a millionth, becomes 1. The bound
// is a factor of 1000001: even times the smallest magnification, 1, it passes the limit of
// 1000000, so MakeLayout refuses it.
TEST(ReadScale, FactorsAndPercentages) {
  const std::pair<std::string, std::int64_t> Good[] = {
      {"0.707", 707'000},
      {"70.7%", 707'000},
      {"1", 1'000'000},
      {"150%", 1'500'000},
      {".5", 500'000},
      {"2.", 2'000'000},
      {"0.0000005", 1},
      {"1000000", 1'000'000'000'000},
      // Beyond any magnification: kept at a bound that the magnification refuses.
      {"99999999999", 1'000'001'000'000}};
  for (const auto& [Text, Millionths] : Good)
    EXPECT_EQ(Millionths, ReadScale(Text)) << Text;
  for (const std::string Bad : {"", "%", ".", "0.7.1", "-1", "1e3", "70 %", "abc"})
    EXPECT_FALSE(ReadScale(Bad)) << Bad;
}

// The page's own paper: the last papersize= of page 1 that gives a size,
// with or without "true", as dvipdfmx prints page 1 on.
TEST(PagePaper, LastPaperSizeOfPageOne) {
  // An xxx1 command holds its length in one byte, so Text can have at most 255 characters here.
  const auto Special = [](const std::string& Text) {
    Bytes B = Op(Dvi::xxx1);
    B.push_back(static_cast<std::uint8_t>(Text.size()));
    B.insert(B.end(), Text.begin(), Text.end());
    return B;
  };
  DviBuilder Builder;
  Builder.Font(0, "cmr10");
  // The 210truemm,297truemm special has to win: it comes after the 1in,2in one, and those after it
  // give no usable size, being junk, a zero width, a width above 32767pt and a colour. A bad
  // special leaves the last good one standing.
  Builder.Page(1, Special("papersize=1in,2in") + Op(Dvi::fnt_num_0) + Op('A') +
                      Special("papersize=210truemm,297truemm") + Special("papersize=junk") +
                      Special("papersize=0pt,10pt") + Special("papersize=99999pt,10pt") +
                      Special("color push gray 0"));
  Builder.Page(2, Special("papersize=5in,5in"));
  Builder.Page(3, Op(Dvi::push) + Op(Dvi::pop));
  InputSetup Setup(Builder.Build());
  // PagePaper works from the analysis, so nothing below makes sense unless this succeeds.
  ASSERT_EQ("", Setup.Analyse());
  const auto First = PagePaper(Setup.In, Setup.Analysis, 0);
  ASSERT_TRUE(First);
  EXPECT_EQ(A4Width, First->Width);
  EXPECT_EQ(A4Height, First->Height);
  // Pages are counted from 0 here, so index 1 is the second page, with its 5in.
  EXPECT_EQ(23681434, PagePaper(Setup.In, Setup.Analysis, 1)->Width);
  // The third page has no special and takes nothing over from the pages before it.
  EXPECT_FALSE(PagePaper(Setup.In, Setup.Analysis, 2));
  // An index past the last page gives no paper.
  EXPECT_FALSE(PagePaper(Setup.In, Setup.Analysis, 3));
}

TEST(NamedLayoutMessages, EachFatalMessageHasItsDetail) {
  // Runs Action and returns the detail of the stop it ends in. Without a stop it returns "no
  // stop", which matches none of the expected texts, so the test fails with a clear reason.
  const auto DetailOf = [](const std::function<void(Console&)>& Action) {
    std::ostringstream Text;
    Console Con(Text);
    try {
      Action(Con);
    } catch (const RunStop& Stop) {
      EXPECT_EQ(1, Stop.ExitCode);
      return Stop.Detail;
    }
    return std::string("no stop");
  };
  const auto Paper = [&](std::string_view Value) {
    return DetailOf([&](Console& Con) { (void)ParsePaper(Value, "--paper", Con); });
  };
  EXPECT_EQ("unknown paper 'a9' for --paper: give a paper name (a0, a1, a2, a3, a4, a5, a6, b4, "
            "b5, b6, jisb4, jisb5, jisb6, letter, legal, tabloid, ledger, executive, halfletter, "
            "statement) or the width and height with units, such as 297mm,210mm",
            Paper("a9"));
  EXPECT_EQ("--paper '0mm,10mm': the width is not above 0", Paper("0mm,10mm"));
  EXPECT_EQ("--paper '10pt,40000pt': the height is more than 32767pt, the most DVI measures",
            Paper("10pt,40000pt"));

  // A Signature other than 0 asks for a booklet, 0 for two pages on a side. ScaleMillionths 0
  // leaves the factor to the fit.
  const auto Laid = [&](std::int32_t InputMag, std::int64_t ScaleMillionths, std::int32_t Signature,
                        std::int32_t Pages) {
    return DetailOf([&](Console& Con) {
      LayoutSettings Layout;
      Layout.SelectAllPages(Pages);
      LayoutOptions Options;
      Options.Kind = Signature != 0 ? LayoutKind::Booklet : LayoutKind::Nup;
      Options.Cells = Signature != 0 ? 0 : 2;
      Options.Signature = Signature;
      Options.ScaleMillionths = ScaleMillionths;
      (void)MakeLayout(Options, Sheet("a4"), Size(A4Width, A4Height), InputMag, Layout, Con);
    });
  };
  EXPECT_EQ("the --scale factor times the input's magnification 1000 gives 1000001, and DVI's "
            "magnification goes from 1 to 1000000",
            Laid(1000, 1'000'001'000, 0, 2));
  // The offset that keeps a page's corner in place grows as the pages shrink.
  const std::string Offset = Laid(1, 0, 0, 2);
  // Only the two ends are compared; the number of units between them depends on which offset is
  // reported.
  EXPECT_TRUE(Offset.starts_with("an offset on the sheet comes to ")) << Offset;
  EXPECT_TRUE(Offset.ends_with(" DVI units at magnification 1, beyond the 2147483647 "
                               "DVI holds: give smaller offsets or a smaller factor"));
  // 3500 pages in signatures of 8 need 438 booklets, as 437 hold only 3496, and 438 * 8 = 3504 is
  // 4 more than the selection list holds.
  EXPECT_EQ("the booklet of the 3500 pages selected, with the blanks its sheets need, takes 3504 "
            "places, and a run holds 3500: select fewer pages, such as [1..1000]",
            Laid(1000, 0, 8, 3500));
}
