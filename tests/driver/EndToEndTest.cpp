// End-to-end runs of the built program in a temporary directory: console text,
// exit code and output bytes.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "driverstate/SpecialKinds.hpp"
#include "support/DviBuilder.hpp"
#include "support/DviCheck.hpp"
#include "support/DviListing.hpp"
#include "support/Process.hpp"

namespace {
// The listings below spell out byte offsets that follow the preamble comment
// "Quirlex <version> output"; they hold for a version of four characters.
static_assert(sizeof(QUIRLEX_VERSION) - 1 == 4,
              "a version of another length moves the offsets in these listings");

std::string Rule() {
  std::string Line;
  for (int k = 0; k < 79; ++k)
    Line += "\u2500";
  return Line + "\n";
}
const std::string Banner =
    Rule() + "This is Quirlex " QUIRLEX_VERSION " \u2219 Fast! Quirlex conversion program\n"
             "Rearranges the pages of a DVI file: selection, reversal, n-up and "
             "booklets.\n";
const std::string Usage = "Usage: Quirlex (num/den)[select]modulo:pagespecs Input Output\n"
                          "       select even                  2:1\n"
                          "       or odd                       2:0\n"
                          "       odd in reverse order         2:-0\n"
                          "       print both on same page      2:0,1(5.5in,0in)\n"
                          "       book                    (1/2)2:-1,0(-.6cm,-1.5cm)\n"
                          "                               (1/2)2:1,-0(13.5cm,-1.5cm)\n"
                          "       [select] is optional:\n"
                          "       for example use [#101..#102,#104..#103,!-1..!-2,50__-10]\n"
                          "       to select page no. 101,102,104,103,last,last-1 @50-@last-10\n"
                          "       (num/den) is optional.\n" +
                          Rule();

// The usage text with the options, as --help prints it.
const std::string OptionUsage =
    Usage.substr(0, Usage.size() - Rule().size()) +
    "   or: Quirlex [options] [[select]] Input Output\n"
    "Options come before the arguments. With --booklet or --nup the first argument\n"
    "may be left out, or hold only a [select]; the output prints as it is, with no\n"
    "driver option: its magnification, offsets and paper say it all.\n"
    "  -b, --booklet[=front|back]  two pages a side in booklet order: each sheet's\n"
    "                        front, then its back, for printing on both sides\n"
    "                        turning on the short edge; =front or =back: one side\n"
    "      --signature=N     with --booklet: booklets of N pages (4, 8, ...) each,\n"
    "                        folded on their own and stacked\n"
    "  -n, --nup=N|CxR       N pages (2 to 32) on each sheet, or C columns by R\n"
    "                        rows, row by row from the top left\n"
    "  -r, --right-to-left   bound on the right: a booklet's pages change sides and\n"
    "                        rows fill from the right\n"
    "  -p, --paper=SIZE      the sheet: a4, a3, letter, ... or W,H (297mm,210mm),\n"
    "                        then :landscape or :portrait; default $PAPERSIZE, then\n"
    "                        /etc/papersize, else a4\n"
    "      --page-size=SIZE  the input's pages, when page 1 has no papersize=\n"
    "                        special (else the paper, portrait)\n"
    "  -s, --scale=F         the pages' factor, 0.707 or 70.7%, in place of the fit;\n"
    "                        also with a first argument of one's own\n"
    "  -q, --quiet           no banner, rule lines or listing; the messages alone,\n"
    "                        on standard error\n"
    "An Input of - reads standard input; an Output of - writes the DVI file to\n"
    "standard output, and the console's text goes to standard error.\n"
    "  -h, --help            this text      --version  the version and licence\n" +
    Rule();

std::string FatalLine(const std::string& Message) {
  return "\nQUIRLEX: " + Message + " (fatal).\n";
}

// Pages numbered 1..n, each writing its number in cmr10 after a few movements.
Bytes NumberedPages(int n, DviLayout* Layout = nullptr) {
  DviBuilder B;
  B.Font(0, "cmr10").Font(1, "cmbx10");
  for (int k = 1; k <= n; ++k)
    B.Page(k, Op(Dvi::push) + Op4(Dvi::down4, 1000 * k) +
                  Op(k % 2 ? Dvi::fnt_num_0 : Dvi::fnt_num_0 + 1) +
                  Op(static_cast<std::uint8_t>('0' + k % 10)) + Op(Dvi::pop));
  return B.Build(Layout);
}

// The directory's file names, for checking that a run created nothing.
std::vector<std::string> FilesIn(const std::string& Dir) {
  std::vector<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(Dir))
    Names.push_back(Entry.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

// An output name as a run finds it: a file with bytes of an earlier run, or no
// file at all. A run that stops must leave it so, and the directory holding
// nothing else.
const Bytes EarlierOutput(45324, 'k');
void PrepareOutput(const ScopedTempDir& Dir, bool Existing) {
  if (Existing)
    WriteFileBytes(Dir.File("out.dvi"), EarlierOutput);
  else
    std::filesystem::remove(Dir.File("out.dvi"));
}
void ExpectOutputAsItWas(const ScopedTempDir& Dir, bool Existing,
                         std::vector<std::string> OtherFiles) {
  if (Existing) {
    EXPECT_EQ(EarlierOutput, ReadFileBytes(Dir.File("out.dvi")));
    OtherFiles.push_back("out.dvi");
  }
  std::sort(OtherFiles.begin(), OtherFiles.end());
  EXPECT_EQ(OtherFiles, FilesIn(Dir.Path()));
}

void ExpectDvitypeAccepts(const std::string& Path) {
  const DvitypeResult Result = RunDvitype(Path);
  if (!Result.Available)
    return; // the build found no dvitype; the own checker still ran
  EXPECT_EQ(0, Result.ExitCode) << Result.Output;
}
} // namespace

TEST(EndToEnd, WrongArgumentCountShowsUsageAndCreatesNothing) {
  const std::vector<std::vector<std::string>> Cases = {
      {}, {"2:0", "paper"}, {"2:0", "paper", "twoup", "extra"}};
  for (const auto& Args : Cases) {
    SCOPED_TRACE(Args.size());
    ScopedTempDir Dir;
    WriteFileBytes(Dir.File("paper.DVI"), NumberedPages(2));
    const RunResult R = RunProgram(Args, Dir.Path());
    EXPECT_EQ(2, R.ExitCode);
    EXPECT_EQ(Banner + Usage, R.Console);
    // No arguments ask for the usage text; a wrong number of them is told.
    EXPECT_EQ(Args.empty() ? ""
                           : "quirlex: three arguments are needed, the first argument, the "
                             "input and the output, not " +
                                 std::to_string(Args.size()) + "\n",
              R.Errors);
    EXPECT_EQ(std::vector<std::string>{"paper.DVI"}, FilesIn(Dir.Path()));
  }
}

TEST(EndToEnd, HelpAndVersionAnswerWithStatusZero) {
  ScopedTempDir Dir;
  const RunResult Version = RunProgram({"--version"}, Dir.Path());
  EXPECT_EQ(0, Version.ExitCode);
  EXPECT_EQ("Quirlex " QUIRLEX_VERSION "\n"
            "Copyright (c) 2026 the Quirlex authors; free software under the MIT licence.\n",
            Version.Console);
  EXPECT_EQ("", Version.Errors);
  // As GNU programs answer them: among other options and arguments too, but
  // not where another option cannot be read.
  for (const std::vector<std::string>& Args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"--help", "x"}, {"--nup=4", "--help", "in", "out"}}) {
    SCOPED_TRACE(Args[0] + " " + std::to_string(Args.size()));
    const RunResult R = RunProgram(Args, Dir.Path());
    EXPECT_EQ(0, R.ExitCode);
    EXPECT_EQ(Banner + OptionUsage, R.Console);
    EXPECT_EQ("", R.Errors);
  }
  EXPECT_EQ(Version.Console, RunProgram({"--version", "x"}, Dir.Path()).Console);
  const RunResult Both = RunProgram({"--frob", "--help"}, Dir.Path());
  EXPECT_EQ(2, Both.ExitCode);
  EXPECT_EQ(Banner + "QUIRLEX: unknown option \"--frob\".\n" + OptionUsage, Both.Console);
  EXPECT_TRUE(FilesIn(Dir.Path()).empty());
}

