// How a run replaces its output name, end to end: what it leaves when it is
// stopped from outside (a signal, a memory limit), the names that are written
// as they stand (descriptors, pipes), the names it refuses, and the shared
// directories where other users may have planted files.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/DviBuilder.hpp"
#include "support/Process.hpp"

namespace {
namespace fs = std::filesystem;

// The bytes of an earlier output under the name.
const Bytes Earlier(45324, 'k');

std::string FatalLine(const std::string& Message) {
  return "\nQUIRLEX: " + Message + " (fatal).\n";
}

std::vector<std::string> FilesIn(const std::string& Dir) {
  std::vector<std::string> Names;
  for (const auto& Entry : fs::directory_iterator(Dir))
    Names.push_back(Entry.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

// A run long enough to be caught in its middle: 64000 sheets of one page each,
// whose listing (some 130 KB) fills a pipe that is not read, so the run waits
// on it until it is stopped.
std::vector<std::string> LongRun(const std::string& Output = "out.dvi") {
  return {"(8000/1)", FixturePath("a4.dvi"), Output};
}

// The bytes a run writes for a layout of a fixture when nothing is in its way.
Bytes ExpectedOutput(const std::string& Layout, const std::string& Fixture) {
  ScopedTempDir Dir;
  EXPECT_EQ(0, RunProgram({Layout, FixturePath(Fixture), "expected.dvi"}, Dir.Path()).ExitCode);
  return ReadFileBytes(Dir.File("expected.dvi"));
}

// The program's command line run by the shell with Redirections, in Dir.
RunResult RunRedirected(const std::string& Redirections, const std::vector<std::string>& Args,
                        const std::string& Dir) {
  std::vector<std::string> ShellArgs = {"-c", "exec \"$0\" \"$@\" " + Redirections};
  for (const std::string& Part : ProgramCommand())
    ShellArgs.push_back(Part);
  ShellArgs.insert(ShellArgs.end(), Args.begin(), Args.end());
  return RunExecutable("/bin/sh", "sh", ShellArgs, Dir);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

} // namespace

#ifndef _WIN32
// Each terminating signal in the middle of a run removes the file written under
// a name of its own and ends the run by that signal, the old output as it was.
TEST(OutputReplacement, ATerminatingSignalRemovesTheUnfinishedOutput) {
  if (ProgramRunsEmulated())
    GTEST_SKIP() << "the emulator takes signals of its own";
  for (const int Signal :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF}) {
    SCOPED_TRACE(Signal);
    ScopedTempDir Dir;
    WriteFileBytes(Dir.File("out.dvi"), Earlier);
    ChildSetup Setup;
    Setup.Signal = Signal;
    Setup.SignalDirectory = Dir.Path();
    const RunResult R = RunProgram(LongRun(), Dir.Path(), Setup);
    EXPECT_EQ(-1, R.ExitCode);
    EXPECT_TRUE(R.Console.ends_with("[killed by signal " + std::to_string(Signal) + "]"))
        << R.Console.substr(R.Console.size() > 200 ? R.Console.size() - 200 : 0);
    EXPECT_EQ(Earlier, ReadFileBytes(Dir.File("out.dvi")));
    EXPECT_EQ(std::vector<std::string>{"out.dvi"}, FilesIn(Dir.Path()));
  }
}

// Memory refused at any moment of a run that reorders pages is a fatal message
// of its own, never an abort, and leaves the output name as it was. The limits
// run from those under which the program cannot even start to one that lets
// the whole run through.
TEST(OutputReplacement, MemoryRefusedAnywhereIsAFatalMessage) {
  if (ProgramRunsEmulated() || Sanitized)
    GTEST_SKIP() << "the emulator and the sanitizers need memory of their own";
  const std::vector<std::string> Args = {"1:-0", FixturePath("long.dvi"), "out.dvi"};
  const Bytes Expected = ExpectedOutput("1:-0", "long.dvi");
  int OutOfMemory = 0;
  bool Completed = false;
  for (std::int64_t Kilobytes = 1000; Kilobytes <= 32000 && !Completed; Kilobytes += 50) {
    SCOPED_TRACE(Kilobytes);
    ScopedTempDir Dir;
    WriteFileBytes(Dir.File("out.dvi"), Earlier);
    ChildSetup Setup;
    Setup.MemoryLimit = Kilobytes * 1024;
    const RunResult R = RunProgram(Args, Dir.Path(), Setup);
    // Under the smallest limits the system cannot load the program at all.
    if (R.Console.find("This is Quirlex") == std::string::npos && R.ExitCode != 1)
      continue;
    EXPECT_EQ(std::vector<std::string>{"out.dvi"}, FilesIn(Dir.Path()));
    if (R.ExitCode == 0) {
      Completed = true;
      EXPECT_EQ(Expected, ReadFileBytes(Dir.File("out.dvi")));
      continue;
    }
    ASSERT_EQ(1, R.ExitCode) << R.Console << R.Errors;
    EXPECT_TRUE(R.Console.ends_with(" (fatal).\n")) << R.Console;
    EXPECT_EQ(Earlier, ReadFileBytes(Dir.File("out.dvi")));
    if (R.Console.ends_with(FatalLine("! out of memory")))
      ++OutOfMemory;
  }
  EXPECT_TRUE(Completed);
  EXPECT_GT(OutOfMemory, 0);
}

// The descriptors' names are never given ".DVI": the one that is standard
// output is refused, whatever it writes to; another is written as the shell
// writes it.
TEST(OutputReplacement, DescriptorNamesAreWrittenAsTheyStand) {
  ScopedTempDir Dir;
  fs::copy_file(FixturePath("a4.dvi"), Dir.File("in.dvi"));
  const RunResult ToFile =
      RunRedirected(">console.txt", {"2:1", "in.dvi", "/dev/stdout"}, Dir.Path());
  EXPECT_EQ(1, ToFile.ExitCode);
  const Bytes Console = ReadFileBytes(Dir.File("console.txt"));
  EXPECT_TRUE(std::string(Console.begin(), Console.end())
                  .ends_with(FatalLine("! output file is standard output")));
  EXPECT_FALSE(FileExists("/dev/stdout.DVI"));
  // Standard error and descriptor 3 open on a file (not emptied by the shell)
  // give it the output whole, in place of what it held.
  const Bytes Expected = ExpectedOutput("2:1", "a4.dvi");
  for (const std::string Name : {"/dev/stderr", "/dev/fd/3", "/proc/self/fd/3"}) {
    SCOPED_TRACE(Name);
    if (!fs::exists(Name.substr(0, Name.rfind('/'))))
      continue;
    WriteFileBytes(Dir.File("held.dvi"), Earlier);
    const std::string Descriptor = Name == "/dev/stderr" ? "2" : "3";
    const RunResult R =
        RunRedirected(Descriptor + "<>held.dvi", {"2:1", "in.dvi", Name}, Dir.Path());
    EXPECT_EQ(0, R.ExitCode) << R.Console;
    EXPECT_EQ(Expected, ReadFileBytes(Dir.File("held.dvi")));
  }
  EXPECT_EQ((std::vector<std::string>{"console.txt", "held.dvi", "in.dvi"}), FilesIn(Dir.Path()));
}

// A named pipe that no process reads is said so at once; a name without a file
// name in it, and a path the system can open however long, are answered as such.
TEST(OutputReplacement, PipesWithoutReadersDirectoriesAndLongPaths) {
  ScopedTempDir Dir;
  fs::copy_file(FixturePath("a4.dvi"), Dir.File("in.dvi"));
  ASSERT_TRUE(MakeFifo(Dir.File("pipe")));
  fs::create_directory(Dir.File("dd"));
  struct Case {
    std::string Output, Fatal;
  };
  const Case Cases[] = {
      {"pipe", "! no process reads the pipe"}, {"dd/", "! can't open output file"},
      {"dd", "! can't open output file"}, // becomes dd.DVI, in no directory dd.DVI
      {"dd/..", "! can't open output file"},   {"", "! can't open output file"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Output);
    fs::create_directory(Dir.File("dd.DVI"));
    const RunResult R = RunProgram({"2:1", "in.dvi", C.Output}, Dir.Path());
    EXPECT_EQ(1, R.ExitCode);
    EXPECT_TRUE(R.Console.ends_with(FatalLine(C.Fatal))) << R.Console;
    EXPECT_TRUE(fs::is_empty(Dir.File("dd")));
    EXPECT_TRUE(fs::is_empty(Dir.File("dd.DVI")));
  }
  // A directory nested so deep that the output's name comes near the longest
  // path the system opens, and a name of its own beside it would pass it.
  std::string Deep = Dir.Path();
  while (Deep.size() < 4000)
    Deep += "/" + std::string(std::min<std::size_t>(200, 4000 - Deep.size()), 'd');
  fs::create_directories(Deep);
  const std::string Output = Deep + "/long.dvi";
  ASSERT_LT(Output.size(), 4095u);
  const RunResult R = RunProgram({"2:1", "in.dvi", Output}, Dir.Path());
  EXPECT_EQ(0, R.ExitCode) << R.Console;
  EXPECT_EQ(ExpectedOutput("2:1", "a4.dvi"), ReadFileBytes(Output));
  EXPECT_EQ(std::vector<std::string>{"long.dvi"}, FilesIn(Deep));
}

// A hard link to the output is left with the old bytes: the name gets a new
// file, as a move gives it.
TEST(OutputReplacement, AHardLinkKeepsTheOldFile) {
  ScopedTempDir Dir;
  fs::copy_file(FixturePath("a4.dvi"), Dir.File("in.dvi"));
  WriteFileBytes(Dir.File("out.dvi"), Earlier);
  fs::create_hard_link(Dir.File("out.dvi"), Dir.File("other.dvi"));
  EXPECT_EQ(0, RunProgram({"2:1", "in.dvi", "out.dvi"}, Dir.Path()).ExitCode);
  EXPECT_EQ(ExpectedOutput("2:1", "a4.dvi"), ReadFileBytes(Dir.File("out.dvi")));
  EXPECT_EQ(Earlier, ReadFileBytes(Dir.File("other.dvi")));
}

// The extended attributes and the access list of a replaced file pass to the
// new one: a user named in the list keeps the access the list gives.
TEST(OutputReplacement, AReplacedFileKeepsItsAttributesAndAccessList) {
  ScopedTempDir Dir;
  fs::copy_file(FixturePath("a4.dvi"), Dir.File("in.dvi"));
  const std::string Out = Dir.File("out.dvi");
  WriteFileBytes(Out, Earlier);
  fs::permissions(Out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  if (!SetAttribute(Out, "user.note", Bytes{'k', 'e', 'p', 't'}))
    GTEST_SKIP() << "no extended attributes here";
  // The access list as the system stores it: version 2, then (tag,
  // permissions, id) entries, little-endian: the owner rw, user 65534 rw,
  // the group r, the mask rw, others nothing.
  const Bytes AccessList = {2,    0, 0, 0,                         //
                            1,    0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF, //
                            2,    0, 6, 0, 0xFE, 0xFF, 0,    0,    //
                            4,    0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF, //
                            0x10, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF, //
                            0x20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  const bool HasList = SetAttribute(Out, "system.posix_acl_access", AccessList);
  const fs::perms Before = fs::status(Out).permissions();
  ASSERT_EQ(0, RunProgram({"2:1", "in.dvi", "out.dvi"}, Dir.Path()).ExitCode);
  EXPECT_EQ(ExpectedOutput("2:1", "a4.dvi"), ReadFileBytes(Out));
  EXPECT_EQ((Bytes{'k', 'e', 'p', 't'}), GetAttribute(Out, "user.note"));
  if (HasList) {
    EXPECT_EQ(AccessList, GetAttribute(Out, "system.posix_acl_access"));
  }
  EXPECT_EQ(Before, fs::status(Out).permissions());
}

// Where another user can act: a shared directory (the sticky bit, as /tmp)
// where another user planted a name, and a directory of another user, who
// turns the output name into a link to a file of the administrator's.
TEST(OutputReplacement, FilesOfOtherUsersInTheirDirectories) {
  if (!RunsAsAdministrator())
    GTEST_SKIP() << "only the administrator can give files to another user";
  const long Nobody = 65534;
  ScopedTempDir Dir;
  fs::copy_file(FixturePath("a4.dvi"), Dir.File("in.dvi"));
  const std::string Shared = Dir.File("shared");
  fs::create_directory(Shared);
  fs::permissions(Shared, fs::perms::all | fs::perms::sticky_bit);
  // A planted file that anyone may read and write, and a planted pipe: the
  // administrator's run writes into neither, and the pipe does not hold it.
  WriteFileBytes(Shared + "/planted.dvi", Earlier);
  fs::permissions(Shared + "/planted.dvi",
                  fs::perms::all &
                      ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
  ASSERT_TRUE(GiveTo(Shared + "/planted.dvi", Nobody, Nobody));
  ASSERT_TRUE(MakeFifo(Shared + "/pipe.dvi"));
  ASSERT_TRUE(GiveTo(Shared + "/pipe.dvi", Nobody, Nobody));
  // A planted link to a file of the administrator's is not followed.
  WriteFileBytes(Dir.File("secret.dvi"), Earlier);
  ASSERT_TRUE(MakeSymlink(Dir.File("secret.dvi"), Shared + "/link.dvi"));
  ASSERT_TRUE(GiveTo(Shared + "/link.dvi", Nobody, Nobody));
  for (const std::string Name : {"planted.dvi", "pipe.dvi", "link.dvi"}) {
    SCOPED_TRACE(Name);
    const RunResult R = RunProgram({"2:1", "../in.dvi", Name}, Shared);
    EXPECT_EQ(1, R.ExitCode);
    EXPECT_NE(std::string::npos, R.Console.find("(fatal)")) << R.Console;
  }
  EXPECT_EQ(Earlier, ReadFileBytes(Shared + "/planted.dvi"));
  EXPECT_EQ((FileOwner{Nobody, Nobody}), OwnerOf(Shared + "/planted.dvi"));
  EXPECT_EQ(Earlier, ReadFileBytes(Dir.File("secret.dvi")));
  EXPECT_EQ((std::vector<std::string>{"link.dvi", "pipe.dvi", "planted.dvi"}), FilesIn(Shared));
  // The administrator's own file there is replaced as anywhere.
  const RunResult Own = RunProgram({"2:1", "../in.dvi", "own.dvi"}, Shared);
  EXPECT_EQ(0, Own.ExitCode) << Own.Console;

  // In a directory of another user, the replaced file keeps that user's
  // ownership and the administrator's run gives nothing else away.
  const std::string Theirs = Dir.File("theirs");
  fs::create_directory(Theirs);
  WriteFileBytes(Theirs + "/out.dvi", Earlier);
  fs::permissions(Theirs + "/out.dvi", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(GiveTo(Theirs + "/out.dvi", Nobody, Nobody));
  ASSERT_TRUE(GiveTo(Theirs, Nobody, Nobody));
  const RunResult R = RunProgram({"2:1", "../in.dvi", "out.dvi"}, Theirs);
  EXPECT_EQ(0, R.ExitCode) << R.Console;
  EXPECT_EQ((FileOwner{Nobody, Nobody}), OwnerOf(Theirs + "/out.dvi"));
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
            fs::status(Theirs + "/out.dvi").permissions());
}
#endif
