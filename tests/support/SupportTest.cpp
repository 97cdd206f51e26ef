// Tests of the test support: the builder's files, the listing, the checks and the child runner.
#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/DviBuilder.hpp"
#include "support/DviCheck.hpp"
#include "support/DviListing.hpp"
#include "support/Process.hpp"

namespace {

// Two pages; font 0 is defined in page 1 and selected again in page 2.
//   pre at 0 (26 bytes), bop at 26, eop at 96, bop at 97, eop at 144, post at 145,
//   fnt_def1 at 174, post_post at 195, id byte at 200, 223 at 201..207.
Bytes TwoPageFile(DviLayout* Layout) {
  // The font is given twice: Font registers it for the postamble, and the FntDef1 in the body
  // defines it within page 1. CheckDvi wants both, as the broken cases below show. A change to any
  // body shifts the later offsets, including the byte numbers spelled out in the expected
  // messages.
  return DviBuilder()
      .Font(0, "cmr10")
      .Page(1, FntDef1(0, "cmr10") + Op(Dvi::fnt_num_0) + Op(Dvi::push) + Op('A') + Op(Dvi::pop))
      .Page(2, Op(Dvi::fnt_num_0) + Op('B'))
      .Build(Layout);
}

} // namespace

// Builds one file that mixes one- to four-byte operands, a negative operand, a special and a rule,
// then compares both the decoded text and the recorded layout. The two sides check each other: the
// pointers printed in the listing must be the positions the builder reports.
TEST(DviBuilder, ListingShowsEveryCommandWithPointersAndTrailer) {
  DviLayout L;
  const Bytes Input =
      DviBuilder()
          .Font(0, "cmr10")
          .Page(1, FntDef1(0, "cmr10") + Op(Dvi::fnt_num_0) + Op(Dvi::push) +
                       Op4(Dvi::right4, 26049573) + Op('A') + Op(Dvi::pop) + Xxx("hi"))
          .Page(2, Op1(Dvi::fnt1, 0) + Op2(Dvi::set1 + 1, 300) + Op3(Dvi::w1 + 2, -5) +
                       Rule(Dvi::set_rule, 100, 200))
          .Build(&L);
  // The pointers form a chain read from the end: q=170 leads to post, its p=106 to the second bop,
  // that one's p=26 to the first, and -1 ends it. s=1 is the deepest push and t=2 the page count.
  EXPECT_EQ("pre 2 25400000 473628672 1000 ' TeX output'\n"
            "bop 1 0 0 0 0 0 0 0 0 0 p=-1\n"
            "fnt_def1 0 cmr10\n"
            "fnt_num_0\n"
            "push\n"
            "right4 26049573\n"
            "set_char_65\n"
            "pop\n"
            "xxx1 'hi'\n"
            "eop\n"
            "bop 2 0 0 0 0 0 0 0 0 0 p=26\n"
            "fnt1 0\n"
            "set2 300\n"
            "w3 -5\n"
            "set_rule 100 200\n"
            "eop\n"
            "post p=106 num=25400000 den=473628672 mag=1000 l=43725786 u=30785863 s=1 t=2\n"
            "fnt_def1 0 cmr10\n"
            "post_post q=170 i=2\n"
            "trailer 223x6\n",
            DviListing(Input));
  // A bop takes 45 bytes, so the first body starts at 71; its 34 bytes put eop at 105 and the next
  // bop at 106. The 18 bytes of the second body, from 151, put eop at 169.
  EXPECT_EQ((std::vector<std::size_t>{26, 106}), L.BopPos);
  EXPECT_EQ((std::vector<std::size_t>{105, 169}), L.EopPos);
  EXPECT_EQ(170u, L.PostPos);
  EXPECT_EQ((std::vector<std::size_t>{199}), L.PostFontPos);
  EXPECT_EQ(220u, L.PostPostPos);
  // post_post takes 6 bytes, so the padding starts at 226. Four bytes 223 would end at 230; two
  // more reach 232, the next multiple of 4.
  EXPECT_EQ(226u, L.TrailerPos);
  EXPECT_EQ(232u, Input.size());
}

