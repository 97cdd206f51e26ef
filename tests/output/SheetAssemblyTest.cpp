// Sheet assembly: the whole output file, preamble, sheets, postamble and trailer,
// the positions each slot takes its page from, and the sheet listing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/OutputSetup.hpp"
#include "support/DviCheck.hpp"
#include "support/DviListing.hpp"

namespace {

// The listings below spell out byte offsets that follow the preamble comment
// "Quirlex <version> output"; they hold for a version of four characters.
static_assert(sizeof(QUIRLEX_VERSION) - 1 == 4,
              "a version of another length moves the offsets in these listings");

// Pages numbered 1 to Count, each setting the letter of its number in font 0, so
// that every label and every count names the position the page comes from.
Bytes NumberedPages(int Count) {
  DviBuilder Builder;
  Builder.Font(0, "cmr10");
  for (int k = 1; k <= Count; ++k)
    Builder.Page(k, Op(Dvi::fnt_num_0) + Op(static_cast<std::uint8_t>('@' + k)));
  return Builder.Build();
}

// The first n counts of every bop, "c0 c1 ..." per sheet, sheets joined by "|".
std::string SheetCounts(const Bytes& Output, std::size_t n) {
  std::string Text;
  for (const DviPage& Page : DviPages(Output)) {
    if (!Text.empty())
      Text += "|";
    for (std::size_t j = 0; j < n; ++j)
      Text += (j > 0 ? " " : "") + std::to_string(Page.Counts[j]);
  }
  return Text;
}

void SetSlots(LayoutSettings& Layout, std::int16_t Modulo, const std::vector<SheetSlot>& Slots) {
  Layout.Modulo = Modulo;
  Layout.SlotCount = static_cast<std::uint16_t>(Slots.size());
  for (std::size_t j = 0; j < Slots.size(); ++j)
    Layout.SheetLayout[j] = Slots[j];
}

} // namespace

TEST(WriteSheets, WritesPreambleSheetsPostambleAndTrailer) {
  // Font 9 is defined in the input but selected by no page; fonts 7 and 2 are
  // used in that order and come back in ascending order in the postamble.
  const Bytes Input = DviBuilder()
                          .Mag(1200)
                          .Comment(" TeX output 2024.01.01:1200")
                          .MaxStack(3)
                          .Font(7, "cmr10")
                          .Font(2, "cmbx10")
                          .Font(9, "cmti10")
                          .Page(1, Op(Dvi::fnt_num_0 + 7) + Op('A'))
                          .Page(2, Op1(Dvi::fnt1, 2) + Op('B'))
                          .Build();
  OutputSetup Run(Input);
  ASSERT_EQ("", Run.WriteSheets());
  const Bytes Output = Run.Output();
  EXPECT_EQ("pre 2 25400000 473628672 1200 'Quirlex " QUIRLEX_VERSION " output'\n"
            "bop 1 0 0 0 0 0 0 0 0 0 p=-1\n"
            "push\n"
            "fnt_def1 7 cmr10\n"
            "fnt_num_7\n"
            "set_char_65\n"
            "pop\n"
            "eop\n"
            "bop 2 0 0 0 0 0 0 0 0 0 p=34\n"
            "push\n"
            "fnt_def1 2 cmbx10\n"
            "fnt_num_2\n"
            "set_char_66\n"
            "pop\n"
            "eop\n"
            "post p=105 num=25400000 den=473628672 mag=1200 l=43725786 u=30785863 s=4 t=2\n"
            "fnt_def1 2 cmbx10\n"
            "fnt_def1 7 cmr10\n"
            "post_post q=177 i=2\n"
            "trailer 223x5\n",
            DviListing(Output));
  ExpectWellFormedDvi(Output);
  EXPECT_EQ("[ 1][ 2]", Run.Listing());
  EXPECT_EQ(2, Run.Sheets.PageCount());
  EXPECT_FALSE(Run.Copier.FontWasWritten(9));
}