// A first argument of any length is read whole: leading zeros of the modulo
// put the page specifications and their offsets 2000 characters in.
TEST(EndToEnd, ALongFirstArgumentMeansWhatItSays) {
  ScopedTempDir Dir;
  WriteFileBytes(Dir.File("in.dvi"), NumberedPages(5));
  const std::string Meaning = "2:0,1(5.5in,0in)";
  const std::string Long = std::string(2000 - Meaning.size(), '0') + Meaning;
  ASSERT_EQ(2000u, Long.size());
  const RunResult Short = RunProgram({Meaning, "in.dvi", "short.dvi"}, Dir.Path());
  const RunResult R = RunProgram({Long, "in.dvi", "long.dvi"}, Dir.Path());
  EXPECT_EQ(0, R.ExitCode);
  EXPECT_EQ(Banner + "[ 1, 2][ 3, 4][ 5]\n" + Rule(), R.Console);
  EXPECT_EQ(Short.Console, R.Console);
  EXPECT_EQ(ReadFileBytes(Dir.File("short.dvi")), ReadFileBytes(Dir.File("long.dvi")));
}

TEST(EndToEnd, TypicalTwoUpRun) {
  ScopedTempDir Dir;
  WriteFileBytes(Dir.File("paper.DVI"), NumberedPages(3));
  const RunResult R = RunProgram({"2:0,1(5.5in,0in)", "paper", "twoup"}, Dir.Path());
  EXPECT_EQ(0, R.ExitCode);
  EXPECT_EQ(Banner + "[ 1, 2][ 3]\n" + Rule(), R.Console);
  EXPECT_EQ("quirlex: warning: the output is 'twoup.DVI', the name given with .DVI added; the "
            "drivers look for 'twoup.dvi': give the output name with its suffix\n",
            R.Errors);
  const Bytes Out = ReadFileBytes(Dir.File("twoup.DVI"));
  ExpectWellFormedDvi(Out);
  EXPECT_EQ("pre 2 25400000 473628672 1000 'Quirlex " QUIRLEX_VERSION " output'\n"
            "bop 1 2 0 0 0 0 0 0 0 0 p=-1\n"
            "push\n"
            "push\n"
            "down4 1000\n"
            "fnt_def1 0 cmr10\n"
            "fnt_num_0\n"
            "set_char_49\n"
            "pop\n"
            "pop\n"
            "push\n"
            "right4 26049573\n"
            "push\n"
            "down4 2000\n"
            "fnt_def1 1 cmbx10\n"
            "fnt_num_1\n"
            "set_char_50\n"
            "pop\n"
            "pop\n"
            "eop\n"
            "bop 3 0 0 0 0 0 0 0 0 0 p=34\n"
            "push\n"
            "push\n"
            "down4 3000\n"
            "fnt_num_0\n"
            "set_char_51\n"
            "pop\n"
            "pop\n"
            "eop\n"
            "post p=150 num=25400000 den=473628672 mag=1000 l=43725786 u=30785863 s=2 t=2\n"
            "fnt_def1 0 cmr10\n"
            "fnt_def1 1 cmbx10\n"
            "post_post q=207 i=2\n"
            "trailer 223x7\n",
            DviListing(Out));
  ExpectDvitypeAccepts(Dir.File("twoup.DVI"));
}

TEST(EndToEnd, InputNameRetriedWithExtensions) {
  struct Case {
    std::string Stored, Given;
  };
  const Case Cases[] = {
      {"doc", "doc"}, {"doc.DVI", "doc"}, {"doc.dvi", "doc"}, {"doc.tex.DVI", "doc.tex"}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Stored);
    ScopedTempDir Dir;
    WriteFileBytes(Dir.File(C.Stored), NumberedPages(1));
    const RunResult R = RunProgram({"", C.Given, "out.dvi"}, Dir.Path());
    EXPECT_EQ(0, R.ExitCode) << R.Console;
    ExpectWellFormedDvi(ReadFileBytes(Dir.File("out.dvi")));
  }
}

TEST(EndToEnd, MissingInputLeavesNoOutputFile) {
  ScopedTempDir Dir;
  std::filesystem::create_directory(Dir.File("folder"));
  for (const std::string Name : {"nothing", "folder"}) {
    SCOPED_TRACE(Name);
    const RunResult R = RunProgram({"", Name, "out"}, Dir.Path());
    EXPECT_EQ(1, R.ExitCode);
    EXPECT_EQ(Banner + FatalLine("! can't open input file"), R.Console);
    EXPECT_EQ(std::vector<std::string>{"folder"}, FilesIn(Dir.Path()));
  }
}

TEST(EndToEnd, OutputNamedLikeTheInputIsRefusedAndInputKept) {
  ScopedTempDir Dir;
  const Bytes Input = NumberedPages(2);
  WriteFileBytes(Dir.File("doc.dvi"), Input);
  std::filesystem::create_hard_link(Dir.File("doc.dvi"), Dir.File("hard.dvi"));
  std::vector<std::string> Outputs = {"doc.dvi", "./doc.dvi", "hard.dvi"};
  if (MakeSymlink("doc.dvi", Dir.File("link.dvi")))
    Outputs.push_back("link.dvi");
  // "doc" becomes "doc.DVI": a different file only where the case of letters
  // tells names apart. Last, since from then on the input "doc" is doc.DVI.
  const bool CaseSensitive = NamesAreCaseSensitive(Dir.Path());
  if (!CaseSensitive)
    Outputs.push_back("DOC.DVI");
  Outputs.push_back("doc");
  for (const std::string& Output : Outputs) {
    SCOPED_TRACE(Output);
    const RunResult R = RunProgram({"", "doc", Output}, Dir.Path());
    if (Output == "doc" && CaseSensitive) {
      EXPECT_EQ(0, R.ExitCode);
      ExpectWellFormedDvi(ReadFileBytes(Dir.File("doc.DVI")));
      continue;
    }
    EXPECT_EQ(1, R.ExitCode);
    EXPECT_EQ(Banner + FatalLine("! output file is the input file"), R.Console);
    EXPECT_EQ(Input, ReadFileBytes(Dir.File("doc.dvi")));
  }
}

TEST(EndToEnd, RefusedSpecificationLeavesTheOutputNameAsItWas) {
  struct Case {
    std::string Spec;
    int ExitCode;
    std::string Tail;
  };
  const Case Cases[] = {
      {"33:0", 1, FatalLine("! modulo not in range [1..32]")},
      {"2:0 ", 1, FatalLine("! too many sheet specifications")}, // a trailing blank
      {"2:0(1in 2in)", 2, Usage},
      {"[#9]", 1, FatalLine("! Page 9.1 not found")},
      {"(2/0)", 1, FatalLine("! illegal fracture specification")},
  };
  for (const Case& C : Cases) {
    for (const bool Existing : {true, false}) {
      SCOPED_TRACE(C.Spec + (Existing ? " over an existing file" : ""));
      ScopedTempDir Dir;
      WriteFileBytes(Dir.File("in.dvi"), NumberedPages(4));
      PrepareOutput(Dir, Existing);
      const RunResult R = RunProgram({C.Spec, "in.dvi", "out.dvi"}, Dir.Path());
      EXPECT_EQ(C.ExitCode, R.ExitCode);
      EXPECT_EQ(Banner + C.Tail, R.Console);
      ExpectOutputAsItWas(Dir, Existing, {"in.dvi"});
    }
  }
}

// A fatal stop leaves the output name as it was, over an existing file and
// for a new name alike:
// - a damaged input: three pages of about 9000 bytes, the third ending in a
//   byte that cannot stand in a page; the copy of the first two fills one
//   16384-byte unit, which is written before the message and then removed
//   with the unfinished file;
// - a job refused for the state it would carry between pages, before its
//   first sheet: page 1 pushes 100 colours of 240 bytes, page 51 drops them,
//   and the booklet would write them again before some 50 pages.
TEST(EndToEnd, AFatalStopLeavesTheOutputNameAsItWas) {
  const Bytes Filler = Op(Dvi::fnt_num_0) + Bytes(9000, 'a');
  DviBuilder Bad;
  Bad.Font(0, "cmr10").Page(1, Filler).Page(2, Filler).Page(3, Filler + Op(250));
  DviBuilder Deep;
  for (int k = 1; k <= 101; ++k) {
    Bytes Body;
    if (k == 1)
      for (int e = 0; e < 100; ++e)
        Body = Body + Xxx("color push " + std::string(229, 'a') + std::to_string(1000 + e));
    if (k == 51)
      Body = Xxx("color gray 0");
    Deep.Page(k, Body);
  }
  const struct {
    Bytes Input;
    std::string Layout;
    std::string Console;
  } Cases[] = {
      {Bad.Build(), "",
       Banner + "[ 1][ 2][ 3" + FatalLine("! lost sync dvi in file lost dvi sync file in")},
      {Deep.Build(), "(1/2)2:-1,0(5.5in,0in)",
       Banner + FatalLine("! too much state to carry between pages")},
  };
  for (const auto& C : Cases)
    for (const bool Existing : {true, false}) {
      SCOPED_TRACE(C.Layout + (Existing ? ", over an existing file" : ", a new name"));
      ScopedTempDir Dir;
      WriteFileBytes(Dir.File("in.dvi"), C.Input);
      PrepareOutput(Dir, Existing);
      const RunResult R = RunProgram({C.Layout, "in.dvi", "out.dvi"}, Dir.Path());
      EXPECT_EQ(1, R.ExitCode);
      EXPECT_EQ(C.Console, R.Console);
      ExpectOutputAsItWas(Dir, Existing, {"in.dvi"});
    }
}

