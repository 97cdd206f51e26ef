// Quirlex in a pipeline, end to end: "-" as the input reads standard input,
// "-" as the output writes the DVI file to standard output (the console's text
// going to standard error), and a quiet run prints its messages alone.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/DviBuilder.hpp"
#include "support/Process.hpp"

namespace {
namespace fs = std::filesystem;

std::string Rule() {
  std::string Line;
  for (int k = 0; k < 79; ++k)
    Line += "\u2500";
  return Line + "\n";
}
const std::string Banner = Rule() + "This is Quirlex " QUIRLEX_VERSION
                                    " \u2219 Fast! Quirlex conversion program\n"
                                    "Rearranges the pages of a DVI file: selection, reversal, "
                                    "n-up and booklets.\n";

// Runs Script with the shell in Dir; "$@" in it runs the built program.
RunResult RunShell(const std::string& Script, const std::string& Dir) {
  std::vector<std::string> Args = {"-c", Script, "sh"};
  for (const std::string& Part : ProgramCommand())
    Args.push_back(Part);
  return RunExecutable("/bin/sh", "sh", Args, Dir);
}

// A directory with the fixture a4.dvi as in.dvi and the even pages of it,
// written as usual, as expected.dvi.
struct PipeSetup {
  PipeSetup() {
    fs::copy_file(FixturePath("a4.dvi"), Dir.File("in.dvi"));
    EXPECT_EQ(0, RunProgram({"2:1", "in.dvi", "expected.dvi"}, Dir.Path()).ExitCode);
    Expected = ReadFileBytes(Dir.File("expected.dvi"));
  }
  ScopedTempDir Dir;
  Bytes Expected;
};
const std::string Listing = "[ 2][ 4][ 6][ 8]\n";

} // namespace

#ifndef _WIN32
// Each way in and out gives the same bytes; the console's text goes where
// standard output is free for it, and nowhere when the run is quiet.
TEST(Pipes, InputAndOutputThroughPipesGiveTheSameOutput) {
  PipeSetup S;
  struct Case {
    std::string Script;
    std::string Console, Errors;
  };
  const Case Cases[] = {
      {"cat in.dvi | \"$@\" 2:1 - out.dvi", Banner + Listing + Rule(), ""},
      {"\"$@\" 2:1 - out.dvi <in.dvi", Banner + Listing + Rule(), ""},
      {"\"$@\" 2:1 in.dvi - | cat >out.dvi", "", Banner + Listing + Rule()},
      {"cat in.dvi | \"$@\" 2:1 - - | cat >out.dvi", "", Banner + Listing + Rule()},
      {"cat in.dvi | \"$@\" -q 2:1 - - | cat >out.dvi", "", ""},
      {"\"$@\" --quiet 2:1 in.dvi out.dvi", "", ""},
      {"\"$@\" 2:1 in.dvi - >out.dvi", "", Banner + Listing + Rule()}, // a file as standard output
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Script);
    fs::remove(S.Dir.File("out.dvi"));
    const RunResult R = RunShell(C.Script, S.Dir.Path());
    EXPECT_EQ(0, R.ExitCode) << R.Errors;
    EXPECT_EQ(C.Console, R.Console);
    EXPECT_EQ(C.Errors, R.Errors);
    EXPECT_EQ(S.Expected, ReadFileBytes(S.Dir.File("out.dvi")));
  }
}

// A quiet run says what stopped it on standard error alone, with the same
// exit status; the usage text too.
TEST(Pipes, AQuietRunPrintsItsMessagesAloneOnStandardError) {
  PipeSetup S;
  struct Case {
    std::string Script;
    int ExitCode;
    std::string ErrorsStart;
  };
  const Case Cases[] = {
      {"\"$@\" -q 2:1 none.dvi out.dvi", 1,
       "QUIRLEX: ! can't open input file (fatal).\nquirlex: cannot open 'none.dvi'"},
      {"\"$@\" -q 2:1 in.dvi", 2,
       "quirlex: give the first argument, the input and the output names\n"
       "QUIRLEX: give the first argument, the input and the output names.\n"},
      {"echo no | \"$@\" -q 2:1 - out.dvi", 1, "QUIRLEX: ! "},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Script);
    const RunResult R = RunShell(C.Script, S.Dir.Path());
    EXPECT_EQ(C.ExitCode, R.ExitCode);
    EXPECT_EQ("", R.Console);
    EXPECT_TRUE(R.Errors.starts_with(C.ErrorsStart)) << R.Errors;
    EXPECT_FALSE(fs::exists(S.Dir.File("out.dvi")));
  }
}

// Standard output and standard input are still refused where they are the
// input file, which keeps its bytes; a standard input copied to a file of its
// own leaves nothing behind where temporary files go.
TEST(Pipes, TheInputFileStaysProtected) {
  PipeSetup S;
  const Bytes Input = ReadFileBytes(S.Dir.File("in.dvi"));
  fs::create_directory(S.Dir.File("tmp"));
  struct Case {
    std::string Script;
    std::string Fatal;
  };
  const Case Cases[] = {
      {"\"$@\" 2:1 in.dvi - >>in.dvi", "! output file is the input file"},
      {"\"$@\" 2:1 - in.dvi <in.dvi", "! output file is the input file"},
      {"cat in.dvi | TMPDIR=tmp \"$@\" 2:1 - in.dvi", ""}, // a pipe is no file: the name is free
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Script);
    const RunResult R = RunShell(C.Script, S.Dir.Path());
    if (C.Fatal.empty()) {
      EXPECT_EQ(0, R.ExitCode) << R.Console;
      EXPECT_EQ(S.Expected, ReadFileBytes(S.Dir.File("in.dvi")));
      EXPECT_TRUE(fs::is_empty(S.Dir.File("tmp")));
      continue;
    }
    EXPECT_EQ(1, R.ExitCode);
    EXPECT_NE(std::string::npos, (R.Console + R.Errors).find("QUIRLEX: " + C.Fatal + " (fatal)."))
        << R.Console << R.Errors;
    EXPECT_EQ(Input, ReadFileBytes(S.Dir.File("in.dvi")));
  }
}
#endif