// Font numbers of every width: each selection and each definition in its
// shortest form, the definitions in the pages before the first use and in the
// postamble in ascending number (fnt4 numbers are signed), a font that no page
// selects left out, and a fnt_def1 copied as it stands.
TEST(WriteSheets, WritesFontNumbersAbove255InTheShortestForm) {
  const auto fnt2 = static_cast<std::uint8_t>(Dvi::fnt1 + 1);
  const auto fnt3 = static_cast<std::uint8_t>(Dvi::fnt1 + 2);
  const auto fnt4 = static_cast<std::uint8_t>(Dvi::fnt1 + 3);
  const Bytes Input =
      DviBuilder()
          .FontDef(FntDefN(4, 300, "cmr10"))
          .FontDef(FntDefN(3, 70000, "cmbx10"))
          .FontDef(FntDefN(4, 0xFFFFFFFB, "cmti10")) // -5
          .FontDef(FntDefN(4, 0x1000000, "cmr7"))
          .FontDef(FntDefN(2, 65, "cmr10"))
          .FontDef(FntDefN(2, 400, "cmr10")) // never selected
          .Font(3, "cmr10")
          .Page(1, Op4(fnt4, 300) + Op('A') + Op4(fnt4, 70000) + Op('B') + Op2(fnt2, 300) + Op('C'))
          .Page(2, Op4(fnt4, -5) + Op('D') + Op4(fnt4, 0x1000000) + Op('E') + Op3(fnt3, 65) +
                       Op(Dvi::fnt_num_0 + 3) + Op('F') + Op4(fnt4, -5) + Op('G'))
          .Build();
  OutputSetup Run(Input);
  ASSERT_EQ("", Run.WriteSheets());
  const Bytes Output = Run.Output();
  const std::string Listing = DviListing(Output);
  EXPECT_EQ("bop 1 0 0 0 0 0 0 0 0 0 p=-1\n"
            "push\n"
            "fnt_def2 300 cmr10\nfnt2 300\nset_char_65\n"
            "fnt_def3 70000 cmbx10\nfnt3 70000\nset_char_66\n"
            "fnt2 300\nset_char_67\n"
            "pop\n"
            "eop\n"
            "bop 2 0 0 0 0 0 0 0 0 0 p=34\n"
            "push\n"
            "fnt_def4 -5 cmti10\nfnt4 -5\nset_char_68\n"
            "fnt_def4 16777216 cmr7\nfnt4 16777216\nset_char_69\n"
            "fnt_def1 65 cmr10\nfnt1 65\n"
            "fnt_def1 3 cmr10\nfnt_num_3\nset_char_70\n"
            "fnt4 -5\nset_char_71\n"
            "pop\n"
            "eop\n",
            PageListing(Output));
  const std::size_t Fonts = Listing.find('\n', Listing.find("post p=")) + 1;
  EXPECT_EQ("fnt_def4 -5 cmti10\nfnt_def1 3 cmr10\nfnt_def1 65 cmr10\nfnt_def2 300 cmr10\n"
            "fnt_def3 70000 cmbx10\nfnt_def4 16777216 cmr7\n",
            Listing.substr(Fonts, Listing.find("post_post") - Fonts));
  ExpectWellFormedDvi(Output);
  EXPECT_FALSE(Run.Copier.FontWasWritten(400));
  EXPECT_TRUE(Run.Copier.FontWasWritten(-5));
}

// The output keeps the input's identification bytes: 3 after post_post exactly
// when the input has it, XDV's version in both places.
TEST(WriteSheets, KeepsTheIdentificationBytesOfEachKind) {
  struct Case {
    std::uint8_t Preamble, Trailer;
    Bytes Body;
  };
  const Case Cases[] = {
      {2, 2, Op(Dvi::fnt_num_0) + Op('A')},
      {2, 3, Op1(Dvi::dir, 1) + Op(Dvi::fnt_num_0) + Op('A')},
      {2, 3, Op(Dvi::fnt_num_0) + Op('A')}, // marked, though no page changes direction
      {6, 6, Op(Dvi::fnt_num_0) + TextAndGlyphs("A", {36})},
      {7, 7, Op(Dvi::fnt_num_0) + Glyphs({36})},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << int{C.Preamble} << " " << int{C.Trailer});
    DviBuilder Builder;
    Builder.Ids(C.Preamble, C.Trailer);
    if (C.Preamble == 2)
      Builder.Font(0, "cmr10");
    else
      Builder.FontDef(NativeFontDef(0, "[lmroman10-regular.otf]", 0x2000));
    OutputSetup Run(Builder.Page(1, C.Body).Page(2, C.Body).Build());
    SetSlots(Run.Layout, 2,
             {SheetSlot{.PageInGroup = 0}, SheetSlot{.PageInGroup = 1, .XOffset = 100}});
    ASSERT_EQ("", Run.WriteSheets());
    const Bytes Output = Run.Output();
    EXPECT_EQ(C.Preamble, Output[1]);
    std::size_t End = Output.size();
    while (Output[End - 1] == Dvi::trailer_byte)
      --End;
    EXPECT_EQ(C.Trailer, Output[End - 1]);
    ExpectWellFormedDvi(Output);
    const std::vector<DviPage> Sheets = DviPages(Output);
    ASSERT_EQ(1u, Sheets.size());
    const Bytes Body = NormalizedBody(C.Body, DialectOf(C.Preamble, C.Trailer));
    EXPECT_EQ((std::vector<Bytes>{Body, Op4(Dvi::right4, 100) + Body}),
              PlacedPages(Sheets[0].Body, DialectOf(C.Preamble, C.Trailer)));
  }
}