// A finished output takes the place of the file of its name: the file a
// symbolic link leads to, the link kept; with the permissions the file had.
TEST(EndToEnd, AFinishedOutputReplacesTheFileOfItsName) {
  ScopedTempDir Dir;
  WriteFileBytes(Dir.File("in.dvi"), NumberedPages(4));
  ASSERT_EQ(0, RunProgram({"2:1", "in.dvi", "expected.dvi"}, Dir.Path()).ExitCode);
  const Bytes Expected = ReadFileBytes(Dir.File("expected.dvi"));
  PrepareOutput(Dir, true);
#ifndef _WIN32
  namespace fs = std::filesystem;
  const fs::perms Kept = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(Dir.File("out.dvi"), Kept);
#endif
  RunResult R = RunProgram({"2:1", "in.dvi", "out.dvi"}, Dir.Path());
  EXPECT_EQ(0, R.ExitCode) << R.Console;
  EXPECT_EQ(Expected, ReadFileBytes(Dir.File("out.dvi")));
#ifndef _WIN32
  EXPECT_EQ(Kept, fs::status(Dir.File("out.dvi")).permissions());
#endif
  std::filesystem::create_directory(Dir.File("sub"));
  WriteFileBytes(Dir.File("sub/real.dvi"), EarlierOutput);
  // Nothing else is left in the directory, nor beside a link's target.
  std::vector<std::string> Files = {"expected.dvi", "in.dvi", "out.dvi", "sub"};
  if (MakeSymlink("sub/real.dvi", Dir.File("link.dvi"))) {
    R = RunProgram({"2:1", "in.dvi", "link.dvi"}, Dir.Path());
    EXPECT_EQ(0, R.ExitCode) << R.Console;
    EXPECT_TRUE(std::filesystem::is_symlink(Dir.File("link.dvi")));
    EXPECT_EQ(Expected, ReadFileBytes(Dir.File("sub/real.dvi")));
    EXPECT_EQ(std::vector<std::string>{"real.dvi"}, FilesIn(Dir.File("sub")));
    Files.insert(Files.begin() + 2, "link.dvi");
  }
  EXPECT_EQ(Files, FilesIn(Dir.Path()));
}

TEST(EndToEnd, AFailedWriteStopsTheListingWhereTheUnitFilled) {
  // Every write to /dev/full fails. The first 16384 bytes are complete during
  // the copy of page 2, so the listing ends there, though the output is written
  // in larger pieces and later.
  const Bytes Filler = Op(Dvi::fnt_num_0) + Bytes(9000, 'a');
  DviBuilder Builder;
  Builder.Font(0, "cmr10");
  for (int Page = 1; Page <= 30; ++Page)
    Builder.Page(Page, Filler);
  ScopedTempDir Dir;
  WriteFileBytes(Dir.File("in.dvi"), Builder.Build());
  const RunResult R = RunProgram({"", "in.dvi", "/dev/./full"}, Dir.Path());
  EXPECT_EQ(1, R.ExitCode);
  EXPECT_EQ(Banner + "[ 1][ 2" + FatalLine("! error writing output file"), R.Console);
}

TEST(EndToEnd, MissingPagesWarnAndBecomeBlanks) {
  DviLayout L;
  Bytes Input = NumberedPages(3, &L);
  // The second page's back pointer ends the chain: the first page is not found.
  for (std::size_t k = 0; k < 4; ++k)
    Input[L.BopPos[1] + 41 + k] = 0xFF;
  ScopedTempDir Dir;
  WriteFileBytes(Dir.File("in.dvi"), Input);
  const RunResult R = RunProgram({"2:0,1(1in,0in)", "in.dvi", "out.dvi"}, Dir.Path());
  EXPECT_EQ(0, R.ExitCode);
  EXPECT_EQ(Banner + "\nQUIRLEX: some pages are missing (warning).\n[, 2][ 3]\n" + Rule(),
            R.Console);
  const Bytes Out = ReadFileBytes(Dir.File("out.dvi"));
  ExpectWellFormedDvi(Out);
  const std::vector<DviPage> Pages = DviPages(Out);
  ASSERT_EQ(2u, Pages.size());
  EXPECT_EQ(0, Pages[0].Counts[0]);
  EXPECT_EQ(2, Pages[0].Counts[1]);
}

TEST(EndToEnd, ListingWrapsAfterColumn72) {
  ScopedTempDir Dir;
  DviBuilder Twenty;
  for (std::int32_t k = 1; k <= 20; ++k)
    Twenty.Page(k);
  WriteFileBytes(Dir.File("in.dvi"), Twenty.Build());
  const RunResult R = RunProgram({"", "in.dvi", "out.dvi"}, Dir.Path());
  EXPECT_EQ(0, R.ExitCode);
  // Each entry is four columns wide: the 18th brings the column to 72.
  EXPECT_EQ(Banner +
                "[ 1][ 2][ 3][ 4][ 5][ 6][ 7][ 8][ 9][10][11][12][13][14][15][16][17][18]\n"
                "[19][20]\n" +
                Rule(),
            R.Console);
  ExpectWellFormedDvi(ReadFileBytes(Dir.File("out.dvi")));
}

// A placed page: its offsets (right4, down4), then exactly the input page's body.
bool EndsWithPage(const Bytes& Placed, const Bytes& Body) {
  if (Placed.size() < Body.size())
    return false;
  const std::size_t Prefix = Placed.size() - Body.size();
  if (Prefix != 0 && Prefix != 5 && Prefix != 10)
    return false;
  return std::equal(Body.begin(), Body.end(), Placed.begin() + static_cast<std::ptrdiff_t>(Prefix));
}

// A normalized body without the specials that may be definitions (header=,
// !, document-wide specials of page 1) and the document's own specials: a
// page placed after another that follows it in the input leaves out the
// definitions that the output holds already, and one placed before pages
// that precede it gets theirs first; the document's own specials are written
// once, after the last page, when pages go out of file order; and a sheet of
// several pages keeps the user's size, without the specials of the paper.
Bytes WithoutDefinitions(const Bytes& Body, DviDialect Dialect) {
  Bytes Out;
  DviCommand C;
  for (std::size_t Pos = 0; Pos < Body.size(); Pos += C.Length) {
    if (!DecodeCommand(Body, Pos, C, Dialect).empty()) {
      Out.insert(Out.end(), Body.begin() + static_cast<std::ptrdiff_t>(Pos), Body.end());
      break;
    }
    if (C.Op >= Dvi::xxx1 && C.Op <= Dvi::xxx1 + 3) {
      const std::size_t m = C.Op - Dvi::xxx1 + 1u;
      const std::string Text(Body.begin() + static_cast<std::ptrdiff_t>(Pos + 1 + m),
                             Body.begin() + static_cast<std::ptrdiff_t>(Pos + C.Length));
      const std::string_view View = Text;
      const std::size_t Tail = std::min<std::size_t>(View.size(), SpecialTailLength);
      const SpecialKind Kind =
          ClassifySpecial(View.substr(0, SpecialHeadLength), View.substr(View.size() - Tail));
      if (IsDefinition(Kind, 0) || Kind == SpecialKind::Document || ChangesSheetSize(Kind, 1))
        continue;
    }
    Out.insert(Out.end(), Body.begin() + static_cast<std::ptrdiff_t>(Pos),
               Body.begin() + static_cast<std::ptrdiff_t>(Pos + C.Length));
  }
  return Out;
}

