// The first argument as a whole: the fraction, the modulo, the page
// specifications with their offsets, the settings of an empty argument, and the
// conversion of the offsets to DVI units at the input's magnification.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "pagespec/LayoutSettings.hpp"
#include "support/DviBuilder.hpp"
#include "support/Harness.hpp"

namespace {

// Runs argument texts through the specification parser and compares the fatal text and the
// resulting layout with tables of expected values. Most tests build an analysed input once and
// send each argument through Parse, which fills a fresh LayoutSettings, catches the fatal text and
// copies the used slots into a form that can be compared and printed. ExpectLayouts and
// ExpectFatal loop over the tables for accepted and refused arguments. The fraction test calls
// ParseFraction directly, with its own console and text cursor. Two tests differ in their set-up:
// one reuses a single layout to show that old contents are cleared, and one builds a new input per
// case because the magnification belongs to the input.
constexpr std::string_view ModuloRange = "! modulo not in range [1..32]";
constexpr std::string_view TooManySlots = "! too many sheet specifications";
constexpr std::string_view Overflow = "! arithmetic overflow in parameter";

// A slot as (PageInGroup, XOffset, YOffset, Reversed), for comparing whole layouts.
struct Slot {
  // The zero defaults let the tables write {} for page 0, unshifted and not reversed. In a slot
  // list, {{}} therefore means one default slot, while {} means no slots at all.
  std::int32_t Page = 0;
  std::int32_t X = 0;
  std::int32_t Y = 0;
  bool Reversed = false;
  // Lets EXPECT_EQ compare whole slot vectors, so a wrong count, order or field fails in one
  // check.
  bool operator==(const Slot&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the slots of a failed
// comparison; without it they would appear as raw bytes.
std::ostream& operator<<(std::ostream& Out, const Slot& S) {
  return Out << "(" << S.Page << ", " << S.X << ", " << S.Y << ", " << (S.Reversed ? "yes" : "no")
             << ")";
}

struct Parsed {
  std::string Fatal; // "", the fatal text, or "usage"
  LayoutSettings Layout;
  std::vector<Slot> Slots; // SheetLayout up to SlotCount
};

// Each call starts from a new LayoutSettings, so no case inherits slots from the one before; only
// Setup is shared between calls. A fatal does not escape: it ends up in Fatal, and the layout then
// holds whatever had been written by that point, so callers should check Fatal before relying on
// the rest.
std::unique_ptr<Parsed> Parse(InputSetup& Setup, std::string_view Argument) {
  auto Result = std::make_unique<Parsed>();
  LayoutSettings& Layout = Result->Layout;
  Result->Fatal =
      FatalText([&] { ParseSpecification(Argument, Setup.Analysis, Layout, Setup.Con); });
  // The second bound keeps the copy inside SheetLayout even if SlotCount were larger than the
  // array.
  for (std::size_t j = 0; j < Layout.SlotCount && j < MaxSlots; ++j) {
    const SheetSlot& S = Layout.SheetLayout[j];
    // Reversed is a number in SheetSlot; any nonzero value becomes true, so the tables compare the
    // meaning and not the stored value.
    Result->Slots.push_back({S.PageInGroup, S.XOffset, S.YOffset, S.Reversed != 0});
  }
  return Result;
}

struct LayoutCase {
  std::string_view Argument;
  std::int32_t Modulo;
  std::vector<Slot> Slots;
};

void ExpectLayouts(InputSetup& Setup, const std::vector<LayoutCase>& Cases) {
  for (const LayoutCase& C : Cases) {
    SCOPED_TRACE(C.Argument);
    const auto Result = Parse(Setup, C.Argument);
    // ASSERT leaves this helper at once, so the cases after a refused argument are not run, but
    // the calling test goes on after the call.
    ASSERT_EQ("", Result->Fatal);
    EXPECT_EQ(C.Modulo, Result->Layout.Modulo);
    EXPECT_EQ(C.Slots, Result->Slots);
  }
}

// Takes std::string elements because some callers put their arguments together by concatenation.
void ExpectFatal(InputSetup& Setup, std::string_view Fatal,
                 std::initializer_list<std::string> Arguments) {
  for (const std::string& Argument : Arguments) {
    SCOPED_TRACE(Argument);
    // Only the message counts here; a partly filled layout is not examined.
    EXPECT_EQ(Fatal, Parse(Setup, Argument)->Fatal);
  }
}

} // namespace

TEST(ParseFraction, ReadsNumeratorAndDenominator) {
  struct Case {
    std::string_view Text;
    std::int32_t Num, Den;
    std::size_t Pos;
    std::string_view Fatal;
  };
  // Pos is the index of the first character left unread: 5 for "(1/2)2:0", where the modulo
  // begins, and 0 when there is no fraction to take. A missing numerator counts as 0 and a missing
  // slash gives denominator 1, but a denominator that is zero or absent after the slash is
  // refused. 1000000009 is still accepted and 1000000010 overflows. The zeros in the refused rows
  // are fillers that are not compared.
  const Case Cases[] = {
      {"", 1, 1, 0, ""},
      {"2:0", 1, 1, 0, ""},
      {"[1](1/2)", 1, 1, 0, ""},
      {"(1/2)", 1, 2, 5, ""},
      {"(1/2)2:0", 1, 2, 5, ""},
      {"(3)", 3, 1, 3, ""},
      {"(/4)", 0, 4, 4, ""},
      {"()", 0, 1, 2, ""},
      {"(0/1)", 0, 1, 5, ""},
      {"(1000000009/1000000009)", 1000000009, 1000000009, 23, ""},
      {"(2/0)", 0, 0, 0, "! illegal fracture specification"},
      {"(1/)", 0, 0, 0, "! illegal fracture specification"},
      {"(1/2", 0, 0, 0, "! illegal fracture specification"},
      {"(1,2)", 0, 0, 0, "! illegal fracture specification"},
      {"(1/2x)", 0, 0, 0, "! illegal fracture specification"},
      {"(", 0, 0, 0, "! illegal fracture specification"},
      {"(1000000010)", 0, 0, 0, Overflow},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Text);
    std::ostringstream ConsoleText;
    Console Con(ConsoleText);
    // The cursor starts at the beginning for each case and is advanced by ParseFraction.
    SpecText S{C.Text};
    LayoutSettings Layout;
    EXPECT_EQ(C.Fatal, FatalText([&] { ParseFraction(S, Layout, Con); }));
    if (!C.Fatal.empty())
      continue;
    EXPECT_EQ(C.Num, Layout.ScaleNum);
    EXPECT_EQ(C.Den, Layout.ScaleDen);
    EXPECT_EQ(C.Pos, S.Pos);
  }
}

TEST(ParseSpecification, UsageArguments) {
  auto Setup = Analysed(PagesOneTo(8));
  struct Case {
    std::string_view Argument;
    std::int32_t Num, Den;
    std::int32_t Modulo;
    std::vector<Slot> Slots;
  };
  // "-0" must give a reversed page 0, so the sign has to be kept apart from the number, where it
  // would be lost. The offsets are in scaled points: 5.5in is 5.5 * 4736286 = 26049573, and -.6cm
  // is -.6 * 1864680 = -1118808.
  const Case Cases[] = {
      {"2:1", 1, 1, 2, {{1, 0, 0, false}}},
      {"2:0", 1, 1, 2, {{0, 0, 0, false}}},
      {"2:-0", 1, 1, 2, {{0, 0, 0, true}}},
      {"2:0,1(5.5in,0in)", 1, 1, 2, {{0, 0, 0, false}, {1, 26049573, 0, false}}},
      {"(1/2)2:-1,0(-.6cm,-1.5cm)", 1, 2, 2, {{1, 0, 0, true}, {0, -1118808, -2797020, false}}},
      {"(1/2)2:1,-0(13.5cm,-1.5cm)", 1, 2, 2, {{1, 0, 0, false}, {0, 25173180, -2797020, true}}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Argument);
    const auto Result = Parse(*Setup, C.Argument);
    ASSERT_EQ("", Result->Fatal);
    EXPECT_EQ(C.Num, Result->Layout.ScaleNum);
    EXPECT_EQ(C.Den, Result->Layout.ScaleDen);
    EXPECT_EQ(C.Modulo, Result->Layout.Modulo);
    EXPECT_EQ(C.Slots, Result->Slots);
    // No selection: every page, in file order.
    EXPECT_EQ(8, Result->Layout.SelectedCount);
    for (std::size_t k = 0; k < 8; ++k)
      EXPECT_EQ(static_cast<std::int16_t>(k), Result->Layout.SelectionList[k]);
  }
}

TEST(ParseSpecification, ModuloAndItsOptionalColon) {
  auto Setup = Analysed(PagesOneTo(8));
  // Nothing after the fraction and selection means modulo 1 with one default slot. The modulo
  // takes every digit it can, so "21" is 21 and not 2 followed by page 1; the colon may be left
  // out where a sign ends the number, as in "2-1". Reduction works on the number without its sign:
  // "3:7,-5" gives 7 mod 3 = 1 and a reversed 5 mod 3 = 2.
  const std::vector<LayoutCase> Cases = {
      {"", 1, {{}}},
      {"(1/2)", 1, {{}}},
      {"[2,1]", 1, {{}}},
      {"2", 2, {{}}},
      {"2:", 2, {{}}},
      {"21", 21, {{}}},
      {"02:1", 2, {{1, 0, 0, false}}},
      {"2-1", 2, {{1, 0, 0, true}}},
      {"1:0", 1, {{}}},
      {"32:31", 32, {{31, 0, 0, false}}},
      // A page number of Modulo or more is reduced.
      {"2:3", 2, {{1, 0, 0, false}}},
      {"3:7,-5", 3, {{1, 0, 0, false}, {2, 0, 0, true}}},
      {"1:5", 1, {{}}},
  };
  ExpectLayouts(*Setup, Cases);
  // Once any text is left, a modulo must be there: ":1" and "x" are refused and do not fall back
  // to 1. 65537 would pass as 1 if it were cut to 16 bits before the range check.
  ExpectFatal(*Setup, ModuloRange,
              {"33:0", "0:0", "65537:0", ":1", " 2", "0", "x", "[1]:0", "(1/2)0:1"});
  ExpectFatal(*Setup, Overflow, {"1000000010:0"});
}

TEST(ParseSpecification, PageSpecificationsAndTheirSeparators) {
  auto Setup = Analysed(PagesOneTo(8));
  // An inch in scaled points, cut to a whole number: 72.27 * 65536 = 4736286.72. The expected
  // multiples are taken from the cut value.
  const std::int32_t Inch = 4736286;
  // A separator closes a slot, so two in a row leave an empty one between them, but one at the end
  // opens nothing. A minus sign or an opening parenthesis can start the next slot without a
  // separator, as in "2:--" and "2:0(1in,2in)(3in,4in)". The slash separates slots and the two
  // lengths of a pair just as the comma does.
  const std::vector<LayoutCase> Cases = {
      {"2:-", 2, {{0, 0, 0, true}}},
      {"2:--", 2, {{0, 0, 0, true}, {0, 0, 0, true}}},
      {"2:0,,1", 2, {{}, {}, {1, 0, 0, false}}},
      {"2:0,1,", 2, {{}, {1, 0, 0, false}}},
      {"2:0/1/", 2, {{}, {1, 0, 0, false}}},
      {"2:,", 2, {{}}},
      {"2:(1in,2in)", 2, {{0, Inch, 2 * Inch, false}}},
      {"2:0(1in/2in)", 2, {{0, Inch, 2 * Inch, false}}},
      {"2:-1(-1in,-2in)", 2, {{1, -Inch, -2 * Inch, true}}},
      {"2:0(1in,2in)(3in,4in)", 2, {{0, Inch, 2 * Inch, false}, {0, 3 * Inch, 4 * Inch, false}}},
      {"2:0-1", 2, {{}, {1, 0, 0, true}}},
      // Lengths without unit: inches first, then the unit of the last length that named one.
      {"2:0(1,0)", 2, {{0, Inch, 0, false}}},
      {"2:0(1,2cm),1(3,4)", 2, {{0, Inch, 3729360, false}, {1, 5594040, 7458720, false}}},
      {"2:0(,)", 2, {{}}},
  };
  ExpectLayouts(*Setup, Cases);
}

TEST(ParseSpecification, ThirtyTwoSlotsAtMost) {
  auto Setup = Analysed(PagesOneTo(8));
  std::string ThirtyTwo = "32:";
  for (int j = 0; j < 32; ++j)
    ThirtyTwo += std::to_string(j) + ",";
  // Drops the last comma so that the cases below can add their own ending.
  ThirtyTwo.pop_back();
  {
    const auto Result = Parse(*Setup, ThirtyTwo);
    ASSERT_EQ("", Result->Fatal);
    // Must stop the test on a wrong size, since the loop below indexes 32 elements.
    ASSERT_EQ(32u, Result->Slots.size());
    for (std::int32_t j = 0; j < 32; ++j)
      EXPECT_EQ(j, Result->Slots[static_cast<std::size_t>(j)].Page);
  }
  // A trailing separator after the 32nd does not begin a 33rd.
  EXPECT_EQ("", Parse(*Setup, ThirtyTwo + ",")->Fatal);
  // The 31 commas close 31 empty slots and the minus sign fills the 32nd, the last one allowed.
  // With 32 commas, the "0" in the refused list below would be the 33rd.
  EXPECT_EQ("", Parse(*Setup, "1:" + std::string(31, ',') + "-")->Fatal);
  ExpectFatal(*Setup, TooManySlots,
              {ThirtyTwo + ",0", ThirtyTwo + "-", "1:" + std::string(32, ',') + "0",
               "1:" + std::string(33, '-'),
               // A character no element takes adds empty slots until they run out.
               "2:0x", "2:0 ", "2:0)", "2:0:1", "2:0(1in,2in)x", "2: "});
}

TEST(ParseSpecification, BrokenOffsetPairShowsTheUsage) {
  auto Setup = Analysed(PagesOneTo(8));
  ExpectFatal(*Setup, "usage",
              {"2:0(1in 2in)", "2:0(1in,2in", "2:0(1in,2in]", "2:0(1in", "2:0(1in,", "2:0(",
               "2:0(-", "2:0(1in,-", "2:0(1in;2in)", "(1/2)2:0(1in)"});
  // These pairs are well formed but too large. The bound lies at 16384pt, which the magnification
  // test accepts; 227in is about 16405pt.
  ExpectFatal(*Setup, Overflow, {"2:0(16385pt,0pt)", "2:0(0in,-227in)", "2:0(99999999999sp,0sp)"});
}

TEST(ParseSpecification, ArgumentIsReadWholeAtAnyLength) {
  auto Setup = Analysed(PagesOneTo(8));
  // Leading zeros of the modulo put its page specification at 255 characters
  // and beyond; a stray character at the very end is still seen.
  for (const std::size_t Zeros : {std::size_t{252}, std::size_t{253}, std::size_t{2000}}) {
    SCOPED_TRACE(Zeros);
    // The three lengths are 255, 256 and 2003 characters.
    const std::string Argument = std::string(Zeros, '0') + "2:1";
    const auto Read = Parse(*Setup, Argument);
    EXPECT_EQ("", Read->Fatal);
    EXPECT_EQ(2, Read->Layout.Modulo);
    EXPECT_EQ((std::vector<Slot>{{1, 0, 0, false}}), Read->Slots);
    // This message can only come from reaching the "x", because the same text without it is
    // accepted.
    EXPECT_EQ(TooManySlots, Parse(*Setup, Argument + "x")->Fatal);
  }
}

TEST(ParseSpecification, ClearsWhatAnEarlierLayoutLeft) {
  auto Setup = Analysed(PagesOneTo(3));
  // One layout serves both arguments and starts with values that neither of them would produce, so
  // anything the parser fails to reset shows up.
  LayoutSettings Layout;
  Layout.SelectionList.fill(5);
  Layout.SelectedCount = 99;
  Layout.Modulo = 7;
  Layout.SheetLayout.fill(SheetSlot{3, 11, 12, 1});
  Layout.SlotCount = 9;
  Layout.ScaleNum = 4;
  Layout.ScaleDen = 5;
  for (const std::string_view Argument : {"", "2:1,0"}) {
    SCOPED_TRACE(Argument);
    ASSERT_EQ(
        "", FatalText([&] { ParseSpecification(Argument, Setup->Analysis, Layout, Setup->Con); }));
    EXPECT_EQ(1, Layout.ScaleNum);
    EXPECT_EQ(1, Layout.ScaleDen);
    EXPECT_EQ(3, Layout.SelectedCount);
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_EQ(static_cast<std::int16_t>(k), Layout.SelectionList[k]);
    // Slots beyond those read are cleared, all the way to the 32nd; without any
    // page specification the one default slot is cleared as well.
    for (std::size_t j = Argument.empty() ? 0 : Layout.SlotCount; j < MaxSlots; ++j) {
      SCOPED_TRACE(j);
      const SheetSlot& S = Layout.SheetLayout[j];
      EXPECT_EQ(0, S.PageInGroup);
      EXPECT_EQ(0, S.XOffset);
      EXPECT_EQ(0, S.YOffset);
      EXPECT_EQ(0, S.Reversed);
    }
    // Puts the stale slots back, so that the second argument has something to clear too.
    Layout.SheetLayout.fill(SheetSlot{3, 11, 12, 1});
  }
  // Both values come from the last argument, "2:1,0".
  EXPECT_EQ(2, Layout.Modulo);
  EXPECT_EQ(2, Layout.SlotCount);
}

TEST(ParseSpecification, SelectionGoesBeforeTheModulo) {
  auto Setup = Analysed(PagesOneTo(8));
  const auto Result = Parse(*Setup, "(1/2)[8,*,-2..6,6]2:1");
  ASSERT_EQ("", Result->Fatal);
  EXPECT_EQ(1, Result->Layout.ScaleNum);
  EXPECT_EQ(2, Result->Layout.ScaleDen);
  EXPECT_EQ(5, Result->Layout.SelectedCount);
  const std::vector<std::int16_t> Entries(Result->Layout.SelectionList.begin(),
                                          Result->Layout.SelectionList.begin() + 5);
  // Entries are zero-based page indexes, with -1 for "*". Of 8 pages, "8" gives 7; "-2..6" starts
  // at the second page from the end, index 6, and runs down to page 6, index 5; the final "6" adds
  // 5 again, so duplicates are kept.
  EXPECT_EQ((std::vector<std::int16_t>{7, -1, 6, 5, 5}), Entries);
  EXPECT_EQ((std::vector<Slot>{{1, 0, 0, false}}), Result->Slots);
  // A fault inside the brackets is the selection's own.
  EXPECT_EQ("! Page 104.1 not found", Parse(*Setup, "[#104]2:0")->Fatal);
  EXPECT_EQ("! No ']' found", Parse(*Setup, "[1,2")->Fatal);
}

TEST(ParseSpecification, OneDefaultPageForAOnePageInput) {
  auto Setup = Analysed(PagesOneTo(1));
  const auto Result = Parse(*Setup, "");
  ASSERT_EQ("", Result->Fatal);
  EXPECT_EQ(1, Result->Layout.SelectedCount);
  EXPECT_EQ(0, Result->Layout.SelectionList[0]);
  EXPECT_EQ(1, Result->Layout.Modulo);
  EXPECT_EQ((std::vector<Slot>{{}}), Result->Slots);
}

// Offsets are read in scaled points and leave the parser in DVI units at the
// input's magnification: scaled by 1000 / mag, rounded, halves away from zero.
TEST(ParseSpecification, OffsetsComeOutInDviUnitsAtTheMagnification) {
  struct Case {
    std::int32_t Mag;
    std::string_view Argument;
    std::vector<Slot> Slots;
    std::string_view Fatal;
  };
  // At magnification 2000, 26049573 becomes 13024786.5 and rounds to 13024787, while 1sp and -1sp
  // become 1 and -1. At 1200, 1000sp gives 833.33, so 833. At 500, 16384pt = 2^30sp doubles to
  // 2^31: one too many for a positive 32-bit value, yet exactly INT32_MIN when negative, which is
  // why only one sign is refused.
  const Case Cases[] = {
      {1000, "2:0,1(5.5in,-1.5cm)", {{}, {1, 26049573, -2797020, false}}, ""},
      {2000, "2:0,1(5.5in,-1.5cm)", {{}, {1, 13024787, -1398510, false}}, ""},
      {2000, "1:0(1sp,-1sp),0(3sp,-3sp)", {{0, 1, -1, false}, {0, 2, -2, false}}, ""},
      {1200, "1:0(600sp,1000sp),0(0sp,-0sp)", {{0, 500, 833, false}, {}}, ""},
      {1000000, "1:0(16384pt,-16384pt)", {{0, 1073742, -1073742, false}}, ""},
      {1, "1:0(2147483sp,-2147483sp)", {{0, 2147483000, -2147483000, false}}, ""},
      {1, "1:0(0pt,0pt)", {{}}, ""},
      // Computed wide: a result beyond 32 bits is refused, never wrapped.
      {1, "1:0(16384pt,0pt)", {}, Overflow},
      {1, "1:0(0pt,-16384pt)", {}, Overflow},
      {1, "1:0(2147484sp,0sp)", {}, Overflow},
      {500, "1:0(16384pt,0pt)", {}, Overflow},
      {501, "1:0(16384pt,0pt)", {{0, 2143197253, 0, false}}, ""},
      {500, "1:0(0pt,-16384pt)", {{0, 0, INT32_MIN, false}}, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Argument << " at magnification " << C.Mag);
    auto Setup = Analysed(PagesOneTo(2, C.Mag));
    const auto Result = Parse(*Setup, C.Argument);
    EXPECT_EQ(C.Fatal, Result->Fatal);
    // A refused case has no slots worth comparing; its list in the table is just empty.
    if (C.Fatal.empty()) {
      EXPECT_EQ(C.Slots, Result->Slots);
    }
  }
}