TEST(WriteSheets, WritesNoSheetForAnEmptySelectionOrAZeroFraction) {
  struct Case {
    std::string_view Name;
    std::int32_t SelectedCount, ScaleNum;
    std::int16_t Modulo;
  };
  const Case Cases[] = {{"empty selection", 0, 1, 1},
                        {"empty selection, modulo 2", 0, 1, 2},
                        {"fraction 0/1", 3, 0, 1}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    OutputSetup Run(NumberedPages(3));
    Run.Layout.SelectedCount = C.SelectedCount;
    Run.Layout.ScaleNum = C.ScaleNum;
    Run.Layout.Modulo = C.Modulo;
    ASSERT_EQ("", Run.WriteSheets());
    const Bytes Output = Run.Output();
    EXPECT_EQ("pre 2 25400000 473628672 1000 'Quirlex " QUIRLEX_VERSION " output'\n"
              "post p=-1 num=25400000 den=473628672 mag=1000 l=43725786 u=30785863 s=1 t=0\n"
              "post_post q=34 i=2\n"
              "trailer 223x7\n",
              DviListing(Output));
    ExpectWellFormedDvi(Output);
    EXPECT_EQ("", Run.Listing());
    EXPECT_EQ(0, Run.Sheets.PageCount());
  }
}

