// The page copier: which commands of a page body reach the output and in what
// form, the font definitions it brings along, the labels on the console, and the
// commands it refuses.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "output/OutputSetup.hpp"
#include "support/DviListing.hpp"

namespace {

// A watcher of no special: the copier hands none over.
class NoSpecials final : public SpecialWatcher {
public:
  [[nodiscard]] const std::array<std::uint8_t, 256>& SpecialStops() const override { return Stops; }
  [[nodiscard]] bool Watching() const override { return false; }
  [[nodiscard]] InputPos NextStop(InputPos) override { return -1; }
  InputPos PlacedSpecial(InputPos Pos, StateOutput&) override {
    throw std::logic_error("special at " + std::to_string(Pos) + " handed over");
  }

private:
  std::array<std::uint8_t, 256> Stops{};
};

// The label of page Index on the console, then its commands up to its eop: with
// no driver state, nothing is handed over.
void CopyPageBody(OutputSetup& Run, std::int32_t Index) {
  NoSpecials Watcher;
  Run.Copier.CopyPage(Index, Watcher);
}

// Copies the bodies of the pages with the given indices, one after another, into
// an output that holds nothing else; "" or the fatal text.
std::string CopyPages(OutputSetup& Run, std::initializer_list<std::int32_t> Indices) {
  return Run.Stopped([&] {
    for (const std::int32_t Index : Indices)
      CopyPageBody(Run, Index);
    Run.Out.FinishOutput();
  });
}

// The fonts that the copier tests select: numbers on both sides of 64 and the last one.
DviBuilder WithFonts() {
  DviBuilder Builder;
  Builder.Font(0, "cmr10").Font(5, "cmr10").Font(63, "cmbx10").Font(64, "cmti10").Font(255, "cmr7");
  return Builder;
}

// n parameter bytes of the value of eop, so that a wrong command length stops
// the copy early or copies a different byte count.
Bytes EopBytes(std::size_t n) { return Bytes(n, Dvi::eop); }

} // namespace

TEST(PageCopier, CopiesEveryPlainCommandByteForByte) {
  Bytes Body;
  for (int c = 0; c <= 127; ++c)
    Body = Body + Op(static_cast<std::uint8_t>(c));
  // set, put, right, w, x, down, y, z: opcode and 1 to 4 parameter bytes
  for (const int First : {128, 133, 143, 148, 153, 157, 162, 167})
    for (std::size_t n = 1; n <= 4; ++n)
      Body = Body + Op(static_cast<std::uint8_t>(First + static_cast<int>(n) - 1)) + EopBytes(n);
  Body = Body + Op(Dvi::set_rule) + EopBytes(8) + Op(Dvi::put_rule) + EopBytes(8);
  for (const std::uint8_t Plain :
       {Dvi::nop, Dvi::push, Dvi::w0, Dvi::x0, Dvi::y0, Dvi::z0, Dvi::pop})
    Body = Body + Op(Plain);
  OutputSetup Run(WithFonts().Page(1, Body).Build());
  ASSERT_EQ("", CopyPages(Run, {0}));
  EXPECT_EQ(Body, Run.Output());
}

