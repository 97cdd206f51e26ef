// The layouts of DVI commands: every kind of command of each dialect gets its
// whole length, a command of another dialect none, and a length field at the
// limit -1.
#include <gtest/gtest.h>

#include "dvi/Commands.hpp"
#include "support/Harness.hpp"

namespace {

struct LayoutCase {
  const char* Name;
  DviDialect Dialect;
  Bytes Command;
  std::int64_t Length; // 0: no command of this dialect
};

TEST(DviCommands, EachCommandHasItsLengthInItsDialect) {
  const LayoutCase Cases[] = {
      {"a character", DviDialect::Standard, Op('A'), 1},
      {"set4", DviDialect::Standard, Op4(Dvi::set1 + 3, 7), 5},
      {"set_rule", DviDialect::Standard, Rule(Dvi::set_rule, 1, 2), 9},
      {"w0", DviDialect::Standard, Op(Dvi::w0), 1},
      {"fnt_num_63", DviDialect::Standard, Op(Dvi::fnt_num_63), 1},
      {"fnt4", DviDialect::Standard, Op4(Dvi::fnt1 + 3, -1), 5},
      {"xxx1", DviDialect::Standard, Xxx("color push gray 0"), 2 + 17},
      {"xxx3", DviDialect::Standard, XxxN(3, "abc"), 4 + 3},
      {"xxx4", DviDialect::Standard, XxxN(4, "abcd"), 5 + 4},
      {"fnt_def1", DviDialect::Standard, FntDef1(3, "cmr10"), 16 + 5},
      {"fnt_def4", DviDialect::Standard, FntDefN(4, 70000, "cmbx10"), 19 + 6},
      {"dir in pTeX's files", DviDialect::Directions, Op1(Dvi::dir, 1), 2},
      {"dir in TeX's", DviDialect::Standard, Op1(Dvi::dir, 1), 0},
      {"dir in XDV", DviDialect::Xdv, Op1(Dvi::dir, 1), 0},
      {"native_font_def", DviDialect::Xdv, NativeFontDef(5, "Latin"), 16 + 5},
      {"native_font_def with three quads", DviDialect::Xdv, NativeFontDef(5, "L", 0x7000),
       16 + 1 + 12},
      {"native_font_def outside XDV", DviDialect::Directions, NativeFontDef(5, "L"), 0},
      {"glyphs", DviDialect::Xdv, Glyphs({1, 2, 3}), 7 + 30},
      {"text_and_glyphs", DviDialect::Xdv, TextAndGlyphs("ab", {1}), 3 + 4 + 6 + 10},
      {"eop", DviDialect::Standard, Op(Dvi::eop), 0},
      {"bop", DviDialect::Xdv, Op(Dvi::bop), 0},
      {"251", DviDialect::Directions, Op(251), 0},
  };
  for (const LayoutCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Some bytes after the command, so that no read runs past the file.
    InputSetup Setup(C.Command + Bytes(64, Dvi::nop));
    ASSERT_EQ("", Setup.Open());
    EXPECT_EQ(C.Length, DviCommands::CommandLength(Setup.In, C.Dialect, 0, INT64_MAX));
  }
}

// A reader of a page stops at a command whose length fields lie at its limit
// (the end of the input) or beyond, and at an xxx4 of negative length.
TEST(DviCommands, LengthFieldsAtTheLimitGiveNone) {
  const struct {
    const char* Name;
    DviDialect Dialect;
    Bytes Command;
    InputPos Limit; // the first offset that may not be read
  } Cases[] = {
      {"xxx2 whose length ends at the limit", DviDialect::Standard, XxxN(2, "ab"), 2},
      {"xxx4 of negative length", DviDialect::Standard, Op4(Dvi::xxx4, -2), 100},
      {"fnt_def2 whose area length is cut", DviDialect::Standard, FntDefN(2, 300, "cmr10"), 16},
      {"native_font_def whose name length is cut", DviDialect::Xdv, NativeFontDef(1, "x"), 11},
      {"glyphs whose count is cut", DviDialect::Xdv, Glyphs({1}), 6},
      {"text_and_glyphs whose glyph count is cut", DviDialect::Xdv, TextAndGlyphs("a", {1}), 10},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    InputSetup Setup(C.Command + Bytes(64, Dvi::nop));
    ASSERT_EQ("", Setup.Open());
    EXPECT_EQ(-1, DviCommands::CommandLength(Setup.In, C.Dialect, 0, C.Limit));
    // One byte more and the length is read.
    if (C.Limit < 100) {
      EXPECT_LT(0, DviCommands::CommandLength(Setup.In, C.Dialect, 0, C.Limit + 1));
    }
  }
}

TEST(DviCommands, FontDefinitionsGiveTheirNumbers) {
  const struct {
    Bytes Command;
    std::int64_t Number;
  } Cases[] = {
      {FntDef1(200, "cmr10"), 200},        {FntDefN(2, 300, "cmr10"), 300},
      {FntDefN(3, 70000, "cmr10"), 70000}, {FntDefN(4, 0xFFFFFFFBu, "cmr10"), -5}, // k[4] is signed
      {NativeFontDef(-7, "Latin"), -7},
  };
  for (const auto& C : Cases) {
    InputSetup Setup(C.Command + Bytes(64, Dvi::nop));
    ASSERT_EQ("", Setup.Open());
    EXPECT_EQ(C.Number, DviCommands::FontDefNumber(Setup.In, 0));
  }
}

} // namespace