TEST(WriteSheets, TakesEachSlotsPageFromItsGroupOrTheMirrorGroup) {
  struct Case {
    std::string_view Name;
    int Pages;
    std::int16_t Modulo;
    std::int32_t ScaleNum, ScaleDen;
    std::vector<SheetSlot> Slots; // PageInGroup, XOffset, YOffset, Reversed
    std::string_view Listing;
    std::string_view Counts; // c0 and c1 of each sheet
  };
  const Case Cases[] = {
      {"even pages", 7, 2, 1, 1, {{1, 0, 0, 0}}, "[ 2][ 4][ 6][]", "2 0|4 0|6 0|0 0"},
      {"odd pages", 7, 2, 1, 1, {{0, 0, 0, 0}}, "[ 1][ 3][ 5][ 7]", "1 0|3 0|5 0|7 0"},
      {"odd pages reversed", 7, 2, 1, 1, {{0, 0, 0, 1}}, "[ 7][ 5][ 3][ 1]", "7 0|5 0|3 0|1 0"},
      {"even pages reversed", 7, 2, 1, 1, {{1, 0, 0, 1}}, "[][ 6][ 4][ 2]", "0 0|6 0|4 0|2 0"},
      {"two up, last sheet half full",
       5,
       2,
       1,
       1,
       {{0, 0, 0, 0}, {1, 0, 0, 0}},
       "[ 1, 2][ 3, 4][ 5]",
       "1 2|3 4|5 0"},
      {"booklet, first side",
       8,
       2,
       1,
       2,
       {{1, 0, 0, 1}, {0, 0, 0, 0}},
       "[ 8, 1][ 6, 3]",
       "8 1|6 3"},
      {"booklet, second side",
       8,
       2,
       1,
       2,
       {{1, 0, 0, 0}, {0, 0, 0, 1}},
       "[ 2, 7][ 4, 5]",
       "2 7|4 5"},
      {"fraction 2/1, empty surplus sheets",
       5,
       1,
       2,
       1,
       {{0, 0, 0, 0}},
       "[ 1][ 2][ 3][ 4][ 5][][][][][]",
       "1 0|2 0|3 0|4 0|5 0|0 0|0 0|0 0|0 0|0 0"},
      {"fraction 2/1 reversed: negative positions hold nothing",
       5,
       1,
       2,
       1,
       {{0, 0, 0, 1}},
       "[ 5][ 4][ 3][ 2][ 1][][][][][]",
       "5 0|4 0|3 0|2 0|1 0|0 0|0 0|0 0|0 0|0 0"},
      {"fraction 1/3 of 7 pages by 2: 8/3 = 2 positions",
       7,
       2,
       1,
       3,
       {{0, 0, 0, 0}},
       "[ 1]",
       "1 0"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    OutputSetup Run(NumberedPages(C.Pages));
    SetSlots(Run.Layout, C.Modulo, C.Slots);
    Run.Layout.ScaleNum = C.ScaleNum;
    Run.Layout.ScaleDen = C.ScaleDen;
    ASSERT_EQ("", Run.WriteSheets());
    const Bytes Output = Run.Output();
    ExpectWellFormedDvi(Output);
    EXPECT_EQ(C.Listing, Run.Listing());
    EXPECT_EQ(C.Counts, SheetCounts(Output, 2));
  }
}

TEST(WriteSheets, WritesOffsetsOnlyWhereTheyAreNotZero) {
  struct Case {
    std::int32_t X, Y;
    std::string_view Moves;
  };
  const Case Cases[] = {
      {0, 0, ""},
      {26049573, 0, "right4 26049573\n"},
      {0, -1, "down4 -1\n"},
      {-5, 7, "right4 -5\ndown4 7\n"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Moves);
    OutputSetup Run(DviBuilder().Page(1, Rule(Dvi::set_rule, 10, 20)).Build());
    Run.Layout.SheetLayout[0].XOffset = C.X;
    Run.Layout.SheetLayout[0].YOffset = C.Y;
    ASSERT_EQ("", Run.WriteSheets());
    const Bytes Output = Run.Output();
    ExpectWellFormedDvi(Output);
    EXPECT_EQ("bop 1 0 0 0 0 0 0 0 0 0 p=-1\npush\n" + std::string(C.Moves) +
                  "set_rule 10 20\npop\neop\n",
              PageListing(Output));
  }
}

TEST(WriteSheets, LeavesBlankSelectionEntriesOut) {
  OutputSetup Run(DviBuilder()
                      .Page(1, Rule(Dvi::set_rule, 10, 20))
                      .Page(2, Rule(Dvi::set_rule, 30, 40))
                      .Build());
  SetSlots(Run.Layout, 2, {{0, 0, 0, 0}, {1, 100, 0, 0}});
  Run.Layout.SelectedCount = 4;
  Run.Layout.SelectionList[0] = -1;
  Run.Layout.SelectionList[1] = 0;
  Run.Layout.SelectionList[2] = 1;
  Run.Layout.SelectionList[3] = -1;
  ASSERT_EQ("", Run.WriteSheets());
  const Bytes Output = Run.Output();
  ExpectWellFormedDvi(Output);
  EXPECT_EQ("bop 0 1 0 0 0 0 0 0 0 0 p=-1\n"
            "push\nright4 100\nset_rule 10 20\npop\n"
            "eop\n"
            "bop 2 0 0 0 0 0 0 0 0 0 p=34\n"
            "push\nset_rule 30 40\npop\n"
            "eop\n",
            PageListing(Output));
  EXPECT_EQ("[, 1][ 2]", Run.Listing()); // the comma belongs to slot 1, whatever slot 0 held
}

TEST(WriteSheets, PlacesAPageTheChainMissedLikeABlank) {
  // Page 2's back pointer ends the chain early, so page 1 is missing. Were its
  // body copied from its unknown bop, something would reach the output.
  DviLayout L;
  Bytes Input = DviBuilder()
                    .Page(1, Rule(Dvi::set_rule, 10, 20))
                    .Page(2, Rule(Dvi::set_rule, 30, 40))
                    .Page(3, Rule(Dvi::set_rule, 50, 60))
                    .Build(&L);
  for (std::size_t j = 41; j < 45; ++j)
    Input[L.BopPos[1] + j] = 0xFF; // bop ... p[4] = -1
  OutputSetup Run(Input);
  ASSERT_NE(std::string::npos, Run.Setup.Text.str().find("some pages are missing"));
  SetSlots(Run.Layout, 2, {{0, 0, 0, 0}, {1, 0, 0, 0}});
  Run.Layout.SelectionList[3] = 0; // page 1 once more, on the second sheet
  Run.Layout.SelectedCount = 4;
  ASSERT_EQ("", Run.WriteSheets());
  const Bytes Output = Run.Output();
  ExpectWellFormedDvi(Output);
  EXPECT_EQ("bop 0 2 0 0 0 0 0 0 0 0 p=-1\n"
            "push\nset_rule 30 40\npop\n"
            "eop\n"
            "bop 3 0 0 0 0 0 0 0 0 0 p=34\n"
            "push\nset_rule 50 60\npop\n"
            "eop\n",
            PageListing(Output));
  EXPECT_EQ("[, 2][ 3]", Run.Listing());
}

TEST(WriteSheets, RecordsThePageNumbersOfTheFirstTenSlotsOnly) {
  // Every input page carries \count1 to \count9 of 7; none of them is carried over.
  DviBuilder Builder;
  for (int k = 1; k <= 12; ++k)
    Builder.Page({k, 7, 7, 7, 7, 7, 7, 7, 7, 7}, Op(Dvi::nop));
  const Bytes Input = Builder.Build();
  struct Case {
    std::uint16_t Slots;
    std::string_view Counts;
    std::string_view Listing;
  };
  const Case Cases[] = {
      {12, "1 2 3 4 5 6 7 8 9 10", "[ 1, 2, 3, 4, 5, 6, 7, 8, 9,10,11,12]"},
      {3, "1 2 3 0 0 0 0 0 0 0|4 5 6 0 0 0 0 0 0 0|7 8 9 0 0 0 0 0 0 0|10 11 12 0 0 0 0 0 0 0",
       "[ 1, 2, 3][ 4, 5, 6][ 7, 8, 9][10,11,12]"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Slots);
    OutputSetup Run(Input);
    std::vector<SheetSlot> Slots;
    for (std::int32_t j = 0; j < C.Slots; ++j)
      Slots.push_back({j, 0, 0, 0});
    SetSlots(Run.Layout, static_cast<std::int16_t>(C.Slots), Slots);
    ASSERT_EQ("", Run.WriteSheets());
    const Bytes Output = Run.Output();
    ExpectWellFormedDvi(Output);
    EXPECT_EQ(C.Counts, SheetCounts(Output, 10));
    EXPECT_EQ(C.Listing, Run.Listing());
  }
}

TEST(WriteSheets, DefinesEachFontOnceOnTheFirstSheetWritten) {
  // The output takes pages 3 and 1, in that order; page 2, not taken, alone
  // selects font 5, which therefore appears nowhere in the output.
  const Bytes Input = DviBuilder()
                          .Font(0, "cmr10")
                          .Font(5, "cmbx10")
                          .Page(1, Op(Dvi::fnt_num_0) + Op('A'))
                          .Page(2, Op(Dvi::fnt_num_0 + 5) + Op('B'))
                          .Page(3, Op(Dvi::fnt_num_0) + Op('C'))
                          .Build();
  OutputSetup Run(Input);
  Run.Layout.SelectedCount = 2;
  Run.Layout.SelectionList[0] = 2;
  Run.Layout.SelectionList[1] = 0;
  ASSERT_EQ("", Run.WriteSheets());
  const Bytes Output = Run.Output();
  ExpectWellFormedDvi(Output);
  EXPECT_EQ("pre 2 25400000 473628672 1000 'Quirlex " QUIRLEX_VERSION " output'\n"
            "bop 3 0 0 0 0 0 0 0 0 0 p=-1\n"
            "push\nfnt_def1 0 cmr10\nfnt_num_0\nset_char_67\npop\n"
            "eop\n"
            "bop 1 0 0 0 0 0 0 0 0 0 p=34\n"
            "push\nfnt_num_0\nset_char_65\npop\n"
            "eop\n"
            "post p=105 num=25400000 den=473628672 mag=1000 l=43725786 u=30785863 s=1 t=2\n"
            "fnt_def1 0 cmr10\n"
            "post_post q=155 i=2\n"
            "trailer 223x5\n",
            DviListing(Output));
  EXPECT_EQ("[ 3][ 1]", Run.Listing());
}

TEST(WriteSheets, PadsTheTrailerToAMultipleOfFour) {
  // 34 bytes of preamble, 48 of sheet, 29 of post, 6 of post_post, then the nops.
  struct Case {
    std::size_t Nops;
    std::string_view Trailer;
  };
  const Case Cases[] = {{0, "trailer 223x7\n"},
                        {1, "trailer 223x6\n"},
                        {2, "trailer 223x5\n"},
                        {3, "trailer 223x4\n"},
                        {4, "trailer 223x7\n"}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Nops);
    OutputSetup Run(DviBuilder().Page(1, Bytes(C.Nops, Dvi::nop)).Build());
    ASSERT_EQ("", Run.WriteSheets());
    const Bytes Output = Run.Output();
    ExpectWellFormedDvi(Output);
    EXPECT_EQ(0u, Output.size() % 4);
    EXPECT_TRUE(DviListing(Output).ends_with(C.Trailer));
  }
}

