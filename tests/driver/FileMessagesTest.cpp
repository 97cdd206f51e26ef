// The line on standard error that every message about the files has, end to
// end: which file, and why, as the system or the input itself says it; the
// console's text on standard output stays as it was.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/DviBuilder.hpp"
#include "support/Process.hpp"

namespace {
namespace fs = std::filesystem;

Bytes Text(const std::string& S) { return Bytes(S.begin(), S.end()); }

} // namespace

TEST(FileMessages, EachSaysWhichFileAndWhy) {
#ifdef _WIN32
  GTEST_SKIP() << "the system's own words differ on Windows";
#endif
  ScopedTempDir Dir;
  fs::copy_file(FixturePath("a4.dvi"), Dir.File("in.dvi"));
  // Inputs that are no DVI files, and a damaged one whose last page does not
  // begin where the chain of pages says.
  WriteFileBytes(Dir.File("doc.pdf"), Text("%PDF-1.5\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n"));
  WriteFileBytes(Dir.File("doc.ps"), Text("%!PS-Adobe-3.0\n%%Pages: 1\nshowpage\n"));
  WriteFileBytes(Dir.File("doc.tex"), Text("\\documentclass{article}\n\\begin{document}\n"));
  WriteFileBytes(Dir.File("empty.dvi"), Bytes{});
  DviLayout L;
  Bytes Damaged = DviBuilder().Page(1).Page(2).Build(&L);
  Damaged[L.BopPos[1]] = Dvi::nop;
  WriteFileBytes(Dir.File("damaged.dvi"), Damaged);
  // A page with a command no page may hold, and one that selects a font the
  // postamble does not define.
  DviLayout Bad;
  const Bytes Undefined = DviBuilder()
                              .Font(0, "cmr10")
                              .Page(1, Op(Dvi::nop) + Op(250))
                              .Page(2, Op(Dvi::fnt_num_0 + 7) + Op('A'))
                              .Build(&Bad);
  WriteFileBytes(Dir.File("bad.dvi"), Undefined);
  struct Case {
    std::vector<std::string> Args;
    std::string Message, Detail;
  };
  const Case Cases[] = {
      {{"2:1", "artcle", "out.dvi"},
       "! can't open input file",
       "cannot open 'artcle' (nor 'artcle.DVI', 'artcle.dvi'): No such file or directory"},
      {{"2:1", "in.dvi", "nodir/out.dvi"},
       "! can't open output file",
       "cannot write 'nodir/out.dvi': No such file or directory"},
      {{"2:1", "in.dvi", "in.dvi"},
       "! output file is the input file",
       "'in.dvi' is the input file: writing it would destroy it"},
      {{"2:1", "doc.pdf", "out.dvi"},
       "! rather short DVI file, ain't it?",
       "'doc.pdf' is no DVI file: it looks like a PDF file: give the DVI file that latex (not "
       "pdflatex) writes"},
      {{"2:1", "doc.ps", "out.dvi"},
       "! rather short DVI file, ain't it?",
       "'doc.ps' is no DVI file: it looks like a PostScript file: give the DVI file that dvips "
       "was given"},
      {{"2:1", "doc.tex", "out.dvi"},
       "! rather short DVI file, ain't it?",
       "'doc.tex' is no DVI file: it looks like a TeX source: run latex or tex on it and give "
       "the .dvi file it writes"},
      {{"2:1", "empty.dvi", "out.dvi"},
       "! DVI file too short",
       "'empty.dvi' is empty: TeX may have stopped before it wrote a page"},
      {{"[1]", "bad.dvi", "out.dvi"},
       "! lost sync dvi in file lost dvi sync file in",
       "'bad.dvi' is damaged: byte " + std::to_string(Bad.BopPos[0] + 46) +
           " of a page holds command 250, which cannot stand in a page"},
      {{"[2]", "bad.dvi", "out.dvi"},
       "! undefined font 7",
       "'bad.dvi' selects font 7, which its postamble does not define"},
      {{"2:1", "damaged.dvi", "out.dvi"},
       "! missed a bop somehow",
       "'damaged.dvi' is damaged: byte " + std::to_string(L.BopPos[1]) +
           ", where a page should begin, holds command 138, not bop (139)"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Args[1] + " " + C.Args[2]);
    const RunResult R = RunProgram(C.Args, Dir.Path());
    EXPECT_EQ(1, R.ExitCode);
    EXPECT_TRUE(R.Console.ends_with("\nQUIRLEX: " + C.Message + " (fatal).\n")) << R.Console;
    EXPECT_EQ("quirlex: " + C.Detail + "\n", R.Errors);
    EXPECT_FALSE(fs::exists(Dir.File("out.dvi")));
  }
}

// A warning has its line too, and a run that completes without one has
// nothing on standard error.
TEST(FileMessages, AWarningHasItsLineAndASoundRunNone) {
  ScopedTempDir Dir;
  DviLayout L;
  Bytes Cut = DviBuilder().Page(1).Page(2).Page(3).Build(&L);
  // Page 2's back pointer says there is no page before it.
  for (std::size_t k = 0; k < 4; ++k)
    Cut[L.BopPos[1] + 41 + k] = 0xFF;
  WriteFileBytes(Dir.File("cut.dvi"), Cut);
  const RunResult R = RunProgram({"", "cut.dvi", "out.dvi"}, Dir.Path());
  EXPECT_EQ(0, R.ExitCode) << R.Console;
  EXPECT_NE(std::string::npos, R.Console.find("\nQUIRLEX: some pages are missing (warning).\n"));
  EXPECT_EQ("quirlex: the chain of pages of 'cut.dvi' ends after 2 of the 3 its postamble "
            "counts: the first 1 are left blank\n",
            R.Errors);
  fs::copy_file(FixturePath("a4.dvi"), Dir.File("in.dvi"));
  const RunResult Sound = RunProgram({"2:1", "in.dvi", "even.dvi"}, Dir.Path());
  EXPECT_EQ(0, Sound.ExitCode);
  EXPECT_EQ("", Sound.Errors);
}