// Every file the builder makes must satisfy both CheckDvi and, where installed, dvitype.
// dvitype cannot read a file without pages: it looks for a bop and finds post ("the file ended
// prematurely"). The format itself allows one (t=0, p=-1), so CheckDvi accepts it.
TEST(DviBuilder, FilesPassCheckDviAndDvitype) {
  struct Case {
    const char* What;
    Bytes Input;
    // Cases that leave this out are given to dvitype as well.
    bool ForDvitype = true;
  };
  const std::array<std::int32_t, 10> Counts{-3, 1, 2, 3, 4, 5, 6, 7, 8, -9};
  // The nested pushes tell depth from count: there are four pushes, but the stack is never deeper
  // than 3. Font numbers 300 and 70000 need two and more than two bytes, which exercises the wider
  // forms of definition and selection.
  const Case Cases[] = {
      {"no pages", DviBuilder().Build(), false},
      {"empty comment, 7 bytes 223", DviBuilder().Comment("").Page(1).Build()},
      {"4 bytes 223", DviBuilder().Comment("abc").Page(1).Build()},
      {"counts and magnification", DviBuilder().Mag(2000).Page(Counts).Page(Counts).Build()},
      {"nested pushes set s",
       DviBuilder()
           .Page(1, Op(Dvi::push) + Op(Dvi::push) + Op(Dvi::pop) + Op(Dvi::push) + Op(Dvi::push) +
                        Op(Dvi::pop) + Op(Dvi::pop) + Op(Dvi::pop))
           .Build()},
      {"fonts between pages and wide numbers",
       DviBuilder()
           .Font(0, "cmr10")
           .FontDef(FntDefN(2, 300, "cmbx10"))
           .FontDef(FntDefN(4, 70000, "cmti10"))
           .Between(FntDef1(0, "cmr10") + Op(Dvi::nop))
           .Page(1, Op(Dvi::fnt_num_0) + Op('A'))
           .Between(FntDefN(2, 300, "cmbx10"))
           .Page(2, Op2(Dvi::fnt1 + 1, 300) + Op('B') + FntDefN(4, 70000, "cmti10") +
                        Op4(Dvi::fnt1 + 3, 70000) + Op('C'))
           .Build()},
      {"specials, rules, postamble nops",
       DviBuilder()
           .Font(7, "cmr7")
           .PostNops(3)
           .Page(1, XxxN(4, "header=x.pro") + FntDef1(7, "cmr7") + Op(Dvi::fnt_num_0 + 7) +
                        Op2(Dvi::put1 + 1, 0x141) + Rule(Dvi::put_rule, 10, 20) + Xxx(""))
           .Build()},
  };
  // One directory serves the whole loop; each case that goes to dvitype writes its bytes to the
  // same name before the run.
  ScopedTempDir Dir;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ("", CheckDvi(C.Input));
    EXPECT_EQ(0u, C.Input.size() % 4);
    if (!C.ForDvitype)
      continue;
    WriteFileBytes(Dir.File("case.dvi"), C.Input);
    const DvitypeResult R = RunDvitype(Dir.File("case.dvi"));
    // Without dvitype the case rests on CheckDvi alone, and the test still passes.
    if (!R.Available)
      continue;
    EXPECT_EQ(0, R.ExitCode) << R.Output;
    EXPECT_EQ(std::string::npos, R.Output.find("warning")) << R.Output;
  }
}