// Real documents made with TeX, pTeX, upTeX, XeTeX and LuaTeX: every layout of
// the usage text gives a file that the checkers accept (dvitype reads TeX's
// kind alone), and every placed page's body equals the body of an
// input page with that page number once font selections are shortened and
// in-page font definitions and the specials that may be definitions dropped
// (which the writer moves to the pages that need them).
TEST(EndToEnd, RealDocumentsInEveryUsageLayout) {
  const std::vector<std::string> Documents = {
      "fonts.dvi", "roman.dvi",  "repeat.dvi", "mag1200.dvi",  "mag2000.dvi",
      "long.dvi",  "single.dvi", "ptate.dvi",  "ptatebox.dvi", "plaintate.dvi",
      "utate.dvi", "xfonts.xdv", "xcjk.xdv",   "lmany.dvi"};
  const std::vector<std::string> Layouts = {"",
                                            "2:1",
                                            "2:0",
                                            "2:-0",
                                            "2:0,1(5.5in,0in)",
                                            "(1/2)2:-1,0(-.6cm,-1.5cm)",
                                            "(1/2)2:1,-0(13.5cm,-1.5cm)",
                                            "[-1__1]"};
  for (const std::string& Document : Documents) {
    const Bytes Input = ReadFileBytes(FixturePath(Document));
    const DviDialect Dialect = DialectOf(Input);
    std::multimap<std::int32_t, Bytes> InputBodies;
    for (const DviPage& Page : DviPages(Input))
      InputBodies.emplace(Page.Counts[0],
                          WithoutDefinitions(NormalizedBody(Page.Body, Dialect), Dialect));
    for (const std::string& Layout : Layouts) {
      SCOPED_TRACE(Document + " " + Layout);
      ScopedTempDir Dir;
      const RunResult R = RunProgram({Layout, FixturePath(Document), "out.dvi"}, Dir.Path());
      ASSERT_EQ(0, R.ExitCode) << R.Console;
      // The listing's last line is ended once more, so a wrapped last line leaves an empty one.
      EXPECT_TRUE(R.Console.ends_with("]\n" + Rule()) || R.Console.ends_with("]\n\n" + Rule()))
          << R.Console;
      const Bytes Out = ReadFileBytes(Dir.File("out.dvi"));
      ExpectWellFormedDvi(Out);
      EXPECT_EQ(Dialect, DialectOf(Out));
      if (Dialect == DviDialect::Standard)
        ExpectDvitypeAccepts(Dir.File("out.dvi"));
      std::size_t PlacedCount = 0;
      for (const DviPage& Sheet : DviPages(Out)) {
        const std::vector<Bytes> Placed = PlacedPages(Sheet.Body, Dialect);
        PlacedCount += Placed.size();
        // With at most two slots, the pages lie in slot order behind counts c0 and c1.
        std::size_t k = 0;
        for (std::size_t j = 0; j < 2 && k < Placed.size(); ++j) {
          const auto [First, Last] = InputBodies.equal_range(Sheet.Counts[j]);
          bool Found = false;
          for (auto It = First; It != Last && !Found; ++It)
            Found = EndsWithPage(WithoutDefinitions(Placed[k], Dialect), It->second);
          if (Found)
            ++k;
        }
        EXPECT_EQ(Placed.size(), k)
            << "sheet " << Sheet.Counts[0] << " holds a page not copied whole";
      }
      // Every page, the even ones, the odd ones: the booklets place half of the groups.
      const std::size_t n = InputBodies.size();
      if (Layout.empty() || Layout == "2:0,1(5.5in,0in)" || Layout == "[-1__1]") {
        EXPECT_EQ(n, PlacedCount);
      } else if (Layout == "2:1") {
        EXPECT_EQ(n / 2, PlacedCount);
      } else if (Layout == "2:0" || Layout == "2:-0") {
        EXPECT_EQ((n + 1) / 2, PlacedCount);
      }
    }
  }
}

TEST(EndToEnd, IdentityRunKeepsEveryPageInOrder) {
  for (const std::string Document : {"fonts.dvi", "long.dvi", "repeat.dvi"}) {
    SCOPED_TRACE(Document);
    const Bytes Input = ReadFileBytes(FixturePath(Document));
    ScopedTempDir Dir;
    ASSERT_EQ(0, RunProgram({"", FixturePath(Document), "out.dvi"}, Dir.Path()).ExitCode);
    const std::vector<DviPage> In = DviPages(Input);
    const Bytes Output = ReadFileBytes(Dir.File("out.dvi"));
    ExpectWellFormedDvi(Output);
    const std::vector<DviPage> Out = DviPages(Output);
    ASSERT_EQ(In.size(), Out.size());
    for (std::size_t k = 0; k < In.size(); ++k) {
      EXPECT_EQ(In[k].Counts[0], Out[k].Counts[0]);
      // push, body, pop
      Bytes Expected = Op(Dvi::push);
      const Bytes Body = NormalizedBody(In[k].Body);
      Expected.insert(Expected.end(), Body.begin(), Body.end());
      Expected.push_back(Dvi::pop);
      const Bytes& Sheet = Out[k].Body;
      // Font definitions may stand before the first use of each font: drop
      // them from the sheet the same way before comparing.
      EXPECT_EQ(Expected, NormalizedBody(Sheet)) << "page " << k;
    }
  }
}

namespace {
// The program run through the shell with Redirections applied to it, so that
// it starts with descriptors closed or on a device: "<&- >&-", ">/dev/full".
RunResult RunRedirected(const std::string& Redirections, const std::vector<std::string>& Args,
                        const std::string& WorkDir) {
  const std::vector<std::string> Command = ProgramCommand();
  std::vector<std::string> ShellArgs = {"-c", "exec \"$0\" \"$@\" " + Redirections};
  ShellArgs.insert(ShellArgs.end(), Command.begin(), Command.end());
  ShellArgs.insert(ShellArgs.end(), Args.begin(), Args.end());
  return RunExecutable("/bin/sh", "sh", ShellArgs, WorkDir);
}
} // namespace

TEST(EndToEnd, ClosedStandardStreamsAreNotTakenByTheFiles) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX descriptors and shell redirections";
#endif
  // An emulator opens files of its own in the free descriptors before the program starts.
  if (ProgramRunsEmulated())
    GTEST_SKIP() << "the emulator takes the closed descriptors";
  ScopedTempDir Dir;
  WriteFileBytes(Dir.File("in.dvi"), NumberedPages(5));
  ASSERT_EQ(0, RunProgram({"2:0,1(5.5in,0in)", "in.dvi", "expected.dvi"}, Dir.Path()).ExitCode);
  const Bytes Expected = ReadFileBytes(Dir.File("expected.dvi"));
  struct Case {
    std::string Redirections;
    bool ConsoleSeen;
  };
  const Case Cases[] = {
      {"<&- >&-", false}, {"<&- >&- 2>&-", false}, {">&-", false}, {"<&-", true}, {"2>&-", true}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Redirections);
    std::filesystem::remove(Dir.File("out.dvi"));
    const RunResult R =
        RunRedirected(C.Redirections, {"2:0,1(5.5in,0in)", "in.dvi", "out.dvi"}, Dir.Path());
    EXPECT_EQ(0, R.ExitCode) << R.Errors;
    EXPECT_EQ(C.ConsoleSeen ? Banner + "[ 1, 2][ 3, 4][ 5]\n" + Rule() : "", R.Console);
    EXPECT_EQ("", R.Errors);
    // Not a byte of console text in the output.
    EXPECT_EQ(Expected, ReadFileBytes(Dir.File("out.dvi")));
    ExpectDvitypeAccepts(Dir.File("out.dvi"));
  }
}

TEST(EndToEnd, LostConsoleTextFailsTheRun) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX shell redirections and /dev/full";
#endif
  ScopedTempDir Dir;
  WriteFileBytes(Dir.File("in.dvi"), NumberedPages(3));
  ASSERT_EQ(0, RunProgram({"", "in.dvi", "expected.dvi"}, Dir.Path()).ExitCode);
  const std::string Lost = "QUIRLEX: ! can't write to standard output (fatal).\n";
  struct Case {
    std::vector<std::string> Args;
    bool OutputComplete;
    std::string Detail; // the fatal message's line on standard error, which is not lost
  };
  const Case Cases[] = {
      {{"", "in.dvi", "out.dvi"}, true, ""}, // the listing is lost; the output stays
      {{"", "none.dvi", "out.dvi"},
       false,
       "quirlex: cannot open 'none.dvi' (nor 'none.dvi.DVI', 'none.dvi.dvi'): No such file or "
       "directory\n"}, // the fatal message is lost
      {{"2:0(1in 2in)", "in.dvi", "out.dvi"},
       false,
       "quirlex: in the first argument, ',' or '/' was expected here:\n  2:0(1in 2in)\n"
       "         ^\n"}, // the usage text is lost
      {{}, false, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Args.size() > 1 ? C.Args[0] + " " + C.Args[1] : "no arguments");
    std::filesystem::remove(Dir.File("out.dvi"));
    const RunResult R = RunRedirected(">/dev/full", C.Args, Dir.Path());
    EXPECT_EQ(1, R.ExitCode);
    EXPECT_EQ("", R.Console);
    EXPECT_EQ(C.Detail + Lost, R.Errors);
    if (C.OutputComplete) {
      EXPECT_EQ(ReadFileBytes(Dir.File("expected.dvi")), ReadFileBytes(Dir.File("out.dvi")));
      ExpectDvitypeAccepts(Dir.File("out.dvi"));
    }
  }
}

