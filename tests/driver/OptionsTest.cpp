// The command line in GNU style: the forms of the options, where they end,
// what cannot be read, and the options' values checked against one another.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/Console.hpp"
#include "driver/Options.hpp"
#include "support/Harness.hpp"

namespace {
// The words passed in these tests are string literals, which live as long as the program, so text
// in the result that refers to them stays valid after the vector is gone.
CommandLine Split(const std::vector<const char*>& Args) { return SplitCommandLine(Args); }

// The options as "name=value" words, then "|" and the arguments.
std::string Words(const CommandLine& Line) {
  std::string Text;
  // Each option ends in a space, so the bar stands first when no option was given, as in "| 2:1 in
  // out". An option without a value keeps its "=", as in "booklet= |".
  for (const auto& [Name, Value] : Line.Given)
    Text += std::string(Name) + "=" + Value + " ";
  Text += "|";
  for (const std::string_view Arg : Line.Arguments)
    Text += " " + std::string(Arg);
  return Text;
}
} // namespace

// Each case is flattened by Words into one string, so names, values, their order and the split
// between options and arguments are compared at once. Abbreviations show up as full names:
// "--sig=8" gives "signature=8".
TEST(SplitCommandLine, LongShortTogetherAndTheirEnd) {
  const struct {
    std::vector<const char*> Args;
    std::string Words;
    // False also for a lone "--", which ends the options without being one.
    bool OptionsGiven;
  } Cases[] = {
      {{"2:1", "in", "out"}, "| 2:1 in out", false},
      {{"--", "2:1", "in", "out"}, "| 2:1 in out", false},
      {{"--nup=4", "in", "out"}, "nup=4 | in out", true},
      {{"--nup", "4", "in", "out"}, "nup=4 | in out", true},
      {{"-n4", "in", "out"}, "nup=4 | in out", true},
      {{"-n", "2x3", "in", "out"}, "nup=2x3 | in out", true},
      {{"-rb", "in", "out"}, "right-to-left= booklet= | in out", true},
      {{"-rn", "4", "in"}, "right-to-left= nup=4 | in", true},
      {{"--booklet", "[1..8]", "in", "out"}, "booklet= | [1..8] in out", true},
      {{"--booklet=front", "in", "out"}, "booklet=front | in out", true},
      {{"--book", "--sig=8", "--pap", "a5", "in", "out"},
       "booklet= signature=8 paper=a5 | in out",
       true},
      {{"--page-size", "a4", "--paper", "letter:landscape", "in", "out"},
       "page-size=a4 paper=letter:landscape | in out",
       true},
      {{"--scale=70.7%", "--", "-odd", "in", "out"}, "scale=70.7% | -odd in out", true},
      // Options come before the arguments; "-" is an argument.
      {{"--nup", "2", "in", "--booklet", "out"}, "nup=2 | in --booklet out", true},
      {{"--nup", "2", "in", "-x.dvi"}, "nup=2 | in -x.dvi", true},
      {{"--nup", "2", "-", "out"}, "nup=2 | - out", true},
      // A value may begin with "-".
      {{"--paper", "-a4", "in", "out"}, "paper=-a4 | in out", true},
  };
  for (const auto& C : Cases) {
    const CommandLine Line = Split(C.Args);
    EXPECT_EQ(C.Words, Words(Line)) << C.Words;
    EXPECT_EQ(C.OptionsGiven, Line.OptionsGiven) << C.Words;
    // Words after the first argument are not faults either: "-x.dvi" names no option and is still
    // an ordinary argument.
    EXPECT_EQ("", Line.Malformed) << C.Words;
  }
  // Noted only where it names an option, for the message.
  EXPECT_EQ("--booklet", Split({"--nup", "2", "in", "--booklet", "out"}).LateOption);
  EXPECT_EQ("-r", Split({"--nup", "2", "in", "out", "-r"}).LateOption);
  EXPECT_EQ("", Split({"--nup", "2", "in", "-x.dvi"}).LateOption);
  // No argument stands before "--frob", so it is not a late option; such a word is reported
  // through Malformed instead.
  EXPECT_EQ("", Split({"--nup", "2", "--frob", "in"}).LateOption);
  // Without an option before the arguments, none of them is one: the run is
  // the three-argument run.
  EXPECT_FALSE(Split({"2:0", "in", "--booklet"}).OptionsGiven);
  const CommandLine Help = Split({"--nup=2", "--help", "x"});
  EXPECT_TRUE(Help.Help);
  EXPECT_FALSE(Help.Version);
  // An abbreviation works for the options that take no value too, as long as only one name begins
  // with it.
  EXPECT_TRUE(Split({"--vers"}).Version);
}