// Each case holds one defect and the exact message for it. The first seven patch or shorten the
// two-page file, as does the check sum case; the others are built with a faulty body, a missing
// font definition or a stack limit that is too low.
TEST(CheckDvi, ReportsTheFirstProblem) {
  DviLayout L;
  const Bytes Good = TwoPageFile(&L);
  // The patched cases prove something only if the unpatched file passes, so the test stops here
  // otherwise.
  ASSERT_EQ("", CheckDvi(Good));
  // Works on a copy, so the cases do not add up. One byte is enough because DVI numbers are stored
  // high byte first: offset 44 of a bop is the low byte of its backpointer, which turns 26 into 27
  // while the message names the pointer's first byte, 97 + 41 = 138.
  const auto Broken = [&Good](std::size_t Pos, std::uint8_t Value) {
    Bytes B = Good;
    B[Pos] = Value;
    return B;
  };
  const Bytes Shorter(Good.begin(), Good.end() - 1);
  struct Case {
    Bytes Input;
    std::string_view Problem;
  };
  // Clearing the fourth of the seven bytes 223 leaves three in a row at the end. In the check sum
  // case, offset 5 is the low byte of the sum, after the command, the font number and three higher
  // bytes. In the last case the body's own eop at 71 ends the page, so the builder's eop at 72
  // stands where a bop is due.
  const Case Cases[] = {
      {Broken(L.BopPos[1] + 44, 27), "backpointer in byte 138 should be 26, not 27"},
      {Broken(L.PostPos + 4, 26), "post's pointer p=26 should be 97"},
      {Broken(L.PostPos + 28, 3), "the postamble says t=3 but the file has 2 pages"},
      {Broken(L.PostPostPos + 4, 146), "post pointer 146 at byte 196 does not point to post"},
      {Broken(L.PostPostPos + 5, 5), "identification in byte 200 should be 2, not 5"},
      {Broken(L.TrailerPos + 3, 0), "the file ends with 3 bytes 223; at least 4 are needed"},
      {Shorter, "file length 207 is not a multiple of 4"},
      {Broken(L.PostFontPos[0] + 5, 0x4C),
       "font 0 defined at byte 71 differs in its check sum from the postamble's definition"},
      {DviBuilder().Page(1, FntDef1(0, "cmr10")).Build(),
       "font 0 defined at byte 71 is not defined in the postamble"},
      {DviBuilder().Font(0, "cmr10").Page(1, Op(Dvi::fnt_num_0)).Build(),
       "font 0 selected at byte 71 was not defined before"},
      {DviBuilder()
           .Font(0, "cmr10")
           .Page(1, FntDef1(0, "cmr10") + Op(Dvi::fnt_num_0))
           .Page(2, Op('B'))
           .Build(),
       "set_char_66 at byte 139 with no font selected in the page"},
      {DviBuilder().Page(1, Op(Dvi::push)).Build(), "stack not empty at eop at byte 72"},
      {DviBuilder().Page(1, Op(Dvi::pop)).Build(), "pop at byte 71 with an empty stack"},
      {DviBuilder().MaxStack(0).Page(1, Op(Dvi::push) + Op(Dvi::pop)).Build(),
       "push at byte 71 goes deeper than s=0"},
      {DviBuilder().Page(1, Op(250)).Build(), "undefined command 250 at byte 71"},
      {DviBuilder().Page(1, Op(Dvi::eop)).Build(), "byte 72 is eop, not bop"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Problem);
    EXPECT_EQ(C.Problem, CheckDvi(C.Input));
  }
}

