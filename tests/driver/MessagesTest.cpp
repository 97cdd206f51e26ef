// End-to-end runs of the first argument's faults and warnings: the detail line
// on standard error, and the console's own text on standard output, the exit
// status and the output file as they were without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/DviBuilder.hpp"
#include "support/Process.hpp"

namespace {
std::string FatalLine(const std::string& Message) {
  return "\nQUIRLEX: " + Message + " (fatal).\n";
}
} // namespace

TEST(Messages, TheFirstArgumentsFaultsSayWhatWhereAndWhy) {
  ScopedTempDir Dir;
  // The banner and the usage text as a run with too few arguments gives them.
  const RunResult UsageRun = RunProgram({"2:1"}, Dir.Path());
  ASSERT_EQ(2, UsageRun.ExitCode);
  ASSERT_EQ("quirlex: three arguments are needed, the first argument, the input and the output, "
            "not 1\n",
            UsageRun.Errors);
  const std::string Banner = UsageRun.Console.substr(0, UsageRun.Console.find("Usage:"));

  const struct {
    std::string Argument;
    std::string Message; // "" for the usage text
    std::string Errors;
  } Cases[] = {
      // LaTeX's front matter, numbered i to iii, then the text from 1 to 5.
      {"[14]", "! Invalid page count", "quirlex: page 14: the document has 8 pages\n"},
      {"[#3..#7]", "! Page 7.1 not found",
       "quirlex: page #7: no page is numbered 7 in run 1; the document has numbers 1-3 (run 1), "
       "1-5 (run 2)\n"},
      {"[#4]", "! Page 4.1 not found",
       "quirlex: page #4: no page is numbered 4 in run 1; the document has numbers 1-3 (run 1), "
       "1-5 (run 2); number 4 is #4.2\n"},
      {"[1..3", "! No ']' found",
       "quirlex: in the first argument, the text ends where ']' was expected:\n  [1..3\n       "
       "^\n"},
      {"40:0", "! modulo not in range [1..32]",
       "quirlex: in the first argument, the modulo 40 here is not from 1 to 32:\n  40:0\n  ^\n"},
      {"2:0(1in 2in)", "",
       "quirlex: in the first argument, ',' or '/' was expected here:\n  2:0(1in 2in)\n"
       "         ^\n"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Argument);
    const RunResult R =
        RunProgram({C.Argument, FixturePath("latexfront.dvi"), "out.dvi"}, Dir.Path());
    EXPECT_EQ(C.Message.empty() ? 2 : 1, R.ExitCode);
    // Standard output as it always was: the message, or the usage text alone.
    EXPECT_EQ(C.Message.empty() ? UsageRun.Console : Banner + FatalLine(C.Message), R.Console);
    EXPECT_EQ(C.Errors, R.Errors);
    // No output is left behind.
    EXPECT_FALSE(std::filesystem::exists(Dir.File("out.dvi")));
  }
}

TEST(Messages, WarningsGoToStandardErrorAloneAndChangeNothingElse) {
  ScopedTempDir Dir;
  const struct {
    std::string Warned;
    std::string Same; // the same layout, not warned of, or ""
    std::string Errors;
  } Cases[] = {
      {"2:0,1(210,0)", "2:0,1(210in,0)",
       "quirlex: warning: the offset 210 has no unit and is read as 210in, more than 50in, off "
       "any sheet: did you mean 210mm?\n"},
      // 6 pages in twos are 3 groups: the sheet of the middle one holds it twice.
      {"(1/2)[1..6]2:-1,0(-.6cm,-1.5cm)", "",
       "quirlex: warning: the layout takes pages from the mirror group, but the 6 pages selected "
       "make 3 groups of 2, not a whole number of pairs: it folds with 1 blank page added at the "
       "end of the selection (,* before its ']'); --booklet lays out a booklet with its blanks "
       "itself\n"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Warned);
    const RunResult Warned =
        RunProgram({C.Warned, FixturePath("latexfront.dvi"), "warned.dvi"}, Dir.Path());
    EXPECT_EQ(0, Warned.ExitCode);
    EXPECT_EQ(C.Errors, Warned.Errors);
    // With --quiet the warning is the run's one line.
    const RunResult Quiet =
        RunProgram({"--quiet", C.Warned, FixturePath("latexfront.dvi"), "quiet.dvi"}, Dir.Path());
    EXPECT_EQ(0, Quiet.ExitCode);
    EXPECT_EQ("", Quiet.Console);
    EXPECT_EQ(C.Errors, Quiet.Errors);
    if (C.Same.empty())
      continue;
    const RunResult Same =
        RunProgram({C.Same, FixturePath("latexfront.dvi"), "same.dvi"}, Dir.Path());
    EXPECT_EQ(0, Same.ExitCode);
    EXPECT_EQ("", Same.Errors);
    EXPECT_EQ(Same.Console, Warned.Console);
    EXPECT_EQ(ReadFileBytes(Dir.File("same.dvi")), ReadFileBytes(Dir.File("warned.dvi")));
  }
}

TEST(Messages, NoWarningOnTheUsageTextsExamples) {
  ScopedTempDir Dir;
  // The LaTeX document's 8 pages fill the booklets' sheets.
  for (const std::string Example : {"2:1", "2:0", "2:-0", "2:0,1(5.5in,0in)",
                                    "(1/2)2:-1,0(-.6cm,-1.5cm)", "(1/2)2:1,-0(13.5cm,-1.5cm)"}) {
    SCOPED_TRACE(Example);
    const RunResult R = RunProgram({Example, FixturePath("latexfront.dvi"), "out.dvi"}, Dir.Path());
    EXPECT_EQ(0, R.ExitCode);
    EXPECT_EQ("", R.Errors);
  }
}