TEST(EndToEnd, AFullDiskLeavesTheOutputNameAsItWas) {
#ifdef _WIN32
  GTEST_SKIP() << "a file size limit needs POSIX resource limits";
#endif
  // About 270000 bytes of output, written 131072 bytes at a time. A file size
  // limit makes the write that passes it write what fits and then fail, as a
  // full disk does. Whichever write fails, the unfinished file goes and the
  // output name keeps what it held.
  const Bytes Filler = Op(Dvi::fnt_num_0) + Bytes(9000, 'a');
  DviBuilder Builder;
  Builder.Font(0, "cmr10");
  for (int Page = 1; Page <= 30; ++Page)
    Builder.Page(Page, Filler);
  ScopedTempDir Dir;
  WriteFileBytes(Dir.File("in.dvi"), Builder.Build());
  ASSERT_EQ(0, RunProgram({"", "in.dvi", "expected.dvi"}, Dir.Path()).ExitCode);
  const Bytes Expected = ReadFileBytes(Dir.File("expected.dvi"));
  const auto Total = static_cast<std::int64_t>(Expected.size());
  ASSERT_GT(Total % 16384, 1); // the last write is a short one
  struct Case {
    std::int64_t Limit;
    std::string Message;
  };
  const Case Cases[] = {
      {4096, "! error writing output file"},            // part of the first unit
      {16384, "! error writing output file"},           // exactly one unit, then the write fails
      {100000, "! error writing output file"},          // six units and part of the seventh
      {140000, "! error writing output file"},          // one whole write, then part of a unit
      {Total - 1, "! can't write entire DVI file out"}, // all but the last byte
  };
  for (const Case& C : Cases) {
    for (const bool Existing : {true, false}) {
      SCOPED_TRACE(testing::Message() << C.Limit << (Existing ? " over an existing file" : ""));
      PrepareOutput(Dir, Existing);
      ChildSetup Limited;
      Limited.FileSizeLimit = C.Limit;
      const RunResult R = RunProgram({"", "in.dvi", "out.dvi"}, Dir.Path(), Limited);
      EXPECT_EQ(1, R.ExitCode) << R.Console;
      EXPECT_TRUE(R.Console.ends_with(FatalLine(C.Message))) << R.Console;
      ExpectOutputAsItWas(Dir, Existing, {"expected.dvi", "in.dvi"});
    }
  }
}

TEST(EndToEnd, AReaderThatEndsEarlyGetsStatusOneAndACompleteOutput) {
#ifdef _WIN32
  GTEST_SKIP() << "a broken pipe is a POSIX signal";
#endif
  // As `quirlex ... | head -1` once head has ended: the console text cannot be
  // written, which must not end the run before its output file is complete.
  ScopedTempDir Dir;
  WriteFileBytes(Dir.File("in.dvi"), NumberedPages(5));
  ASSERT_EQ(0, RunProgram({"2:0,1(5.5in,0in)", "in.dvi", "expected.dvi"}, Dir.Path()).ExitCode);
  ChildSetup Gone;
  Gone.OutputReaderGone = true;
  const RunResult R = RunProgram({"2:0,1(5.5in,0in)", "in.dvi", "out.dvi"}, Dir.Path(), Gone);
  EXPECT_EQ(1, R.ExitCode) << R.Console;
  EXPECT_EQ("QUIRLEX: ! can't write to standard output (fatal).\n", R.Errors);
  EXPECT_EQ(ReadFileBytes(Dir.File("expected.dvi")), ReadFileBytes(Dir.File("out.dvi")));
}

TEST(EndToEnd, APipeAsInputIsRefusedAsSuchBeforeTheOutputIsMade) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX shell pipes";
#endif
  ScopedTempDir Dir;
  WriteFileBytes(Dir.File("in.dvi"), NumberedPages(4));
  // The shell runs the program as "$0" "$@" after its own commands.
  const std::string Scripts[] = {
      "cat in.dvi | \"$0\" \"$@\" /dev/stdin out.dvi",
      "mkfifo in.fifo && \"$0\" \"$@\" in.fifo out.dvi",
  };
  for (const std::string& Script : Scripts) {
    SCOPED_TRACE(Script);
    std::vector<std::string> Args = {"-c", Script};
    const std::vector<std::string> Command = ProgramCommand();
    Args.insert(Args.end(), Command.begin(), Command.end());
    Args.push_back("2:1");
    const RunResult R = RunExecutable("/bin/sh", "sh", Args, Dir.Path());
    EXPECT_EQ(1, R.ExitCode) << R.Errors;
    EXPECT_EQ(Banner + FatalLine("! input file is a pipe and can't be read at random"), R.Console);
    EXPECT_FALSE(FileExists(Dir.File("out.dvi")));
  }
}

TEST(EndToEnd, AnOutputThatIsStandardOutputIsRefusedButDevicesAreNot) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX shell redirections and /dev/stdout";
#endif
  ScopedTempDir Dir;
  WriteFileBytes(Dir.File("in.dvi"), NumberedPages(4));
  const std::string Refused = Banner + FatalLine("! output file is standard output");
  // Standard output is the test's pipe, named with or without a "." (no
  // ".DVI" is appended to the name of a device or a pipe).
  for (const std::string Output : {"/dev/./stdout", "/dev/stdout"}) {
    SCOPED_TRACE(Output);
    const RunResult Piped = RunProgram({"2:1", "in.dvi", Output}, Dir.Path());
    EXPECT_EQ(1, Piped.ExitCode);
    EXPECT_EQ(Refused, Piped.Console);
  }
  EXPECT_FALSE(FileExists("/dev/stdout.DVI"));
  // Standard output is a regular file, named as it is or through /dev/stdout: the
  // file holds the console text alone.
  for (const std::string Output : {"console.dvi", "/dev/./stdout"}) {
    SCOPED_TRACE(Output);
    const RunResult R = RunRedirected(">console.dvi", {"2:1", "in.dvi", Output}, Dir.Path());
    EXPECT_EQ(1, R.ExitCode) << R.Errors;
    const Bytes Console = ReadFileBytes(Dir.File("console.dvi"));
    EXPECT_EQ(Refused, std::string(Console.begin(), Console.end()));
  }
  // The null device as both standard output and output file.
  const RunResult Null =
      RunRedirected(">/dev/null", {"2:1", "in.dvi", "/dev/./stdout"}, Dir.Path());
  EXPECT_EQ(0, Null.ExitCode) << Null.Errors;
  // The null device by its own name: nothing is written anywhere.
  const bool NullDviBefore = FileExists("/dev/null.DVI");
  for (const std::string Output : {"/dev/./null", "/dev/null"}) {
    SCOPED_TRACE(Output);
    const RunResult ToNull = RunProgram({"2:1", "in.dvi", Output}, Dir.Path());
    EXPECT_EQ(0, ToNull.ExitCode) << ToNull.Console;
  }
  if (!NullDviBefore) {
    EXPECT_FALSE(FileExists("/dev/null.DVI"));
  }
  EXPECT_EQ((std::vector<std::string>{"console.dvi", "in.dvi"}), FilesIn(Dir.Path()));
}

