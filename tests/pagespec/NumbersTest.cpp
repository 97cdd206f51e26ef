// Numbers and lengths of the first argument: ParseNumber's overflow bound,
// ParseDimension's units, fraction digits and carried-over unit, ScaleDimension's
// exact bound test and rounding, and IntToText.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "common/Console.hpp"
#include "pagespec/LayoutSettings.hpp"
#include "support/Harness.hpp"

namespace {

constexpr std::string_view Overflow = "! arithmetic overflow in parameter";

// What one reading routine made of a text: its value, where it left the cursor,
// and the fatal text ("" when it returned, "usage" for the usage text).
struct ReadResult {
  std::int32_t Value = 0;
  std::size_t Pos = 0;
  std::string Fatal;
};

ReadResult ReadNumber(std::string_view Text) {
  std::ostringstream ConsoleText;
  Console Con(ConsoleText);
  SpecText S{Text};
  ReadResult R;
  R.Fatal = FatalText([&] { R.Value = ParseNumber(S, Con); });
  R.Pos = S.Pos;
  return R;
}

// Reads one length at the start of Text, with the unit carried over from the
// lengths before it (LastUnit), as the parser keeps it within one argument.
ReadResult ReadLength(std::string_view Text, std::int32_t LastUnit = 4736286) {
  std::ostringstream ConsoleText;
  Console Con(ConsoleText);
  SpecText S{Text};
  S.LastUnit = LastUnit;
  ReadResult R;
  R.Fatal = FatalText([&] { R.Value = ParseDimension(S, Con); });
  R.Pos = S.Pos;
  return R;
}

} // namespace

TEST(ParseNumber, ReadsDecimalDigitsUpToTheOverflowBound) {
  struct Case {
    std::string_view Text;
    std::int32_t Value;
    std::size_t Pos;
    std::string_view Fatal;
  };
  const Case Cases[] = {
      {"0", 0, 1, ""},
      {"32", 32, 2, ""},
      {"12a", 12, 2, ""},
      {"7:0", 7, 1, ""},
      {"0000000000001", 1, 13, ""}, // leading zeros in any count
      {"999999999", 999999999, 9, ""},
      {"1000000009", 1000000009, 10, ""}, // the largest number read
      // Nothing to read: 0, and the cursor stays. No sign is read.
      {"", 0, 0, ""},
      {"x", 0, 0, ""},
      {"-5", 0, 0, ""},
      {"+5", 0, 0, ""},
      {" 5", 0, 0, ""},
      // The test comes before each digit is taken in.
      {"1000000010", 0, 0, Overflow},
      {"1100000000", 0, 0, Overflow},
      {"99999999999", 0, 0, Overflow},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Text);
    const ReadResult R = ReadNumber(C.Text);
    EXPECT_EQ(C.Fatal, R.Fatal);
    if (!C.Fatal.empty())
      continue;
    EXPECT_EQ(C.Value, R.Value);
    EXPECT_EQ(C.Pos, R.Pos);
  }
}

TEST(ParseDimension, ReadsLengthsInTexUnits) {
  struct Case {
    std::string_view Text;
    std::int32_t Sp;
    std::size_t Pos; // where the cursor is left
  };
  const Case Cases[] = {
      // One of each unit.
      {"1cm", 1864680, 3},
      {"1cc", 841489, 3},
      {"1pt", 65536, 3},
      {"1pc", 786432, 3},
      {"1mm", 186468, 3},
      {"1sp", 1, 3},
      {"1bp", 65782, 3},
      {"1in", 4736286, 3},
      {"1dd", 70124, 3},
      // The inch is truncated; the same length through a fraction rounds.
      {"2.54cm", 4736287, 6},
      {"72.27pt", 4736287, 7},
      {"5.5in", 26049573, 5},
      {"-.6cm", -1118808, 5},
      {"13.5cm", 25173180, 6},
      {"-1.5cm", -2797020, 6},
      // At most three fraction digits count; the rest are read and dropped.
      {"1.234pt", 80871, 7},
      {"1.2345pt", 80871, 8},
      {"1.2349999pt", 80871, 11},
      // The rounded fraction; the sign goes on afterwards, so halves round away from zero.
      {"0.5sp", 1, 5},
      {"-0.5sp", -1, 6},
      {"0.4sp", 0, 5},
      {"0.05sp", 0, 6},
      // Up to the bound, and past it by the rounding added after the test.
      {"16384pt", 1073741824, 7},
      {"226in", 1070400636, 5},
      {"1000000009sp", 1000000009, 12},
      {"5758.317mm", 1073741854, 10},
      // No unit: the inch before any length named one.
      {"3", 14208858, 1},
      {"1.5", 7104429, 3},
      {"-2", -9472572, 2},
      // What cannot be taken is left at the cursor, and the length is in LastUnit.
      {"5IN", 23681430, 1},
      {"5 in", 23681430, 1},
      {"5+", 23681430, 1},
      {"1c", 4736286, 1},
      {"1inch", 4736286, 3},
      // No digits read as 0.
      {".", 0, 1},
      {"cm", 0, 2},
      {"-cm", 0, 3},
      {"-.", 0, 2},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Text);
    const ReadResult R = ReadLength(C.Text);
    EXPECT_EQ("", R.Fatal);
    EXPECT_EQ(C.Sp, R.Value);
    EXPECT_EQ(C.Pos, R.Pos);
  }
}

