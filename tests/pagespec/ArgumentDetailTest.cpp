// The detail lines of the first argument's messages: each fatal message with
// what was expected and a marker under the place, the page references with
// what the document has, and the warnings of likely mistakes, which say
// nothing on the console's own stream.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "pagespec/LayoutSettings.hpp"
#include "pagespec/NamedLayout.hpp"
#include "support/DviBuilder.hpp"
#include "support/Harness.hpp"

namespace {

// What reading an argument ended with: the exit code (0 when it was read),
// the message, the detail, and what went to each stream.
struct Outcome {
  int ExitCode = 0;
  std::string Message;
  std::string Detail;
  std::string Console;
  std::string Errors;
};

// Reads Argument into a fresh LayoutSettings and gathers what came of it. An empty Option goes
// through ParseSpecification; a name such as "--booklet" goes through ParseSelectionOnly, which
// takes a selection in brackets alone. Of Setup only the analysis is used, so one Setup serves a
// whole list of cases.
Outcome Read(InputSetup& Setup, std::string_view Argument, std::string_view Option = {}) {
  std::ostringstream Text;
  std::ostringstream Errors;
  // Output and errors get separate streams, so that a test can tell the usage text on the console
  // from the detail line and the warnings on the error stream.
  Console Con(Text, Errors);
  LayoutSettings Layout;
  Outcome Result;
  // The stop is caught here and not printed, which is why ExpectFaults finds an empty error stream
  // after a fatal message. When nothing is thrown, ExitCode keeps its 0 and Message and Detail
  // stay empty.
  try {
    if (Option.empty())
      ParseSpecification(Argument, Setup.Analysis, Layout, Con);
    else
      ParseSelectionOnly(Argument, Option, Setup.Analysis, Layout, Con);
  } catch (const RunStop& Stop) {
    Result.ExitCode = Stop.ExitCode;
    Result.Message = Stop.Message;
    Result.Detail = Stop.Detail;
  }
  // The streams are copied after the catch, because a usage stop writes to both of them before it
  // throws; copied inside the try, that text would be lost.
  Result.Console = Text.str();
  Result.Errors = Errors.str();
  return Result;
}

// The views point at the tests' string literals, which outlive the vector they are copied into. An
// empty Message is an expectation of its own: it selects the usage branch of ExpectFaults.
struct FaultCase {
  std::string_view Argument;
  std::string_view Message; // "" for the usage text
  std::string_view Detail;
};

// Runs the cases in turn on the same Setup. The checks are EXPECT and not ASSERT, so the remaining
// cases still run after a mismatch, and the trace names the argument that failed. Option holds for
// the whole list, so cases with and without a layout's name need separate calls.
void ExpectFaults(InputSetup& Setup, const std::vector<FaultCase>& Cases,
                  std::string_view Option = {}) {
  for (const FaultCase& C : Cases) {
    SCOPED_TRACE(C.Argument);
    const Outcome R = Read(Setup, C.Argument, Option);
    // Exit code 2 belongs to the stops that end in the usage text, 1 to those with a message of
    // their own.
    EXPECT_EQ(C.Message.empty() ? 2 : 1, R.ExitCode);
    EXPECT_EQ(C.Message, R.Message);
    EXPECT_EQ(C.Detail, R.Detail);
    if (C.Message.empty()) {
      // Before the usage text, the detail line alone on the error stream.
      EXPECT_EQ("quirlex: " + std::string(C.Detail) + "\n", R.Errors);
      EXPECT_TRUE(R.Console.starts_with("Usage: Quirlex (num/den)")) << R.Console;
    } else {
      EXPECT_EQ("", R.Errors); // printed by the one catch
    }
  }
}
// A read that went through, with the warning Warning alone on standard error
// ("" for none) and nothing on the console.
void ExpectReadWithWarning(const Outcome& R, std::string_view Warning) {
  // A warning does not stop the read, so the exit code must be 0 even where one is expected. The
  // whole error stream is compared, so a second warning or a lost newline fails as well.
  EXPECT_EQ(0, R.ExitCode);
  EXPECT_EQ("", R.Console);
  EXPECT_EQ(Warning.empty() ? "" : "quirlex: warning: " + std::string(Warning) + "\n", R.Errors);
}

} // namespace