TEST(EndToEnd, Fnt2ToFnt4SelectionsGiveAValidOutput) {
  const auto fnt2 = static_cast<std::uint8_t>(Dvi::fnt1 + 1);
  const auto fnt3 = static_cast<std::uint8_t>(Dvi::fnt1 + 2);
  const auto fnt4 = static_cast<std::uint8_t>(Dvi::fnt1 + 3);
  const Bytes Input = DviBuilder()
                          .Font(5, "cmr10")
                          .Font(200, "cmbx10")
                          .Page(1, Op2(fnt2, 5) + Op('A') + Op4(fnt4, 200) + Op('B'))
                          .Page(2, Op3(fnt3, 200) + Op('C'))
                          .Build();
  ScopedTempDir Dir;
  WriteFileBytes(Dir.File("in.dvi"), Input);
  const RunResult R = RunProgram({"2:-1,0(5.5in,0in)", "in.dvi", "out.dvi"}, Dir.Path());
  ASSERT_EQ(0, R.ExitCode) << R.Console;
  const Bytes Out = ReadFileBytes(Dir.File("out.dvi"));
  ExpectWellFormedDvi(Out);
  ExpectDvitypeAccepts(Dir.File("out.dvi"));
  EXPECT_NE(std::string::npos, DviListing(Out).find("push\n"
                                                    "fnt_def1 200 cmbx10\n"
                                                    "fnt1 200\n"
                                                    "set_char_67\n"
                                                    "pop\n"));
}

// Selections that are easily mistyped are accepted with another meaning, as
// README.md warns: "-" between two references separates them, and a range
// from a page number to a position mixes the two.
TEST(EndToEnd, MistypedSelectionsAreReadAsREADMEWarns) {
  struct Case {
    std::string Selection, Input, Listing;
  };
  const Case Cases[] = {
      {"[1-3]", "a4.dvi", "[ 1][ 6]"},                        // page 1 and the third from the end
      {"[1..3]", "a4.dvi", "[ 1][ 2][ 3]"},                   // what was meant
      {"[#-1..-4]", "roman.dvi", "[-1][ 1][ 2][ 3][ 4][ 5]"}, // page i to the fourth from the end
      {"[#-1..#-4]", "roman.dvi", "[-1][-2][-3][-4]"},        // what was meant
      // LaTeX's front matter (i to iii) and text (1 to 5) as two runs of page
      // numbers: a plain number is in run 1, the text's pages in run 2.
      {"[#2..#3]", "latexfront.dvi", "[ 2][ 3]"},                           // pages ii and iii
      {"[#3.2]", "latexfront.dvi", "[ 3.2]"},                               // page 3 of the text
      {"[#1.2..#5.2]", "latexfront.dvi", "[ 1.2][ 2.2][ 3.2][ 4.2][ 5.2]"}, // the text
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Selection);
    ScopedTempDir Dir;
    const RunResult R = RunProgram({C.Selection, FixturePath(C.Input), "out.dvi"}, Dir.Path());
    EXPECT_EQ(0, R.ExitCode);
    EXPECT_EQ(Banner + C.Listing + "\n" + Rule(), R.Console);
  }
}

namespace {
// The offset of the first command with opcode Op inside the pages of a file of
// the given kind; 0 when there is none.
std::size_t FirstCommand(const Bytes& File, std::uint8_t Op) {
  const DviDialect Dialect = DialectOf(File);
  for (const DviPage& Page : DviPages(File)) {
    DviCommand C;
    for (std::size_t Pos = 0; Pos < Page.Body.size(); Pos += C.Length) {
      if (!DecodeCommand(Page.Body, Pos, C, Dialect).empty())
        break;
      if (C.Op == Op)
        return Page.BopPos + 45 + Pos;
    }
  }
  return 0;
}
} // namespace