TEST(ParseDimension, RefusesLengthsBeyondSixteenThousandPoints) {
  const std::string_view Cases[] = {
      "16384.001pt",
      "-16384.001pt",
      "227in",
      "1073741825sp",
      "1000000010sp", // inside ParseNumber
      // The product passes 32 bits; wrapped to 32 bits it would pass the bound test
      // (0, 65536 and a negative number).
      "65536pt",
      "65537pt",
      "1000000000in",
  };
  for (const std::string_view Text : Cases) {
    SCOPED_TRACE(Text);
    EXPECT_EQ(Overflow, ReadLength(Text).Fatal);
  }
}

TEST(ParseDimension, ShowsUsageWhenTheTextEndsBeforeTheLength) {
  for (const std::string_view Text : {"", "-"}) {
    SCOPED_TRACE(Text);
    EXPECT_EQ("usage", ReadLength(Text).Fatal);
  }
}

TEST(ParseDimension, LengthWithoutUnitTakesTheUnitOfTheLastLengthThatNamedOne) {
  std::ostringstream ConsoleText;
  Console Con(ConsoleText);
  // Lengths read one after the other from one text, as in an offset pair list.
  SpecText S{"3,2cm,3,1x,4pt,-cm,1,2in,2"};
  struct Step {
    std::int32_t Sp;
    std::int32_t LastUnit;
  };
  const Step Steps[] = {
      {14208858, 4736286}, // "3": the inch before any unit
      {3729360, 1864680},  // "2cm"
      {5594040, 1864680},  // "3": centimetres now
      {1864680, 1864680},  // "1x": the "x" is no unit and changes nothing
      {262144, 65536},     // "4pt"
      {0, 1864680},        // "-cm": no digits, but the unit is still taken
      {1864680, 1864680},  // "1"
      {9472572, 4736286},  // "2in"
      {9472572, 4736286},  // "2"
  };
  for (const Step& Expected : Steps) {
    SCOPED_TRACE(S.Pos);
    std::int32_t Sp = 0;
    ASSERT_EQ("", FatalText([&] { Sp = ParseDimension(S, Con); }));
    EXPECT_EQ(Expected.Sp, Sp);
    EXPECT_EQ(Expected.LastUnit, S.LastUnit);
    if (S.Peek() == 'x')
      ++S.Pos;
    if (S.Peek() == ',')
      ++S.Pos;
  }
  EXPECT_TRUE(S.AtEnd());
}

TEST(ScaleDimension, TestsTheExactProductBeforeAddingTheRoundedFraction) {
  struct Case {
    std::int32_t Integer, Fraction, Scale, Unit;
    std::int32_t Sp; // when accepted
    std::string_view Fatal;
  };
  const Case Cases[] = {
      {16384, 0, 1, 65536, 1073741824, ""},      // exactly the bound
      {16384, 1, 1000, 65536, 0, Overflow},      // one step above it
      {5758, 317, 1000, 186468, 1073741854, ""}, // partial 1073741706, then 148 added
      {0, 5, 10, 1, 1, ""},                      // half rounds up
      {0, 4, 10, 1, 0, ""},
      {0, 6, 10, 1864680, 1118808, ""},
      {1, 5, 10, 4736286, 7104429, ""},
      // 1000000009 x 4736286 is about 4.7e15; wrapped to 32 bits it is negative.
      {1000000009, 0, 1, 4736286, 0, Overflow},
      {65536, 0, 1, 65536, 0, Overflow}, // 2^32, wrapped to 0
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message()
                 << C.Integer << "." << C.Fraction << "/" << C.Scale << " x " << C.Unit);
    std::ostringstream ConsoleText;
    Console Con(ConsoleText);
    SpecText S{""};
    std::int32_t Sp = 0;
    EXPECT_EQ(C.Fatal, FatalText([&] {
                Sp = ScaleDimension(S, Con, C.Integer, C.Fraction, C.Scale, C.Unit);
              }));
    if (C.Fatal.empty()) {
      EXPECT_EQ(C.Sp, Sp);
    }
  }
}

TEST(ScaleDimension, UnitZeroMeansTheLastUnitAndLeavesIt) {
  std::ostringstream ConsoleText;
  Console Con(ConsoleText);
  SpecText S{""};
  S.LastUnit = 70124; // dd
  EXPECT_EQ(210372, ScaleDimension(S, Con, 3, 0, 1, 0));
  EXPECT_EQ(70124, S.LastUnit);
  EXPECT_EQ(1572864, ScaleDimension(S, Con, 2, 0, 1, 786432)); // pc
  EXPECT_EQ(786432, S.LastUnit);
  EXPECT_EQ(786432, ScaleDimension(S, Con, 1, 0, 1, 0));
}

TEST(IntToText, WritesPlainDecimal) {
  struct Case {
    std::int32_t Value;
    std::string_view Text;
  };
  const Case Cases[] = {
      {32, "32"},
      {-5, "-5"},
      {0, "0"},
      {1000000009, "1000000009"},
      {INT32_MAX, "2147483647"},
      {INT32_MIN, "-2147483648"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Value);
    EXPECT_EQ(C.Text, IntToText(C.Value));
  }
}