// The message quotes the option as typed, not its full name, and leaves out a value joined by "=":
// "--s=1" is reported as "--s". In a cluster only the faulty letter is named, with a dash of its
// own, so "-rx" gives "-x".
TEST(SplitCommandLine, WhatCannotBeRead) {
  const std::pair<std::vector<const char*>, std::string> Cases[] = {
      {{"--frob", "in", "out"}, "unknown option \"--frob\""},
      {{"-x", "in", "out"}, "unknown option \"-x\""},
      {{"-rx", "in", "out"}, "unknown option \"-x\""},
      {{"--s=1", "in", "out"}, "option \"--s\" is ambiguous: --signature, --scale"},
      {{"--pa", "a4", "in", "out"}, "option \"--pa\" is ambiguous: --paper, --page-size"},
      {{"--help=yes"}, "option \"--help\" takes no value"},
      {{"--right-to-left=1", "in", "out"}, "option \"--right-to-left\" takes no value"},
      {{"--nup"}, "option \"--nup\" needs a value"},
      {{"-n"}, "option \"-n\" needs a value"},
      {{"--=4", "in", "out"}, "unknown option \"--\""},
      // The first fault is the one said.
      {{"--frob", "-x", "in", "out"}, "unknown option \"--frob\""},
  };
  for (const auto& [Args, Malformed] : Cases) {
    const CommandLine Line = Split(Args);
    EXPECT_EQ(Malformed, Line.Malformed);
    // A command line that cannot be read still counts as one with options, so it is not taken for
    // the three-argument run.
    EXPECT_TRUE(Line.OptionsGiven);
  }
}