TEST(WriteSheets, CountsOneMorePushLevelThanTheInputUpTo65535) {
  struct Case {
    std::uint16_t InputDepth;
    std::string_view Output;
  };
  const Case Cases[] = {
      {0, " s=1 t=1\n"}, {3, " s=4 t=1\n"}, {65534, " s=65535 t=1\n"}, {65535, " s=65535 t=1\n"}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.InputDepth);
    OutputSetup Run(DviBuilder().MaxStack(C.InputDepth).Page(1, Op(Dvi::nop)).Build());
    ASSERT_EQ("", Run.WriteSheets());
    const Bytes Output = Run.Output();
    ExpectWellFormedDvi(Output);
    EXPECT_NE(std::string::npos, DviListing(Output).find(C.Output));
  }
}

TEST(WriteSheets, RefusesMoreSheetsThanTheOutputCanHold) {
  struct Case {
    int Pages;
    std::int16_t Modulo;
    std::int32_t ScaleNum, ScaleDen;
    std::string_view Fatal;
  };
  const Case Cases[] = {
      {8, 1, 1000000000, 1, "! output file too large"},
      {8, 1, 268435456, 1, "! output file too large"}, // 8 times it is 2^31
      {1, 1, 65536, 1, "! output file too large"},
      {2, 2, 65536, 1, "! output file too large"},  // 131072 positions, 65536 sheets
      {2, 2, 131069, 1, "! output file too large"}, // 262138 positions, 65535 sheets and 1
      {1, 1, 65535, 1, ""},
      {2, 1, 65535, 2, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message()
                 << C.Pages << " pages by " << C.Modulo << ", " << C.ScaleNum << "/" << C.ScaleDen);
    OutputSetup Run(NumberedPages(C.Pages));
    Run.Layout.Modulo = C.Modulo;
    Run.Layout.ScaleNum = C.ScaleNum;
    Run.Layout.ScaleDen = C.ScaleDen;
    ASSERT_EQ(C.Fatal, Run.WriteSheets());
    if (C.Fatal.empty()) {
      EXPECT_EQ(65535, Run.Sheets.PageCount());
      EXPECT_NE(std::string::npos, DviListing(Run.Output()).find(" t=65535\n"));
    } else {
      EXPECT_EQ(0u, Run.Listing().find('\n')); // the message stands first: no sheet was begun
      EXPECT_EQ(0, Run.Out.ByteCount());
      EXPECT_EQ(Bytes{}, Run.Output());
    }
  }
}