// The detail repeats the reference as it was typed, with its '!', '#' or '-', and adds the reason
// that fits: 0 gets the rule for counting, a number too far gets the page count. In a range the
// end that fails is named, so [1..14] speaks of page 14.
TEST(PageReferenceDetail, SaysWhatTheDocumentHas) {
  auto Thirteen = Analysed(PagesOneTo(13));
  ExpectFaults(
      *Thirteen,
      {
          {"[14]", "! Invalid page count", "page 14: the document has 13 pages"},
          {"[1..14]", "! Invalid page count", "page 14: the document has 13 pages"},
          {"[-14]", "! Invalid page count", "page -14: the document has 13 pages"},
          {"[!14]", "! Invalid page count", "page !14: the document has 13 pages"},
          {"[0]", "! Invalid page count",
           "page 0: pages are counted from 1; the document has 13 pages"},
          {"[!0]", "! Invalid page count",
           "page !0: pages are counted from 1 in page-number order (!1); the document has 13 "
           "pages"},
          {"[-0]", "! Invalid page count",
           "page -0: pages from the end are counted from -1, the last; the document has 13 pages"},
          {"[!-0]", "! Invalid page count",
           "page !-0: pages from the end are counted from !-1, the last in page-number order; the "
           "document has 13 pages"},
          {"[#14]", "! Page 14.1 not found",
           "page #14: no page is numbered 14 in run 1; the document has numbers 1-13 (run 1)"},
      });
  // A single page has to give the singular, "1 page".
  auto One = Analysed(PagesOneTo(1));
  ExpectFaults(*One, {{"[2]", "! Invalid page count", "page 2: the document has 1 page"}});

  // LaTeX's front matter and text, each numbered from 1; plain TeX's negative
  // numbers; numbers with gaps.
  auto Runs = Analysed(PagesNumbered({1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // The second 1 starts run 2 here. A reference without a run means run 1, so #7 fails although
  // run 2 has a 7, and the detail offers #7.2. #2.3 asks for a third run and #2.0 for one before
  // the first; number 2 is in both runs, so both places are offered.
  ExpectFaults(*Runs, {
                          {"[#7]", "! Page 7.1 not found",
                           "page #7: no page is numbered 7 in run 1; the document has numbers "
                           "1-4 (run 1), 1-9 (run 2); number 7 is #7.2"},
                          {"[#3..#7]", "! Page 7.1 not found",
                           "page #7: no page is numbered 7 in run 1; the document has numbers "
                           "1-4 (run 1), 1-9 (run 2); number 7 is #7.2"},
                          {"[#2.3]", "! Page 2.3 not found",
                           "page #2.3: no page is numbered 2 in run 3; the document has numbers "
                           "1-4 (run 1), 1-9 (run 2); number 2 is #2.1 and #2.2"},
                          {"[#2.0]", "! Page 2.0 not found",
                           "page #2.0: runs are counted from 1; the document has numbers 1-4 "
                           "(run 1), 1-9 (run 2); number 2 is #2.1 and #2.2"},
                      });
  // Gaps split the list of numbers but not the run: the four stretches of these eight pages all
  // belong to run 1. A stretch of negative numbers is joined by "..", as in -3..-1, a positive one
  // by a hyphen, and a lone number stands by itself.
  auto Plain = Analysed(PagesNumbered({-3, -2, -1, 1, 2, 5, 6, 9}));
  ExpectFaults(*Plain, {{"[#-4]", "! Page -4.1 not found",
                         "page #-4: no page is numbered -4 in run 1; the document has numbers "
                         "-3..-1 (run 1), 1-2 (run 1), 5-6 (run 1), 9 (run 1)"}});
}

// The marker follows two spaces of indent plus the position in the argument, counted from 0. In
// [1..*] the star is at 4, so the ^ follows 6 spaces. Where the text ends too soon the position is
// the argument's length: [1,2 has 4 characters, and its ^ also follows 6 spaces, one place past
// the 2. New cases have to count their spaces the same way.
TEST(ArgumentDetail, MarksWhereReadingStoppedAndWhatWasExpected) {
  auto Setup = Analysed(PagesOneTo(8));
  // For a number or length that is too large, the marker stands at its start, sign included: in
  // 2:0(1in,-300in) the minus is at 8, so 10 spaces come first. Among the 33 specifications, the
  // one counted k from 0 begins at 2 + 2k, so the one too many, k = 32, is at 66 and its marker
  // follows 68 spaces.
  ExpectFaults(
      *Setup,
      {
          // The selection.
          {"[1..*]", "! Invalid page count",
           "in the first argument, a page number was expected here:\n  [1..*]\n      ^"},
          {"[*..3]", "! Invalid page count",
           "in the first argument, a blank page (*) cannot begin a range:\n  [*..3]\n    ^"},
          {"[1,2", "! No ']' found",
           "in the first argument, the text ends where ']' was expected:\n  [1,2\n      ^"},
          // The fraction.
          {"(1/0)2:0", "! illegal fracture specification",
           "in the first argument, the fraction's denominator is 0:\n  (1/0)2:0\n     ^"},
          {"(1,2)2:0", "! illegal fracture specification",
           "in the first argument, a digit, '/' or ')' was expected here:\n  (1,2)2:0\n    ^"},
          {"(1/2x)", "! illegal fracture specification",
           "in the first argument, a digit or ')' was expected here:\n  (1/2x)\n      ^"},
          {"(1/2", "! illegal fracture specification",
           "in the first argument, the text ends where the fraction's ')' was expected:\n"
           "  (1/2\n      ^"},
          // The modulo, and the arguments in the wrong order.
          {"33:0", "! modulo not in range [1..32]",
           "in the first argument, the modulo 33 here is not from 1 to 32:\n  33:0\n  ^"},
          {"[1]:1", "! modulo not in range [1..32]",
           "in the first argument, a modulo, a number from 1 to 32, was expected here:\n"
           "  [1]:1\n     ^"},
          {"in.dvi", "! modulo not in range [1..32]",
           "in the first argument, a modulo, a number from 1 to 32, was expected here (the "
           "first argument comes before the input and output names):\n  in.dvi\n  ^"},
          // Numbers and lengths too large.
          {"2:0(99999999999,0)", "! arithmetic overflow in parameter",
           "in the first argument, this number is too large (at most 1000000009):\n"
           "  2:0(99999999999,0)\n      ^"},
          {"2:0(1in,-300in)", "! arithmetic overflow in parameter",
           "in the first argument, this length is too large (at most 16384pt, about 226in):\n"
           "  2:0(1in,-300in)\n          ^"},
          // The page specifications: a character no element takes, and a 33rd.
          {"2:0x", "! too many sheet specifications",
           "in the first argument, a page number, '-', '(', ',' or '/' was expected here:\n"
           "  2:0x\n     ^"},
          {"2:1 ", "! too many sheet specifications",
           "in the first argument, a page number, '-', '(', ',' or '/' was expected here:\n"
           "  2:1 \n     ^"},
          {"2:0(1in,2in))", "! too many sheet specifications",
           "in the first argument, a page number, '-', '(', ',' or '/' was expected here:\n"
           "  2:0(1in,2in))\n              ^"},
          {"1:0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0",
           "! too many sheet specifications",
           "in the first argument, a page specification more than the 32 a sheet holds begins "
           "here:\n"
           "  1:0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
           "                                                                    ^"},
          // The offsets, which end in the usage text.
          {"2:0(1in 2in)", "",
           "in the first argument, ',' or '/' was expected here:\n  2:0(1in 2in)\n         ^"},
          {"2:0(5IN,0)", "",
           "in the first argument, a unit (cm, cc, pt, pc, mm, sp, bp, in or dd, in lower case) "
           "was expected here:\n  2:0(5IN,0)\n       ^"},
          {"2:0(1in,2in", "",
           "in the first argument, the text ends where ')' was expected:\n  2:0(1in,2in\n"
           "             ^"},
          {"2:0(1in,2cm]", "",
           "in the first argument, ')' was expected here:\n  2:0(1in,2cm]\n             ^"},
          {"2:0(1in,", "",
           "in the first argument, the text ends where a length was expected:\n  2:0(1in,\n"
           "          ^"},
          {"2:0(-", "",
           "in the first argument, the text ends where a length was expected:\n  2:0(-\n"
           "       ^"},
          {"2:0(x,2in)", "",
           "in the first argument, a length was expected here:\n  2:0(x,2in)\n      ^"},
      });
  // With a layout by name, a selection alone.
  ExpectFaults(*Setup,
               {{"[1..4]2:0",
                 "! with --booklet the first argument holds only a selection in brackets, such "
                 "as [1..8]: \"[1..4]2:0\" lays the pages out itself",
                 "in the first argument, with --booklet it holds a selection in brackets alone; "
                 "the layout begins here:\n  [1..4]2:0\n        ^"}},
               "--booklet");
}

// The first check calls ArgumentDetail itself, with a position in bytes: each of the two accented
// letters takes two bytes, so byte 4 is the tab, the third character, and the marker follows 2 + 2
// spaces. The second check reaches the detail through the parser.
TEST(ArgumentDetail, ShowsALongArgumentAroundThePlaceAndNoControlCharacters) {
  // The marker counts characters, not UTF-8's bytes; a tab shows as "?".
  EXPECT_EQ("in the first argument, x:\n  \u00e9\u00e9?\n    ^",
            ArgumentDetail("\u00e9\u00e9\t", 4, "x"));
  // More than 3500 pages: a long argument, shown around the entry that passes them.
  auto Setup = Analysed(PagesOneTo(13));
  // Builds 300 ranges of 13 pages, 3900 in all, each 6 characters long after the opening bracket.
  // Reading stops inside the list, so the comma left before the ']' is never reached.
  std::string Argument = "[";
  for (int k = 0; k < 300; ++k)
    Argument += "1..13,";
  Argument += "]";
  const Outcome R = Read(*Setup, Argument);
  EXPECT_EQ("! too many pages selected", R.Message);
  // 269 whole ranges make 3497 pages; the 270th passes 3500.
  const std::string Expected = "in the first argument, the selection passes 3500 pages, the "
                               "most it holds, here:\n  ..." +
                               Argument.substr(1 + 269 * 6 - 36, 72) + "...\n" +
                               std::string(2 + 3 + 36, ' ') + "^";
  // The 270th range begins at 1 + 269 * 6 = 1615. The detail shows 72 characters, 36 before that
  // place and 36 from it on, with "..." at both ends. The marker therefore follows the 2 spaces of
  // indent, the 3 dots and 36 characters.
  EXPECT_EQ(Expected, R.Detail);
}

// A bare number takes the unit of the length before it, or inches when it comes first. The limit
// itself passes: 50 and -50 are silent, 50.001 warns. After 1cm, 20 is read as 20cm, under 8in,
// and passes, while 210 is read as 210cm, nearly 83in, and warns. The unit suggested is mm, but pt
// after a length in mm.
TEST(ArgumentWarnings, AnOffsetWithoutAUnitBeyondFiftyInches) {
  auto Setup = Analysed(PagesOneTo(8));
  const struct {
    std::string_view Argument;
    std::string_view Warning; // "" for none
  } Cases[] = {
      {"2:0,1(210,0)", "the offset 210 has no unit and is read as 210in, more than 50in, off any "
                       "sheet: did you mean 210mm?"},
      {"2:0,1(0,-97.5)", "the offset -97.5 has no unit and is read as -97.5in, more than "
                         "50in, off any sheet: did you mean -97.5mm?"},
      {"2:0,1(1cm,210)", "the offset 210 has no unit and is read as 210cm, the unit of the "
                         "length before it, more than 50in, off any sheet: did you mean 210mm?"},
      // After a length in mm, a number for points: 2000mm is off any sheet too.
      {"2:0,1(1mm,2000)", "the offset 2000 has no unit and is read as 2000mm, the unit of the "
                          "length before it, more than 50in, off any sheet: did you mean "
                          "2000pt?"},
      {"2:0,1(50.001,0)", "the offset 50.001 has no unit and is read as 50.001in, more than "
                          "50in, off any sheet: did you mean 50.001mm?"},
      {"2:0,1(50,-50)", ""},
      {"2:0,1(210mm,0)", ""},
      {"2:0,1(3000pt,0)", ""},
      {"2:0,1(1cm,20)", ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Argument);
    const Outcome R = Read(*Setup, C.Argument);
    ExpectReadWithWarning(R, C.Warning);
  }
}

// Pages fall into groups of the modulo's size, blanks filling the last, and the fold needs the
// groups in pairs. 13 pages in twos make 7 groups: 1 blank fills the seventh and 1 more opens the
// eighth, hence 2. 12 pages in fours fill 3 groups, so 1 blank is enough; 1 page in sixteens needs
// 15 + 1 = 16.
TEST(ArgumentWarnings, AHandWrittenBookletThatDoesNotFold) {
  // The advice follows the argument: without a selection it writes one out, with a selection it
  // says what to add before the ']', and for 16 blanks it gives no example. Among the silent
  // cases, 13 pages with *,* make 15 places and so 8 groups, and 7 pages make 4.
  const struct {
    std::int32_t Pages;
    std::string_view Argument;
    std::string_view Warning; // "" for none
  } Cases[] = {
      {13, "(1/2)2:-1,0(-.6cm,-1.5cm)",
       "the layout takes pages from the mirror group, but the 13 pages selected make 7 groups "
       "of 2, not a whole number of pairs: it folds with 2 blank pages added at the end of the "
       "selection, as in [1__-1,*,*]; --booklet lays out a booklet with its blanks itself"},
      {13, "(1/2)[1..9]2:1,-0(13.5cm,-1.5cm)",
       "the layout takes pages from the mirror group, but the 9 pages selected make 5 groups "
       "of 2, not a whole number of pairs: it folds with 2 blank pages added at the end of the "
       "selection (,*,* before its ']'); --booklet lays out a booklet with its blanks itself"},
      {12, "4:-0,1,-2,3",
       "the layout takes pages from the mirror group, but the 12 pages selected make 3 groups "
       "of 4, not a whole number of pairs: it folds with 1 blank page added at the end of the "
       "selection, as in [1__-1,*]; --booklet lays out a booklet with its blanks itself"},
      {1, "(1/2)16:-0,1",
       "the layout takes pages from the mirror group, but the 1 page selected makes 1 group of "
       "16, not a whole number of pairs: it folds with 16 blank pages added at the end of the "
       "selection; --booklet lays out a booklet with its blanks itself"},
      // Whole pairs of groups, the last group's blanks counted; the mirror
      // group alone.
      {13, "(1/2)[1..13,*,*]2:-1,0(-.6cm,-1.5cm)", ""},
      {12, "(1/2)2:-1,0(-.6cm,-1.5cm)", ""},
      {7, "(1/2)2:-1,0(-.6cm,-1.5cm)", ""},
      {13, "2:-0", ""},
      {13, "2:-0,-1", ""},
      {13, "(1/2)[]2:-1,0", ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Argument);
    // The document is built inside the loop because the number of groups depends on its page
    // count.
    auto Setup = Analysed(PagesOneTo(C.Pages));
    const Outcome R = Read(*Setup, C.Argument);
    ExpectReadWithWarning(R, C.Warning);
  }
}

// Keeps the examples and the warnings in step: 7, 8 and 12 pages in groups of 2 make 4, 4 and 6
// groups, which pair up.
TEST(ArgumentWarnings, NoneOnTheUsageTextsOwnExamples) {
  // The booklets on pages that fill their sheets (7 with the blank the last
  // group gets); the others on any number.
  const std::string_view Examples[] = {"2:1",
                                       "2:0",
                                       "2:-0",
                                       "2:0,1(5.5in,0in)",
                                       "(1/2)2:-1,0(-.6cm,-1.5cm)",
                                       "(1/2)2:1,-0(13.5cm,-1.5cm)"};
  for (const std::int32_t Pages : {7, 8, 12, 13}) {
    auto Setup = Analysed(PagesOneTo(Pages));
    for (const std::string_view Example : Examples) {
      // 13 pages make 7 groups, so the two booklet examples, the ones that begin with (1/2), would
      // get the fold warning. The other four still run on 13 pages.
      if (Pages == 13 && Example.starts_with("(1/2)"))
        continue;
      SCOPED_TRACE(std::string(Example) + " on " + std::to_string(Pages) + " pages");
      const Outcome R = Read(*Setup, Example);
      EXPECT_EQ(0, R.ExitCode);
      EXPECT_EQ("", R.Errors);
    }
  }
  // The usage text's selection, on pages numbered as it needs.
  auto Numbered = Analysed(PagesNumbered({100, 101, 102, 103, 104, 105}));
  // The # references need pages numbered 101 to 104 in run 1, which 100 to 105 supplies. The list
  // also covers a range that runs downwards, #104..#103, and references counted from the end.
  const Outcome R = Read(*Numbered, "[#101..#102,#104..#103,!-1..!-2,2__-2]");
  EXPECT_EQ(0, R.ExitCode);
  EXPECT_EQ("", R.Errors);
}