TEST(ReadOptions, ValuesAndTheOptionsThatCannotGoTogether) {
  // Gives the fatal message, "usage" where the usage text is the answer, or "" on success. The two
  // results are copied only after ReadOptions returns, so a refused command line leaves the
  // caller's objects as they were.
  const auto Read = [](const std::vector<const char*>& Args, LayoutOptions* Options = nullptr,
                       SheetPaper* Paper = nullptr) {
    std::ostringstream Text;
    Console Con(Text);
    SheetPaper Sheet;
    return FatalText([&] {
      const LayoutOptions O = ReadOptions(SplitCommandLine(Args), "a5", "/nonexistent", Sheet, Con);
      if (Options != nullptr)
        *Options = O;
      if (Paper != nullptr)
        *Paper = Sheet;
    });
  };
  // A value that cannot be parsed ends in "usage", while one that parses but is out of range or
  // clashes with another option has its own message: "--signature=eight" against "--signature=6".
  // The limits are tried from both sides: 3504 is a multiple of 4 but above 3500, and 8x5 makes 40
  // cells, above 32.
  const std::pair<std::vector<const char*>, std::string> Refused[] = {
      {{"--frob"}, "usage"},
      {{"--booklet", "[1..6]", "--paper", "a5"}, "usage"},
      {{"--booklet", "in", "out", "-r"}, "usage"},
      {{"--booklet=side"}, "usage"},
      {{"--signature=eight", "--booklet"}, "usage"},
      {{"--nup=two"}, "usage"},
      {{"--nup=2x"}, "usage"},
      {{"--nup=x2"}, "usage"},
      {{"--scale=big"}, "usage"},
      {{"--paper=a4:upright"}, "usage"},
      {{"--booklet", "--signature=6"},
       "! --signature 6: a signature is a multiple of 4 pages, from 4 to 3500"},
      {{"--booklet", "--signature=0"},
       "! --signature 0: a signature is a multiple of 4 pages, from 4 to 3500"},
      {{"--booklet", "--signature=3504"},
       "! --signature 3504: a signature is a multiple of 4 pages, from 4 to 3500"},
      {{"--nup=1"}, "! --nup 1: from 2 to 32 pages on a sheet"},
      {{"--nup=33"}, "! --nup 33: from 2 to 32 pages on a sheet"},
      {{"--nup=8x5"}, "! --nup 8x5: a grid of 40 cells; it holds 1 to 32"},
      {{"--nup=0x4"}, "! --nup 0x4: a grid of 0 cells; it holds 1 to 32"},
      {{"--scale=0%"}, "! --scale 0%: the factor must be above 0"},
      {{"--paper=a11"},
       "! unknown paper \"a11\" for --paper; known: a0, a1, a2, a3, a4, a5, a6, b4, b5, b6, "
       "jisb4, jisb5, jisb6, letter, legal, tabloid, ledger, executive, halfletter, statement, or "
       "W,H"},
      {{"--page-size=0pt,1pt"},
       "! --page-size 0pt,1pt: a size must be above 0 and at most 2147483647sp (32767pt)"},
      {{"--booklet", "--nup=2"},
       "! --booklet and --nup cannot go together: a booklet has two pages a side"},
      {{"--signature=8"},
       "! --signature needs --booklet: it cuts a booklet into booklets of its size"},
      {{"--right-to-left", "--scale=0.5"},
       "! --right-to-left needs --booklet or --nup: a first argument places its pages itself"},
  };
  for (const auto& [Args, Fatal] : Refused)
    EXPECT_EQ(Fatal, Read(Args)) << Args[0];

  LayoutOptions O;
  SheetPaper Paper;
  // An assertion, because after a refusal O and Paper would hold nothing worth checking.
  ASSERT_EQ(
      "", Read({"--booklet=back", "--signature=16", "-r", "--page-size=a5:landscape"}, &O, &Paper));
  EXPECT_EQ(LayoutKind::Booklet, O.Kind);
  EXPECT_EQ(BookletSides::Backs, O.Sides);
  EXPECT_EQ(16, O.Signature);
  EXPECT_TRUE(O.RightToLeft);
  ASSERT_TRUE(O.PageSize);
  EXPECT_GT(O.PageSize->Width, O.PageSize->Height);
  // "--page-size" describes the input's pages and leaves the sheet alone, so without "--paper" the
  // "a5" handed in by Read decides.
  EXPECT_EQ("A5", Paper.Size.Name); // from the variable
  // The grid's "x" may be a capital, and the factor needs no digit before its point.
  ASSERT_EQ("", Read({"--nup=3X2", "--paper=letter:portrait", "--scale=.5"}, &O, &Paper));
  EXPECT_EQ(LayoutKind::Nup, O.Kind);
  EXPECT_EQ(3, O.Columns);
  EXPECT_EQ(2, O.Rows);
  // The factor is held as a whole number of millionths: .5 times 1,000,000.
  EXPECT_EQ(500'000, O.ScaleMillionths);
  EXPECT_EQ("letter", Paper.Size.Name);
  EXPECT_EQ(PaperTurn::Portrait, Paper.Turn);
  // The last of an option given twice holds.
  ASSERT_EQ("", Read({"--nup=2x2", "--nup=6"}, &O));
  EXPECT_EQ(6, O.Cells);
  // A plain count replaces the earlier grid entirely: 6 goes to Cells, and the 2 columns of "2x2"
  // do not linger.
  EXPECT_EQ(0, O.Columns);
}