TEST(WriteSheets, EndsAListingLineOnceAClosingBracketReachesColumn72) {
  DviBuilder Hundreds;
  for (int k = 100; k <= 115; ++k)
    Hundreds.Page(k);
  struct Case {
    Bytes Input;
    std::string_view Listing;
    std::uint32_t Column;
  };
  const Case Cases[] = {
      {NumberedPages(20),
       "[ 1][ 2][ 3][ 4][ 5][ 6][ 7][ 8][ 9][10][11][12][13][14][15][16][17][18]\n[19][20]", 8},
      {Hundreds.Build(),
       "[100][101][102][103][104][105][106][107][108][109][110][111][112][113][114]\n[115]", 5},
      {NumberedPages(18),
       "[ 1][ 2][ 3][ 4][ 5][ 6][ 7][ 8][ 9][10][11][12][13][14][15][16][17][18]\n", 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Listing);
    OutputSetup Run(C.Input);
    ASSERT_EQ("", Run.WriteSheets());
    EXPECT_EQ(C.Listing, Run.Listing());
    EXPECT_EQ(C.Column, Run.Out.Column());
  }
}

TEST(WriteSheets, StopLeavesTheFullBuffersOfTheOutputWrittenSoFar) {
  // Three pages of 7000-byte specials fill more than one buffer; the fourth page
  // holds an undefined command. The same pages with a nop there give the output
  // whose first 16384 bytes must be on disk, and nothing more.
  DviLayout L;
  DviBuilder Builder;
  for (int k = 1; k <= 3; ++k)
    Builder.Page(k, XxxN(2, std::string(7000, static_cast<char>('a' + k))));
  const Bytes Sound = Builder.Page(4, Op(Dvi::nop) + Op(Dvi::nop)).Build(&L);
  Bytes Broken = Sound;
  Broken[L.BopPos[3] + 45 + 1] = 250;

  OutputSetup Good(Sound);
  ASSERT_EQ("", Good.WriteSheets());
  const Bytes Full = Good.Output();
  ExpectWellFormedDvi(Full);
  ASSERT_GT(Full.size(), 16384u + 50);

  OutputSetup Bad(Broken);
  EXPECT_EQ("! lost sync dvi in file lost dvi sync file in", Bad.WriteSheets());
  EXPECT_EQ(Bytes(Full.begin(), Full.begin() + 16384), Bad.Output());
  EXPECT_TRUE(Bad.Listing().starts_with("[ 1][ 2][ 3][ 4\n"));
}