// Damaged files of each kind: a clear fatal message, and never an output that
// the checker refuses after a run that ends with exit code 0. The ones that stay
// refused as before keep their messages.
TEST(EndToEnd, DamagedFilesOfEachKindStopWithAClearMessage) {
  const Bytes PTeX = ReadFileBytes(FixturePath("ptate.dvi"));
  const Bytes Xdv = ReadFileBytes(FixturePath("xfonts.xdv"));
  const Bytes Fonts = ReadFileBytes(FixturePath("lmany.dvi"));
  const auto Changed = [](Bytes File, std::size_t Pos, std::initializer_list<std::uint8_t> New) {
    std::copy(New.begin(), New.end(), File.begin() + static_cast<std::ptrdiff_t>(Pos));
    return File;
  };
  const auto TrailerId = [](const Bytes& File) {
    std::size_t End = File.size();
    while (File[End - 1] == Dvi::trailer_byte)
      --End;
    return End - 1;
  };
  const std::size_t Glyphs = FirstCommand(Xdv, Dvi::glyphs);
  const std::size_t Fnt2 = FirstCommand(Fonts, Dvi::fnt1 + 1);
  ASSERT_NE(0u, Glyphs);
  ASSERT_NE(0u, Fnt2);
  // The postamble's first native_font_def: right after post's 29 bytes.
  const std::size_t PostPos = static_cast<std::size_t>(DviSigned(Xdv, TrailerId(Xdv) - 4, 4));
  ASSERT_EQ(Dvi::native_font_def, Xdv[PostPos + 29]);
  struct Case {
    std::string Name;
    Bytes Input;
    std::string Fatal;
  };
  const std::string Lost = "! lost sync dvi in file lost dvi sync file in";
  const std::string OutOfRange = "! DVI Byte out of range requested";
  const Case Cases[] = {
      {"dir in a file marked 2", Changed(PTeX, TrailerId(PTeX), {2}), Lost},
      {"XDV with TeX's trailer", Changed(Xdv, TrailerId(Xdv), {2}),
       "! only nop's and font def's allowed in postamble"},
      {"XDV versions differ", Changed(Xdv, 1, {6}),
       "! DVI file malformed; identification bytes differ"},
      {"XDV read as TeX's DVI", Changed(Changed(Xdv, 1, {2}), TrailerId(Xdv), {2}),
       "! only nop's and font def's allowed in postamble"},
      {"glyphs: a count past the end", Changed(Xdv, Glyphs + 5, {0xFF, 0xFF}), OutOfRange},
      // The rest of the run is read as commands: refused, or copied as read.
      {"glyphs: a count one less",
       Changed(Xdv, Glyphs + 6, {static_cast<std::uint8_t>(Xdv[Glyphs + 6] - 1)}), ""},
      {"native_font_def: a longer name", Changed(Xdv, PostPos + 29 + 11, {0xFF}),
       "! only nop's and font def's allowed in postamble"},
      {"native_font_def: flags for four more quads",
       Changed(Xdv, PostPos + 29 + 9, {0x72, Xdv[PostPos + 29 + 10]}),
       "! only nop's and font def's allowed in postamble"},
      {"fnt2 of a font not defined", Changed(Fonts, Fnt2 + 1, {0xFF, 0xFF}),
       "! undefined font 65535"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ScopedTempDir Work;
    WriteFileBytes(Work.File("in.dvi"), C.Input);
    const RunResult R = RunProgram({"2:-1,0(5.5in,0in)", "in.dvi", "out.dvi"}, Work.Path());
    if (C.Fatal.empty() && R.ExitCode == 0) {
      EXPECT_EQ("", CheckDvi(ReadFileBytes(Work.File("out.dvi"))));
      continue;
    }
    EXPECT_EQ(1, R.ExitCode);
    EXPECT_NE(std::string::npos,
              R.Console.find(C.Fatal.empty() ? " (fatal).\n" : FatalLine(C.Fatal)))
        << R.Console;
  }
  // Cut short anywhere: exit code 1 with a fatal message, or 0 with a valid output.
  for (const Bytes* File : {&PTeX, &Xdv, &Fonts}) {
    for (std::size_t Size = 0; Size < File->size(); Size += 1 + Size / 8) {
      SCOPED_TRACE(Size);
      ScopedTempDir Work;
      WriteFileBytes(Work.File("in.dvi"),
                     Bytes(File->begin(), File->begin() + static_cast<std::ptrdiff_t>(Size)));
      const RunResult R = RunProgram({"2:-0", "in.dvi", "out.dvi"}, Work.Path());
      if (R.ExitCode == 0)
        EXPECT_EQ("", CheckDvi(ReadFileBytes(Work.File("out.dvi"))));
      else
        EXPECT_NE(std::string::npos, R.Console.find(" (fatal).\n")) << R.Console;
    }
  }
}

// The layouts by name and the options of the sheet.
namespace {
// PAPERSIZE set for the runs in its scope; the children inherit it.
class ScopedPaperSize {
public:
  explicit ScopedPaperSize(const char* Value) {
    if (const char* Was = std::getenv("PAPERSIZE"))
      Before = Was;
    Set(Value);
  }
  ~ScopedPaperSize() { Set(Before ? Before->c_str() : nullptr); }
  ScopedPaperSize(const ScopedPaperSize&) = delete;
  ScopedPaperSize& operator=(const ScopedPaperSize&) = delete;

private:
  // nullptr: unset, as the drivers the tests run read it too.
  static void Set(const char* Value) {
#ifdef _WIN32
    _putenv_s("PAPERSIZE", Value == nullptr ? "" : Value); // "" removes it
#else
    if (Value == nullptr)
      unsetenv("PAPERSIZE");
    else
      setenv("PAPERSIZE", Value, 1);
#endif
  }
  std::optional<std::string> Before;
};

// How many lines of the listing hold Text.
int LinesWith(const std::string& Listing, const std::string& Text) {
  int n = 0;
  for (std::size_t At = Listing.find(Text); At != std::string::npos;
       At = Listing.find(Text, At + 1))
    ++n;
  return n;
}
} // namespace

TEST(LayoutsByName, BookletAndNupWriteTheirMagnificationOffsetsAndPaper) {
  const ScopedPaperSize Paper("a4");
  const struct {
    std::vector<std::string> Args;
    std::string Console;
    std::string Mag;
    std::vector<std::string> Lines; // in the output's listing
  } Cases[] = {
      {{"--booklet", "in.dvi", "out.dvi"},
       "booklet: 5 pages and 3 blanks on 2 sheets of A4 landscape, pages at 70.7 %\n"
       "[, 1][ 2][, 3][ 4, 5]\n",
       "707",
       {"right4 -1958890", "right4 37207298", "down4 -1960076"}},
      {{"-b", "[1..4]", "in.dvi", "out.dvi"},
       "booklet: 4 pages on 1 sheet of A4 landscape, pages at 70.7 %\n[ 4, 1][ 2, 3]\n",
       "707",
       {}},
      {{"--booklet=back", "--right-to-left", "in.dvi", "out.dvi"},
       "booklet, backs, bound on the right: 5 pages and 3 blanks on 2 sheets of A4 landscape, "
       "pages at 70.7 %\n[, 2][ 5, 4]\n",
       "707",
       {}},
      {{"--nup", "4", "in.dvi", "out.dvi"},
       "4 up, 2 x 2: 5 pages on 2 sheets of A4 portrait, pages at 50 %\n[ 1, 2, 3, 4][ 5]\n",
       "500",
       {"right4 -4736287", "right4 34421989", "down4 50644703"}},
      {{"--paper=letter", "-n2", "in.dvi", "out.dvi"},
       "2 up, 2 x 1: 5 pages on 3 sheets of letter landscape, pages at 64.7 %\n"
       "[ 1, 2][ 3, 4][ 5]\n",
       "647",
       {"xxx1 'papersize=794.97pt,614.295pt'"}},
      // The pages' size given: A5 pages two-up on A4 at their own size.
      {{"--nup=2", "--page-size=a5", "in.dvi", "out.dvi"},
       "2 up, 2 x 1: 5 pages on 3 sheets of A4 landscape, pages at 100 %\n[ 1, 2][ 3, 4][ 5]\n",
       "1000",
       {"right4 46617", "right4 27737112"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Args[0] + " " + C.Args[1]);
    ScopedTempDir Dir;
    WriteFileBytes(Dir.File("in.dvi"), NumberedPages(5));
    const RunResult R = RunProgram(C.Args, Dir.Path());
    EXPECT_EQ(0, R.ExitCode);
    EXPECT_EQ(Banner + C.Console + Rule(), R.Console);
    const Bytes Out = ReadFileBytes(Dir.File("out.dvi"));
    ExpectWellFormedDvi(Out);
    ExpectDvitypeAccepts(Dir.File("out.dvi"));
    const std::string Listing = DviListing(Out);
    EXPECT_EQ(1, LinesWith(Listing, "pre 2 25400000 473628672 " + C.Mag + " '"));
    EXPECT_EQ(1, LinesWith(Listing, " mag=" + C.Mag + " "));
    // The paper once, right after the first bop.
    EXPECT_EQ(1, LinesWith(Listing, "papersize="));
    const std::size_t Bop = Listing.find("\nbop ");
    ASSERT_NE(std::string::npos, Bop);
    const std::size_t Next = Listing.find('\n', Bop + 1);
    EXPECT_EQ(0, Listing.compare(Next + 1, 16, "xxx1 'papersize=")) << Listing;
    for (const std::string& Line : C.Lines)
      EXPECT_GE(LinesWith(Listing, Line + "\n"), 1) << Line << "\n" << Listing;
  }
}

// The paper as the system gives it, and the pages' size as page 1 gives it
// to the drivers.
TEST(LayoutsByName, DefaultPaperAndPageOnesPaper) {
  ScopedTempDir Dir;
  WriteFileBytes(Dir.File("in.dvi"), NumberedPages(2));
  {
    const ScopedPaperSize Paper("A5");
    const RunResult R = RunProgram({"--nup=2", "in.dvi", "out.dvi"}, Dir.Path());
    EXPECT_EQ(Banner +
                  "2 up, 2 x 1: 2 pages on 1 sheet of A5 landscape, pages at 70.5 %\n[ 1, 2]\n" +
                  Rule(),
              R.Console);
  }
  {
    const ScopedPaperSize Paper("b11");
    const RunResult R = RunProgram({"--nup=2", "in.dvi", "out.dvi"}, Dir.Path());
    EXPECT_EQ(1, R.ExitCode);
    EXPECT_EQ(Banner + FatalLine("! unknown paper \"b11\" for PAPERSIZE; known: a0, a1, a2, a3, "
                                 "a4, a5, a6, b4, b5, b6, jisb4, jisb5, jisb6, letter, legal, "
                                 "tabloid, ledger, executive, halfletter, statement, or W,H"),
              R.Console);
  }
  // The papersize fixture's page 1 is 3in x 2in: one above the other on a
  // portrait A6 sheet (105 x 148 mm), 105 / 76.2 = 137.8 %.
  const ScopedPaperSize Paper("a6");
  const RunResult R = RunProgram({"-n", "2", FixturePath("papersizes.dvi"), "out.dvi"}, Dir.Path());
  EXPECT_EQ(0, R.ExitCode);
  EXPECT_NE(std::string::npos,
            R.Console.find("2 up, 1 x 2: 6 pages on 3 sheets of A6 portrait, pages at 137.8 %\n"))
      << R.Console;
}

// Every special of the input's paper is left out, page 1's too, in file
// order and out of it, with pages before the first placed one and after
// the last: the sheet's paper is the output's.
TEST(LayoutsByName, TheInputsPaperSpecialsAreLeftOut) {
  const ScopedPaperSize Paper("a4");
  // Every kind on pages 1 and 3, short and long (xxx4), beside a header
  // that is kept.
  DviBuilder B;
  B.Font(0, "cmr10");
  const Bytes Paper1 = Xxx("papersize=3in,2in") + Xxx("landscape") +
                       XxxN(4, "pdf:pagesize width 3in height 2in") +
                       Xxx("ps::<< /PageSize [216 144] >> setpagedevice") + Xxx("header=x.pro");
  B.Page(1, Paper1 + Op(Dvi::fnt_num_0) + Op('A'));
  B.Page(2, Op(Dvi::fnt_num_0) + Op('B'));
  B.Page(3, XxxN(2, "papersize=2in,3in") + Xxx("pdf:pagesize width 2in height 3in"));
  B.Page(4, Op(Dvi::fnt_num_0) + Op('D'));
  {
    ScopedTempDir Built;
    WriteFileBytes(Built.File("in.dvi"), B.Build());
    for (const std::vector<std::string>& Options : std::vector<std::vector<std::string>>{
             {"--nup=2"}, {"--booklet"}, {"--nup=2", "[2..4]"}, {"--booklet", "[4,3]"}}) {
      SCOPED_TRACE("built " + Options[0] + " " + Options.back());
      std::vector<std::string> Args = Options;
      Args.insert(Args.end(), {"in.dvi", "out.dvi"});
      ASSERT_EQ(0, RunProgram(Args, Built.Path()).ExitCode);
      const std::string Listing = DviListing(ReadFileBytes(Built.File("out.dvi")));
      EXPECT_EQ(1, LinesWith(Listing, "papersize=")) << Listing;
      EXPECT_EQ(0, LinesWith(Listing, "landscape")) << Listing;
      EXPECT_EQ(0, LinesWith(Listing, "setpagedevice")) << Listing;
      EXPECT_EQ(0, LinesWith(Listing, "pdf:pagesize")) << Listing;
      EXPECT_EQ(1, LinesWith(Listing, "header=x.pro")) << Listing;
    }
  }
  for (const std::string Fixture : {"papersizes", "pagedevice", "links", "slides", "utate"})
    for (const std::vector<std::string>& Options :
         std::vector<std::vector<std::string>>{{"--nup=2"},
                                               {"--booklet"},
                                               {"--nup=4", "[2..2]"},
                                               {"--booklet=back", "[2,1]"},
                                               {"--scale=0.5", "2:0,1(5in,0in)"},
                                               {"--paper=a5", ""}}) {
      SCOPED_TRACE(Fixture + " " + Options[0]);
      ScopedTempDir Dir;
      std::vector<std::string> Args = Options;
      Args.push_back(FixturePath(Fixture + ".dvi"));
      Args.push_back("out.dvi");
      const RunResult R = RunProgram(Args, Dir.Path());
      ASSERT_EQ(0, R.ExitCode) << R.Console;
      const Bytes Out = ReadFileBytes(Dir.File("out.dvi"));
      ExpectWellFormedDvi(Out);
      const std::string Listing = DviListing(Out);
      EXPECT_EQ(1, LinesWith(Listing, "papersize=")) << Listing;
      EXPECT_EQ(0, LinesWith(Listing, "'landscape"));
      EXPECT_EQ(0, LinesWith(Listing, "setpagedevice"));
      EXPECT_EQ(0, LinesWith(Listing, "pdf:pagesize"));
    }
}

// A layout of one's own scaled: each page about its corner, the offsets at
// full size; spelt out in scaled points it is the named layout's output.
TEST(LayoutsByName, AScaledLayoutOfOnesOwnIsTheNamedLayoutItSpellsOut) {
  const ScopedPaperSize Paper("a4");
  ScopedTempDir Dir;
  WriteFileBytes(Dir.File("in.dvi"), NumberedPages(8));
  const RunResult Named = RunProgram({"--nup=4", "in.dvi", "named.dvi"}, Dir.Path());
  const RunResult Own =
      RunProgram({"--scale=50%", "4:0,1(39158276sp,0sp),2(0sp,55380990sp),3(39158276sp,55380990sp)",
                  "in.dvi", "own.dvi"},
                 Dir.Path());
  EXPECT_EQ(0, Own.ExitCode);
  EXPECT_EQ(Banner +
                "the first argument's layout on sheets of A4 portrait, pages at 50 %\n"
                "[ 1, 2, 3, 4][ 5, 6, 7, 8]\n" +
                Rule(),
            Own.Console);
  EXPECT_EQ(ReadFileBytes(Dir.File("named.dvi")), ReadFileBytes(Dir.File("own.dvi")));
  // The paper alone keeps the offsets and the magnification as they were.
  const RunResult Plain = RunProgram({"2:0,1(210mm,0mm)", "in.dvi", "plain.dvi"}, Dir.Path());
  const RunResult OnPaper =
      RunProgram({"--paper=a4", "2:0,1(210mm,0mm)", "in.dvi", "paper.dvi"}, Dir.Path());
  EXPECT_NE(std::string::npos,
            OnPaper.Console.find("the first argument's layout on sheets of A4 landscape, "
                                 "pages at 100 %\n"));
  const std::string PlainListing = PageListing(ReadFileBytes(Dir.File("plain.dvi")));
  const std::string PaperListing = PageListing(ReadFileBytes(Dir.File("paper.dvi")));
  EXPECT_EQ(LinesWith(PlainListing, "right4 39157280"), LinesWith(PaperListing, "right4 39157280"));
  EXPECT_EQ(1, LinesWith(PaperListing, "xxx1 'papersize=297mm,210mm'"));
  // A magnified input keeps its pages' size at the fit: two-up at 1414.
  const RunResult Magnified =
      RunProgram({"--nup=2", FixturePath("mag2000.dvi"), "mag.dvi"}, Dir.Path());
  EXPECT_EQ(0, Magnified.ExitCode);
  EXPECT_EQ(1, LinesWith(DviListing(ReadFileBytes(Dir.File("mag.dvi"))),
                         "pre 2 25400000 473628672 1414 '"));
}

// Every refusal stops before the output name changes: an existing file
// keeps its bytes, a new name is not created.
TEST(LayoutsByName, RefusalsLeaveTheOutputAsItWas) {
  const ScopedPaperSize Paper("a4");
  const struct {
    std::vector<std::string> Args;
    int ExitCode;
    std::string Message; // the fatal message, or the reason before the usage text
  } Cases[] = {
      {{"--booklet", "2:0", "in.dvi", "out.dvi"},
       1,
       "! with --booklet the first argument holds only a selection in brackets, such as "
       "[1..8]: \"2:0\" lays the pages out itself"},
      {{"--nup=4", "(1/2)[1..4]", "in.dvi", "out.dvi"},
       1,
       "! with --nup the first argument holds only a selection in brackets, such as [1..8]: "
       "\"(1/2)[1..4]\" lays the pages out itself"},
      {{"--nup=4", "[1..4]2:0", "in.dvi", "out.dvi"},
       1,
       "! with --nup the first argument holds only a selection in brackets, such as [1..8]: "
       "\"[1..4]2:0\" lays the pages out itself"},
      {{"--booklet", "[1..9]", "in.dvi", "out.dvi"}, 1, "! Invalid page count"},
      {{"--nup=40", "in.dvi", "out.dvi"}, 1, "! --nup 40: from 2 to 32 pages on a sheet"},
      {{"--booklet", "--nup=2", "in.dvi", "out.dvi"},
       1,
       "! --booklet and --nup cannot go together: a booklet has two pages a side"},
      {{"--scale=2000", "", "in.dvi", "out.dvi"},
       1,
       "! the pages' factor makes the magnification 2000000, out of range [1..1000000]"},
      {{"--frob", "in.dvi", "out.dvi"}, 2, "unknown option \"--frob\""},
      {{"--booklet", "[1..4]", "--paper", "a5", "in.dvi", "out.dvi"},
       2,
       "the options come before the arguments: \"--paper\" stands after \"[1..4]\""},
      {{"--booklet", "in.dvi"},
       2,
       "give the input and the output names, with a [select] before them if wanted"},
      {{"--scale=0.5", "in.dvi", "out.dvi"},
       2,
       "give the first argument, the input and the output names"},
  };
  for (const auto& C : Cases)
    for (const bool Existing : {false, true}) {
      SCOPED_TRACE(C.Args[0] + (Existing ? ", existing output" : ", new output"));
      ScopedTempDir Dir;
      WriteFileBytes(Dir.File("in.dvi"), NumberedPages(5));
      PrepareOutput(Dir, Existing);
      const RunResult R = RunProgram(C.Args, Dir.Path());
      EXPECT_EQ(C.ExitCode, R.ExitCode);
      EXPECT_EQ(Banner + (C.ExitCode == 1 ? FatalLine(C.Message)
                                          : "QUIRLEX: " + C.Message + ".\n" + OptionUsage),
                R.Console);
      ExpectOutputAsItWas(Dir, Existing, {"in.dvi"});
    }
}

// A page's own rotation (pdfpages and pdflscape write it on landscape pages)
// is its paper's: on a sheet of several pages it would turn the whole sheet,
// the portrait page beside it too, so it is left out there as "pdf:pagesize"
// is; where no sheet holds more than one page (a blank beside it counts for
// none), it is kept, in file order or out of it.
TEST(EndToEnd, APagesOwnRotationStaysOnlyOnASheetOfItsOwn) {
  DviBuilder B;
  B.Font(0, "cmr10");
  B.Page(1, Op(Dvi::fnt_num_0) + Op('A'));
  B.Page(2, Xxx("pdf:put @thispage <</Rotate 90>>") + Op(Dvi::fnt_num_0) + Op('B'));
  B.Page(3, Op(Dvi::fnt_num_0) + Op('C'));
  ScopedTempDir Dir;
  WriteFileBytes(Dir.File("in.dvi"), B.Build());
  struct Case {
    std::string Layout;
    int Rotations;
  };
  const Case Cases[] = {{"", 1},
                        {"[2,1]", 1},
                        {"[3,2]", 1},
                        {"2:0,1(5.5in,0in)", 0},
                        {"2:-1,0(5.5in,0in)", 0},
                        {"[2,*]2:0,1(5in,0in)", 1}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Layout);
    const RunResult R = RunProgram({C.Layout, "in.dvi", "out.dvi"}, Dir.Path());
    ASSERT_EQ(0, R.ExitCode) << R.Console;
    const Bytes Out = ReadFileBytes(Dir.File("out.dvi"));
    ExpectWellFormedDvi(Out);
    EXPECT_EQ(C.Rotations, LinesWith(DviListing(Out), "/Rotate 90")) << DviListing(Out);
  }
}