// Tries each length from 0 to 207. Length 204 is the closest call: it is a multiple of 4, but only
// three bytes 223 remain.
TEST(CheckDvi, RejectsEveryTruncation) {
  const Bytes Good = TwoPageFile(nullptr);
  for (std::size_t n = 0; n < Good.size(); ++n) {
    SCOPED_TRACE(n);
    const Bytes Prefix(Good.begin(), Good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_NE("", CheckDvi(Prefix));
    const std::string Listing = DviListing(Prefix); // must not read past the end
    // Even a single byte must yield some text, at least the line that says where decoding stopped;
    // only empty input gives an empty listing.
    EXPECT_EQ(n == 0, Listing.empty());
  }
}

TEST(DviListing, EndsWithWhereDecodingStopped) {
  DviLayout L;
  const Bytes Good = TwoPageFile(&L);
  // Keeps 10 of the 45 bytes of the second bop. The expected position is 97, where the command
  // starts, not 107, where the bytes run out.
  const Bytes Cut(Good.begin(), Good.begin() + static_cast<std::ptrdiff_t>(L.BopPos[1] + 10));
  EXPECT_EQ("bop 1 0 0 0 0 0 0 0 0 0 p=-1\n"
            "fnt_def1 0 cmr10\n"
            "fnt_num_0\n"
            "push\n"
            "set_char_65\n"
            "pop\n"
            "eop\n"
            "stopped at byte 97: the file ends inside bop\n",
            PageListing(Cut));
  Bytes Undefined = Good;
  // Overwrites the first eop, at 96, so the listing must still show the pop before it and then
  // give up.
  Undefined[L.EopPos[0]] = 255;
  const std::string Listing = DviListing(Undefined);
  EXPECT_TRUE(Listing.ends_with("pop\nstopped at byte 96: undefined command 255\n")) << Listing;
}

// Checks how pages are cut out of a file and how a body is brought to a form in which equal pages
// compare equal whatever way their fonts were defined or selected.
TEST(DviPages, BodiesCountsAndNormalizedBody) {
  DviLayout L;
  // CheckDvi is not called on this input, so font 64 may be selected ahead of its definition, and
  // page 2 may select font 63, which is defined nowhere.
  const Bytes Body1 = FntDef1(5, "cmr10") + Op1(Dvi::fnt1, 5) + Op('A') + Op1(Dvi::fnt1, 64) +
                      FntDefN(2, 64, "cmbx10") + Xxx("x") + Op(Dvi::nop);
  const Bytes Input = DviBuilder()
                          .Font(5, "cmr10")
                          .Font(64, "cmbx10")
                          .Page(3, Body1)
                          .Between(Op(Dvi::nop))
                          .Page({4, -1}, Op1(Dvi::fnt1, 63))
                          .Build(&L);
  const std::vector<DviPage> Pages = DviPages(Input);
  ASSERT_EQ(2u, Pages.size());
  EXPECT_EQ(L.BopPos[0], Pages[0].BopPos);
  EXPECT_EQ(3, Pages[0].Counts[0]);
  EXPECT_EQ(-1, Pages[0].Prev);
  // A body excludes its bop and eop. The nop between the pages belongs to neither body, and the
  // second page's pointer skips over it to the first bop.
  EXPECT_EQ(Body1, Pages[0].Body);
  EXPECT_EQ(L.BopPos[1], Pages[1].BopPos);
  EXPECT_EQ((std::array<std::int32_t, 10>{4, -1}), Pages[1].Counts);
  EXPECT_EQ(static_cast<std::int32_t>(L.BopPos[0]), Pages[1].Prev);
  EXPECT_EQ(Op1(Dvi::fnt1, 63), Pages[1].Body);

  // Font definitions drop out, and a selection takes its shortest form: fnt1 5 becomes the
  // one-byte fnt_num_5. Those commands end at 63, so fnt1 64 stays as it is while fnt1 63 below is
  // shortened. The special and the nop are kept.
  EXPECT_EQ(Op(Dvi::fnt_num_0 + 5) + Op('A') + Op1(Dvi::fnt1, 64) + Xxx("x") + Op(Dvi::nop),
            NormalizedBody(Pages[0].Body));
  EXPECT_EQ(Op(Dvi::fnt_num_63), NormalizedBody(Pages[1].Body));
}

#ifdef _WIN32
// The Windows shell: cmd ends its lines with a carriage return and a line feed,
// and shows the working directory with backslashes.
TEST(RunExecutable, ExitCodeOutputsAndWorkDir) {
  ScopedTempDir Dir;
  std::string WindowsPath = Dir.Path();
  std::replace(WindowsPath.begin(), WindowsPath.end(), '/', '\\');
  struct Case {
    const char* Script;
    int ExitCode;
    std::string Console, Errors;
  };
  // No blank stands before the ampersands, since echo in cmd would print it as part of the text.
  const Case Cases[] = {
      {"echo out& echo err>&2& exit 3", 3, "out\r\n", "err\r\n"},
      {"cd", 0, WindowsPath + "\r\n", ""},
  };
  const char* Shell = std::getenv("ComSpec");
  // getenv gives null for an unset variable, so this must stop the test before Shell is used as a
  // path.
  ASSERT_NE(nullptr, Shell);
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Script);
    const RunResult R = RunExecutable(Shell, "cmd", {"/c", C.Script}, Dir.Path());
    EXPECT_EQ(C.ExitCode, R.ExitCode);
    EXPECT_EQ(C.Console, R.Console);
    EXPECT_EQ(C.Errors, R.Errors);
  }
}
#else
// Runs small shell scripts to check that the two output streams stay apart, that the child starts
// in the given directory and that death by a signal is told from an exit.
TEST(RunExecutable, ExitCodeOutputsWorkDirAndSignals) {
  ScopedTempDir Dir;
  struct Case {
    const char* Script;
    int ExitCode;
    std::string Console, Errors;
  };
  // Spawn sets an exit code only for a normal exit and describes a signal in its note. The kill
  // case expects this to reach the caller as -1, with the note as console text.
  const Case Cases[] = {
      {"echo out; echo err >&2; exit 3", 3, "out\n", "err\n"},
      {"pwd", 0, Dir.Path() + "\n", ""},
      {"kill -9 $$", -1, "[killed by signal 9]", ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Script);
    const RunResult R = RunExecutable("/bin/sh", "sh", {"-c", C.Script}, Dir.Path());
    EXPECT_EQ(C.ExitCode, R.ExitCode);
    EXPECT_EQ(C.Console, R.Console);
    EXPECT_EQ(C.Errors, R.Errors);
  }
}
#endif

TEST(ScopedTempDir, RemovesItsContents) {
  // Declared outside the block because the path is needed after the directory object is destroyed.
  std::string Path;
  {
    ScopedTempDir Dir;
    Path = Dir.Path();
    // With a file inside, the directory can go only if its contents are removed first.
    WriteFileBytes(Dir.File("a.dvi"), Bytes{1, 2, 3});
    EXPECT_EQ((Bytes{1, 2, 3}), ReadFileBytes(Dir.File("a.dvi")));
  }
  // An empty path would not exist either, and the next check would then pass without proving the
  // removal.
  EXPECT_FALSE(Path.empty());
  EXPECT_FALSE(FileExists(Path));
}