// No sheet takes the output past the offset a bop or the post may have: the run
// stops as the first byte beyond it is appended, with the whole units filled
// before it on file and the listing printed before it shown, instead of at the
// next bop with the whole sheet written.
TEST(WriteSheets, StopsWhenASheetWouldPassTheLargestOffset) {
  // One page of about 30000 bytes, placed twice on each of its sheets.
  const Bytes Input =
      DviBuilder()
          .Page(1, XxxN(2, std::string(20000, 'a')) + XxxN(2, std::string(10000, 'b')))
          .Page(2, Op(Dvi::nop))
          .Build();
  OutputSetup Full(Input);
  Full.Layout.SheetLayout[1] = Full.Layout.SheetLayout[0];
  Full.Layout.SlotCount = 2;
  ASSERT_EQ("", Full.WriteSheets());
  const Bytes Whole = Full.Output();
  ASSERT_GT(Whole.size(), 60000u);

  struct Case {
    std::int64_t Limit;
    std::size_t OnFile;       // the whole units filled before the stop
    std::string_view Listing; // printed before the stop
  };
  const Case Cases[] = {
      {40000, 32768, "[ 1, 1"},  // in the first sheet's second copy
      {20000, 16384, "[ 1"},     // in its first copy
      {60100, 49152, "[ 1, 1]"}, // the first sheet ends below it; the second bop passes it
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Limit);
    OutputSetup Run(Input);
    Run.Layout.SheetLayout[1] = Run.Layout.SheetLayout[0];
    Run.Layout.SlotCount = 2;
    Run.Out.LimitOffsets(C.Limit);
    EXPECT_EQ("! output file too large", Run.WriteSheets());
    const Bytes Output = Run.Output();
    EXPECT_EQ(Bytes(Whole.begin(), Whole.begin() + static_cast<std::ptrdiff_t>(C.OnFile)), Output);
    EXPECT_LE(static_cast<std::int64_t>(Output.size()), C.Limit);
    EXPECT_TRUE(Run.Listing().starts_with(C.Listing)) << Run.Listing();
  }
}