TEST(PageCopier, SelectsFontsWithFnt2ToFnt4LikeFnt1) {
  // fnt2 k[2], fnt3 k[3], fnt4 k[4] (signed). Characters around the selection
  // run the fast pass of the copier up to it and on from it.
  const auto fnt2 = static_cast<std::uint8_t>(Dvi::fnt1 + 1);
  const auto fnt3 = static_cast<std::uint8_t>(Dvi::fnt1 + 2);
  const auto fnt4 = static_cast<std::uint8_t>(Dvi::fnt1 + 3);
  const Bytes Text = Bytes(40, 'a');
  struct Case {
    std::string_view Name;
    Bytes Selection;
    std::string_view Expected; // the listing between the characters, or the fatal text
  };
  const Case Cases[] = {
      {"fnt2 5", Op2(fnt2, 5), "fnt_def1 5 cmr10\nfnt_num_5\n"},
      {"fnt2 0", Op2(fnt2, 0), "fnt_def1 0 cmr10\nfnt_num_0\n"},
      {"fnt3 63", Op3(fnt3, 63), "fnt_def1 63 cmbx10\nfnt_num_63\n"},
      {"fnt3 64", Op3(fnt3, 64), "fnt_def1 64 cmti10\nfnt1 64\n"},
      {"fnt4 255", Op4(fnt4, 255), "fnt_def1 255 cmr7\nfnt1 255\n"},
      {"fnt4 5", Op4(fnt4, 5), "fnt_def1 5 cmr10\nfnt_num_5\n"},
      {"fnt2 256", Op2(fnt2, 256), "! undefined font 256"},
      {"fnt2 65535", Op2(fnt2, 65535), "! undefined font 65535"},
      {"fnt3 256", Op3(fnt3, 256), "! undefined font 256"},
      {"fnt3 70000", Op3(fnt3, 70000), "! undefined font 70000"},
      {"fnt3 16777215", Op3(fnt3, 16777215), "! undefined font 16777215"},
      {"fnt4 256", Op4(fnt4, 256), "! undefined font 256"},
      {"fnt4 2147483647", Op4(fnt4, 2147483647), "! undefined font 2147483647"},
      {"fnt4 -1", Op4(fnt4, -1), "! undefined font -1"},
      {"fnt4 -256", Op4(fnt4, -256), "! undefined font -256"},
      {"fnt4 most negative", Op4(fnt4, INT32_MIN), "! undefined font -2147483648"},
      {"fnt2 of a font the postamble lacks", Op2(fnt2, 7), "! undefined font 7"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    OutputSetup Run(WithFonts().Page(1, Text + C.Selection + Text).Build());
    const std::string Fatal = CopyPages(Run, {0});
    if (C.Expected.starts_with('!')) {
      EXPECT_EQ(C.Expected, Fatal);
      continue;
    }
    ASSERT_EQ("", Fatal);
    std::string Letters;
    for (int k = 0; k < 40; ++k)
      Letters += "set_char_97\n";
    EXPECT_EQ(Letters + std::string(C.Expected) + Letters, DviListing(Run.Output()));
  }
}

TEST(PageCopier, WritesFontSelectionsShortestAfterTheirDefinition) {
  struct Case {
    std::string_view Name;
    Bytes Body;
    std::string_view Expected;
  };
  const Case Cases[] = {
      {"fnt_num_5", Op(Dvi::fnt_num_0 + 5), "fnt_def1 5 cmr10\nfnt_num_5\n"},
      {"fnt1 63", Op1(Dvi::fnt1, 63), "fnt_def1 63 cmbx10\nfnt_num_63\n"},
      {"fnt1 64", Op1(Dvi::fnt1, 64), "fnt_def1 64 cmti10\nfnt1 64\n"},
      {"fnt1 255", Op1(Dvi::fnt1, 255), "fnt_def1 255 cmr7\nfnt1 255\n"},
      {"fnt1 0", Op1(Dvi::fnt1, 0), "fnt_def1 0 cmr10\nfnt_num_0\n"},
      {"each font defined once",
       Op1(Dvi::fnt1, 5) + Op('A') + Op(Dvi::fnt_num_0 + 5) + Op('B') + Op1(Dvi::fnt1, 64) +
           Op1(Dvi::fnt1, 5) + Op1(Dvi::fnt1, 64),
       "fnt_def1 5 cmr10\nfnt_num_5\nset_char_65\nfnt_num_5\nset_char_66\n"
       "fnt_def1 64 cmti10\nfnt1 64\nfnt_num_5\nfnt1 64\n"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    OutputSetup Run(WithFonts().Page(1, C.Body).Build());
    ASSERT_EQ("", CopyPages(Run, {0}));
    EXPECT_EQ(C.Expected, DviListing(Run.Output()));
  }
}

TEST(PageCopier, CopiesTheDefinitionFromThePostambleWithItsArea) {
  // fnt_def1 k[1] c[4] s[4] d[4] a[1] l[1] n[a+l]: area "abc", name "cmr10"
  Bytes Definition = FntDef1(7, "abccmr10");
  Definition[14] = 3;
  Definition[15] = 5;
  OutputSetup Run(DviBuilder().FontDef(Definition).Page(1, Op(Dvi::fnt_num_0 + 7)).Build());
  ASSERT_EQ("", CopyPages(Run, {0}));
  EXPECT_EQ(Definition + Op(Dvi::fnt_num_0 + 7), Run.Output());
  EXPECT_TRUE(Run.Copier.FontWasWritten(7));
}

TEST(PageCopier, DefinesEachFontBeforeItsFirstUseInWhicheverPageComesFirst) {
  const Bytes Input = WithFonts()
                          .Page(1, Op(Dvi::fnt_num_0) + Op('A'))
                          .Page(2, Op(Dvi::fnt_num_0) + Op('B') + Op1(Dvi::fnt1, 64) + Op('C'))
                          .Build();
  struct Case {
    std::initializer_list<std::int32_t> Pages;
    std::string_view Expected;
  };
  const Case Cases[] = {
      {{0, 1},
       "fnt_def1 0 cmr10\nfnt_num_0\nset_char_65\n"
       "fnt_num_0\nset_char_66\nfnt_def1 64 cmti10\nfnt1 64\nset_char_67\n"},
      {{1, 0},
       "fnt_def1 0 cmr10\nfnt_num_0\nset_char_66\nfnt_def1 64 cmti10\nfnt1 64\nset_char_67\n"
       "fnt_num_0\nset_char_65\n"},
      {{0, 0}, "fnt_def1 0 cmr10\nfnt_num_0\nset_char_65\nfnt_num_0\nset_char_65\n"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Expected);
    OutputSetup Run(Input);
    ASSERT_EQ("", CopyPages(Run, C.Pages));
    EXPECT_EQ(C.Expected, DviListing(Run.Output()));
    EXPECT_TRUE(Run.Copier.FontWasWritten(0));
    EXPECT_FALSE(Run.Copier.FontWasWritten(5));
  }
}

TEST(PageCopier, DropsFontDefinitionsInsideThePage) {
  // fnt_def4 with area "xy" and name "cmr10": a[1] stands 13 bytes after the
  // opcode's 4-byte font number, l[1] right after it.
  Bytes WithArea = FntDefN(4, 70000, "xycmr10");
  WithArea[1 + 4 + 12] = 2;
  WithArea[1 + 4 + 13] = 5;
  const Bytes Body = FntDefN(1, 0, "cmr10") + Op(Dvi::nop) + FntDefN(2, 300, "cmbx10") +
                     FntDefN(3, 70000, "cmti10") + WithArea + Op(Dvi::nop);
  OutputSetup Run(WithFonts().Page(1, Body).Build());
  ASSERT_EQ("", CopyPages(Run, {0}));
  EXPECT_EQ(Op(Dvi::nop) + Op(Dvi::nop), Run.Output());
  EXPECT_FALSE(Run.Copier.FontWasWritten(0));
}

TEST(PageCopier, CopiesSpecialsWhole) {
  std::string Awkward = "x";
  Awkward += static_cast<char>(Dvi::eop);
  Awkward += static_cast<char>(Dvi::bop);
  Awkward += static_cast<char>(250);
  const Bytes Cases[] = {
      Xxx(""),          Xxx(Awkward),
      XxxN(2, Awkward), XxxN(2, std::string(65535, static_cast<char>(Dvi::eop))),
      XxxN(3, Awkward), XxxN(4, Awkward),
      XxxN(4, ""),
  };
  for (const Bytes& Special : Cases) {
    SCOPED_TRACE(testing::Message()
                 << "opcode " << int{Special[0]} << ", " << Special.size() << " bytes");
    const Bytes Body = Special + Op(Dvi::nop);
    OutputSetup Run(DviBuilder().Page(1, Body).Build());
    ASSERT_EQ("", CopyPages(Run, {0}));
    EXPECT_EQ(Body, Run.Output());
  }
}

// A watcher that stops the copier at the xxx1 specials beginning with 'c' and
// at the places it marks, records what it is handed and writes a set_char 'R'
// in place of each.
class RecordingWatcher final : public SpecialWatcher {
public:
  RecordingWatcher(bool Watched, std::vector<InputPos> Places, std::vector<InputPos> Ends)
      : Watch(Watched), Marks(std::move(Places)), SpecialEnds(std::move(Ends)) {
    Stops['c'] = 1;
  }
  [[nodiscard]] const std::array<std::uint8_t, 256>& SpecialStops() const override { return Stops; }
  [[nodiscard]] bool Watching() const override { return Watch; }
  [[nodiscard]] InputPos NextStop(InputPos Pos) override {
    for (const InputPos Mark : Marks)
      if (Mark >= Pos)
        return Mark;
    return -1;
  }
  InputPos PlacedSpecial(InputPos Pos, StateOutput& Out) override {
    Handed.push_back(Pos);
    Out.PutByte('R');
    for (const InputPos End : SpecialEnds)
      if (End > Pos)
        return End;
    throw std::logic_error("no special at " + std::to_string(Pos));
  }
  std::vector<InputPos> Handed;

private:
  bool Watch;
  std::vector<InputPos> Marks;
  std::vector<InputPos> SpecialEnds;
  std::array<std::uint8_t, 256> Stops{};
};

// What the copier hands over: while watching, the xxx1 whose first letter the
// table marks and every longer special; watching or not, a special at a
// marked place; never a special a mark falls inside of, which goes whole.
TEST(PageCopier, HandsTheWatchedSpecialsToTheWatcher) {
  const Bytes Colour = Xxx("color push gray 0");
  const Bytes Marked = Xxx("x-marked");
  const Bytes Long = XxxN(2, "color long");
  const Bytes Other = Xxx("pdf:dest");
  const Bytes Body = Op(Dvi::nop) + Colour + Op('a') + Marked + Op('b') + Long + Other + Op('c');
  DviLayout L;
  const Bytes Input = DviBuilder().Page(1, Body).Build(&L);
  // Where each special begins and ends in the input.
  const auto Start = static_cast<InputPos>(L.BopPos[0] + Dvi::bop_length);
  const InputPos ColourAt = Start + 1;
  const InputPos MarkedAt = ColourAt + static_cast<InputPos>(Colour.size()) + 1;
  const InputPos LongAt = MarkedAt + static_cast<InputPos>(Marked.size()) + 1;
  const InputPos OtherAt = LongAt + static_cast<InputPos>(Long.size());
  const std::vector<InputPos> Ends = {MarkedAt - 1, LongAt - 1, OtherAt,
                                      OtherAt + static_cast<InputPos>(Other.size())};
  const Bytes R = Op('R');
  struct Case {
    std::string_view What;
    bool Watch;
    std::vector<InputPos> Marks;
    std::vector<InputPos> Handed;
    Bytes Output;
  };
  const Case Cases[] = {
      {"watching",
       true,
       {},
       {ColourAt, LongAt},
       Op(Dvi::nop) + R + Op('a') + Marked + Op('b') + R + Other + Op('c')},
      {"watching, one marked",
       true,
       {MarkedAt},
       {ColourAt, MarkedAt, LongAt},
       Op(Dvi::nop) + R + Op('a') + R + Op('b') + R + Other + Op('c')},
      {"marked alone",
       false,
       {MarkedAt},
       {MarkedAt},
       Op(Dvi::nop) + Colour + Op('a') + R + Op('b') + Long + Other + Op('c')},
      {"a mark inside a special",
       false,
       {OtherAt + 3},
       {},
       Op(Dvi::nop) + Colour + Op('a') + Marked + Op('b') + Long + Other + Op('c')},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    OutputSetup Run(Input);
    RecordingWatcher Watcher(C.Watch, C.Marks, Ends);
    ASSERT_EQ("", Run.Stopped([&] {
      Run.Copier.CopyPage(0, Watcher);
      Run.Out.FinishOutput();
    }));
    EXPECT_EQ(C.Handed, Watcher.Handed);
    EXPECT_EQ(C.Output, Run.Output());
  }
}

// A long page of every kind of command the copier passes on unchanged, at every
// alignment against the 512-byte blocks of a small input: runs of characters
// and one-byte commands, longer commands, xxx1 specials up to 257 bytes and a
// font selection that stands unchanged once the font is defined, so that runs
// begin and end inside blocks and commands straddle block ends.
TEST(PageCopier, CopiesLongMixedPagesAtEveryBlockAlignment) {
  Bytes Body;
  for (int r = 0; r < 120; ++r) {
    for (int c = 0; c < r % 37; ++c)
      Body = Body + Op(static_cast<std::uint8_t>('a' + c % 26));
    Body = Body + Op(Dvi::w0) + Op3(Dvi::w1 + 2, -r) + Op(Dvi::fnt_num_0 + 1) + Op(Dvi::push);
    Body = Body + Xxx(std::string(static_cast<std::size_t>(r * 37 % 256), 'x')) + Op(Dvi::pop);
    Body = Body + Rule(Dvi::set_rule, r, r) + Op2(Dvi::right1 + 1, r) + Op(Dvi::x0);
  }
  // The definition goes right before the first selection: after w0 and w3 0.
  const auto FirstSelection = Body.begin() + 5;
  const Bytes Expected = Bytes(Body.begin(), FirstSelection) + FntDef1(1, "cmbx10") +
                         Bytes(FirstSelection, Body.end());
  for (std::size_t Shift = 0; Shift < 40; ++Shift) {
    SCOPED_TRACE(Shift);
    const Bytes Page = Bytes(Shift, Dvi::nop) + Body;
    OutputSetup Run(DviBuilder().Font(1, "cmbx10").Page(1, Page).Build());
    ASSERT_EQ("", CopyPages(Run, {0}));
    EXPECT_EQ(Bytes(Shift, Dvi::nop) + Expected, Run.Output());
  }
}

TEST(PageCopier, PrintsEachLabelAndAppendsNothingForAnEmptyPage) {
  // The second 12 opens run 2, each further 12 one run more, up to run 10.
  DviBuilder Builder;
  Builder.Page(5).Page(12).Page(100).Page(-3).Page(0);
  for (int k = 0; k < 9; ++k)
    Builder.Page(12);
  OutputSetup Run(Builder.Build());
  struct Case {
    std::int32_t Index;
    std::string_view Label;
  };
  const Case Cases[] = {{0, " 5"}, {1, "12"},   {2, "100"},  {3, "-3"},
                        {4, " 0"}, {5, "12.2"}, {6, "12.3"}, {13, "12.10"}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Label);
    const std::size_t Before = Run.Listing().size();
    const std::uint32_t Column = Run.Out.Column();
    ASSERT_EQ("", FatalText([&] { CopyPageBody(Run, C.Index); }));
    EXPECT_EQ(C.Label, Run.Listing().substr(Before));
    EXPECT_EQ(Column + C.Label.size(), Run.Out.Column());
  }
  EXPECT_EQ(0, Run.Out.ByteCount());
}

TEST(PageCopier, RefusesCommandsThatCannotStandInAPage) {
  for (const int Bad : {int{Dvi::bop}, int{Dvi::pre}, int{Dvi::post}, int{Dvi::post_post}, 250, 251,
                        252, 253, 254, 255}) {
    SCOPED_TRACE(Bad);
    OutputSetup Run(
        DviBuilder().Page(7, Op(Dvi::nop) + Op(static_cast<std::uint8_t>(Bad))).Build());
    EXPECT_EQ("! lost sync dvi in file lost dvi sync file in", CopyPages(Run, {0}));
    EXPECT_TRUE(Run.Listing().starts_with(" 7\n")); // the label comes first
  }
}

TEST(PageCopier, RefusesAPageWhoseEopIsLost) {
  // Without its eop a page runs into the next page's bop, the last one into post.
  for (const std::size_t Page : {std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(Page);
    DviLayout L;
    Bytes Input = DviBuilder().Page(1, Op(Dvi::nop)).Page(2, Op(Dvi::nop)).Build(&L);
    Input[L.EopPos[Page]] = Dvi::nop;
    OutputSetup Run(Input);
    EXPECT_EQ("! lost sync dvi in file lost dvi sync file in",
              CopyPages(Run, {static_cast<std::int32_t>(Page)}));
  }
}

TEST(PageCopier, RefusesAnXxx4WithANegativeLength) {
  // -5 would copy nothing and stand still, -6 and below would move backwards.
  for (const std::uint32_t Length : {0x80000000u, 0xFFFFFFFBu, 0xFFFFFFFAu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(Length);
    const Bytes Body = Op4(Dvi::xxx4, static_cast<std::int32_t>(Length)) + Op(Dvi::nop);
    OutputSetup Run(DviBuilder().Page(1, Body).Build());
    EXPECT_EQ("! lost sync dvi in file lost dvi sync file in", CopyPages(Run, {0}));
  }
}

TEST(PageCopier, StopsAtTheEndOfTheInputForASpecialThatRunsPastIt) {
  const Bytes Cases[] = {
      Op1(Dvi::xxx1, 255),        Op2(Dvi::xxx1 + 1, 65535),  Op3(Dvi::xxx1 + 2, 0xFFFFFF),
      Op4(Dvi::xxx4, 0x7FFFFFFF), Op4(Dvi::xxx4, 0x7FFFFFFB), // the length plus 5 passes 2^31 - 1
  };
  for (const Bytes& Special : Cases) {
    SCOPED_TRACE(testing::Message() << "opcode " << int{Special[0]});
    OutputSetup Run(DviBuilder().Page(1, Special).Build());
    EXPECT_EQ("! DVI Byte out of range requested", CopyPages(Run, {0}));
  }
}

TEST(PageCopier, RefusesAFontThePostambleDoesNotDefine) {
  struct Case {
    Bytes Body;
    std::string_view Fatal;
  };
  const Case Cases[] = {
      {Op(Dvi::fnt_num_0 + 12), "! undefined font 12"},
      {Op1(Dvi::fnt1, 200), "! undefined font 200"},
      {Op1(Dvi::fnt1, 0), "! undefined font 0"},
      {Op(Dvi::fnt_num_0 + 1) + Op(Dvi::fnt_num_0 + 2), "! undefined font 2"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Fatal);
    OutputSetup Run(DviBuilder().Font(1, "cmr10").Page(1, C.Body).Build());
    EXPECT_EQ(C.Fatal, CopyPages(Run, {0}));
  }
}

// pTeX's dir in a file marked 3 after post_post, and XDV's glyph runs, go out
// as they stand; a native_font_def in a page is dropped, and the first
// selection of a native font brings its definition, with the quads its flags
// ask for, from the postamble, like a TFM font's.
TEST(PageCopier, CopiesTheCommandsOfPTeXAndXdvFiles) {
  // Directions other than 0, 1 and 3 go out as they stand too, as pdvitype and
  // dvipdfmx take them.
  const Bytes Dirs = Op1(Dvi::dir, 1) + Op(Dvi::push) + Op1(Dvi::dir, 0) + Op(Dvi::pop) +
                     Op1(Dvi::dir, 3) + Op1(Dvi::dir, 2) + Op1(Dvi::dir, 1);
  OutputSetup PTeX(DviBuilder().Ids(2, 3).Page(1, Dirs + Op(Dvi::nop)).Build());
  ASSERT_EQ("", CopyPages(PTeX, {0}));
  EXPECT_EQ(Dirs + Op(Dvi::nop), PTeX.Output());

  const Bytes Colour = NativeFontDef(300, "[lmroman10-regular.otf]", 0x0200 | 0x0100);
  const Bytes Every = NativeFontDef(5, "[a.otf]", 0x0200 | 0x1000 | 0x2000 | 0x4000);
  for (const std::uint8_t Version : {Dvi::id_byte_xdv_old, Dvi::id_byte_xdv}) {
    SCOPED_TRACE(int{Version});
    const Bytes Runs = Glyphs({1, 2, 3}) + TextAndGlyphs("ab", {7, 8}) + Glyphs({});
    const Bytes Body = NativeFontDef(300, "[lmroman10-regular.otf]", 0x0200 | 0x0100) +
                       Op2(Dvi::fnt1 + 1, 300) + Runs + Op(Dvi::fnt_num_0 + 5) + Glyphs({9}) +
                       Op2(Dvi::fnt1 + 1, 300) + Glyphs({4});
    OutputSetup Run(
        DviBuilder().Ids(Version, Version).FontDef(Colour).FontDef(Every).Page(1, Body).Build());
    ASSERT_EQ("", CopyPages(Run, {0}));
    EXPECT_EQ(Colour + Op2(Dvi::fnt1 + 1, 300) + Runs + Every + Op(Dvi::fnt_num_0 + 5) +
                  Glyphs({9}) + Op2(Dvi::fnt1 + 1, 300) + Glyphs({4}),
              Run.Output());
  }
}

// Each kind's commands stand only in files of that kind, with whole lengths.
TEST(PageCopier, RefusesCommandsOfAnotherKindAndBrokenLengths) {
  struct Case {
    std::string_view Name;
    std::uint8_t Preamble, Trailer;
    Bytes Body;
    std::string_view Fatal;
  };
  Bytes LongRun = Glyphs({1});
  LongRun[5] = 0xFF; // n: 65281 glyphs, far past the end of the file
  Bytes LongText = TextAndGlyphs("a", {1});
  LongText[1] = 0x7F; // l: the text runs past the end
  Bytes LongName = NativeFontDef(1, "x");
  LongName[11] = 0xFF;
  const Case Cases[] = {
      {"dir in TeX's DVI", 2, 2, Op1(Dvi::dir, 1), "! lost sync dvi in file lost dvi sync file in"},
      {"dir in XDV", 7, 7, Op1(Dvi::dir, 1), "! lost sync dvi in file lost dvi sync file in"},
      {"glyphs in pTeX's DVI", 2, 3, Glyphs({1}), "! lost sync dvi in file lost dvi sync file in"},
      {"text_and_glyphs in TeX's DVI", 2, 2, TextAndGlyphs("a", {1}),
       "! lost sync dvi in file lost dvi sync file in"},
      {"native_font_def in TeX's DVI", 2, 2, NativeFontDef(1, "x"),
       "! lost sync dvi in file lost dvi sync file in"},
      {"250 in XDV", 7, 7, Op(250), "! lost sync dvi in file lost dvi sync file in"},
      {"glyphs past the end", 7, 7, LongRun, "! DVI Byte out of range requested"},
      {"text past the end", 6, 6, LongText, "! DVI Byte out of range requested"},
      {"native font name past the end", 7, 7, LongName + Bytes(4, Dvi::nop),
       "! DVI Byte out of range requested"},
      {"native font of no definition", 7, 7, Op(Dvi::fnt_num_0 + 2) + Glyphs({1}),
       "! undefined font 2"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    OutputSetup Run(DviBuilder().Ids(C.Preamble, C.Trailer).Page(1, C.Body).Build());
    EXPECT_EQ(C.Fatal, CopyPages(Run, {0}));
  }
}
