// The output file and its buffer: the name rule, the refusal to overwrite the
// input, the appending operations, and which bytes reach the disk when.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/OutputSetup.hpp"

namespace {

// A small valid input whose bytes the copying tests can point at.
Bytes SmallInput() {
  return DviBuilder().Font(0, "cmr10").Page(1, Op(Dvi::fnt_num_0) + Op('A')).Build();
}

// A 16384-byte buffer's worth of input and more, so that copies cross buffer ends.
Bytes LargeInput() {
  std::string Text(40000, 'x');
  for (std::size_t j = 0; j < Text.size(); ++j)
    Text[j] = static_cast<char>(j % 251);
  return DviBuilder().Page(1, XxxN(2, Text)).Build();
}

} // namespace

TEST(OpenOutput, AppendsDviOnlyToANameWithoutAnyDot) {
  struct Case {
    std::string_view Name;
    std::string_view Created;
  };
  const Case Cases[] = {
      {"twoup", "twoup.DVI"},         {"twoup.dvi", "twoup.dvi"}, {"twoup.", "twoup."},
      {"sub.d/twoup", "sub.d/twoup"}, // the only dot is in a directory name
      {"sub.d/../twoup", "twoup"},    // and in a parent-directory reference
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    InputSetup Setup(SmallInput());
    ASSERT_EQ("", Setup.Open());
    std::filesystem::create_directory(Setup.Dir.File("sub.d"));
    OutputFile Out(Setup.Con, Setup.In);
    EXPECT_EQ("", FatalText([&] {
                Out.OpenOutput(Setup.Dir.File(C.Name));
                Out.FinishOutput();
              }));
    EXPECT_TRUE(FileExists(Setup.Dir.File(C.Created)));
    EXPECT_FALSE(FileExists(Setup.Dir.File(std::string(C.Created) + ".DVI")));
  }
}

TEST(OpenOutput, ReplacesAnExistingFileOnlyWhenFinished) {
  InputSetup Setup(SmallInput());
  ASSERT_EQ("", Setup.Open());
  const std::string Path = Setup.Dir.File("out.dvi");
  WriteFileBytes(Path, Bytes(100, 7));
  OutputFile Out(Setup.Con, Setup.In);
  ASSERT_EQ("", FatalText([&] {
              Out.OpenOutput(Path);
              Out.PutByte(1);
            }));
  EXPECT_EQ(Bytes(100, 7), ReadFileBytes(Path));
  EXPECT_NE("", UnfinishedOutput(Setup.Dir.Path()));
  EXPECT_EQ(1, Out.ByteCount());
  ASSERT_EQ("", FatalText([&] { Out.FinishOutput(); }));
  EXPECT_EQ(Bytes{1}, ReadFileBytes(Path));
  EXPECT_EQ("", UnfinishedOutput(Setup.Dir.Path()));
}

TEST(OpenOutput, RefusesEveryNameThatLeadsToTheInput) {
  const Bytes Input = SmallInput();
  InputSetup Setup(Input);
  ASSERT_EQ("", Setup.Open());
  const std::string& Dir = Setup.Dir.Path();
  std::filesystem::create_directory(Dir + "/sub");
  std::filesystem::create_hard_link(Setup.Path, Dir + "/hard.dvi");
  std::vector<std::string> Names = {Setup.Path, Dir + "/./input.dvi", Dir + "/sub/../input.dvi",
                                    Dir + "/hard.dvi"};
  // Symbolic links where the system lets the test make them.
  if (MakeSymlink(Setup.Path, Dir + "/soft.dvi") && MakeSymlink(Setup.Path, Dir + "/paper.DVI")) {
    Names.push_back(Dir + "/soft.dvi");
    Names.push_back(Dir + "/paper"); // becomes paper.DVI, a link to the input
  }
  // Where the case of letters does not matter, the name in capitals is the input.
  if (!NamesAreCaseSensitive(Dir))
    Names.push_back(Dir + "/INPUT.DVI");
  for (const std::string& Name : Names) {
    SCOPED_TRACE(Name);
    OutputFile Out(Setup.Con, Setup.In);
    EXPECT_EQ("! output file is the input file", FatalText([&] { Out.OpenOutput(Name); }));
    EXPECT_EQ(Input, ReadFileBytes(Setup.Path));
  }
}

TEST(OpenOutput, ReportsAFileThatCannotBeWritten) {
  InputSetup Setup(SmallInput());
  ASSERT_EQ("", Setup.Open());
  std::filesystem::create_directory(Setup.Dir.File("taken.d"));
  std::vector<std::string> Names = {Setup.Dir.File("missing/out.dvi"), Setup.Dir.File("taken.d")};
  // A read-only file, where the permissions bind this user (not the
  // administrator): refused as it stands, before anything is written.
  const std::string ReadOnly = Setup.Dir.File("readonly.dvi");
  WriteFileBytes(ReadOnly, Bytes(10, 3));
  std::filesystem::permissions(ReadOnly, std::filesystem::perms::owner_read);
  if (!std::ofstream(ReadOnly, std::ios::app))
    Names.push_back(ReadOnly);
  for (const std::string& Name : Names) {
    SCOPED_TRACE(Name);
    OutputFile Out(Setup.Con, Setup.In);
    EXPECT_EQ("! can't open output file", FatalText([&] { Out.OpenOutput(Name); }));
  }
  EXPECT_EQ(Bytes(10, 3), ReadFileBytes(ReadOnly));
  EXPECT_EQ("", UnfinishedOutput(Setup.Dir.Path()));
}

TEST(OutputFile, AppendsBytesBigEndianAndLengthPrefixed) {
  const Bytes Input = SmallInput();
  const auto InputSize = static_cast<std::int64_t>(Input.size());
  const std::string Long(255, 'q');
  struct Case {
    std::string_view Name;
    std::function<void(OutputFile&)> Append;
    Bytes Expected;
  };
  const Case Cases[] = {
      {"PutByte 7", [](OutputFile& Out) { Out.PutByte(7); }, {7}},
      {"PutPair 258", [](OutputFile& Out) { Out.PutPair(258); }, {1, 2}},
      {"PutPair 65535", [](OutputFile& Out) { Out.PutPair(65535); }, {255, 255}},
      {"PutQuad -1", [](OutputFile& Out) { Out.PutQuad(-1); }, {255, 255, 255, 255}},
      {"PutQuad 0x12345678",
       [](OutputFile& Out) { Out.PutQuad(0x12345678); },
       {0x12, 0x34, 0x56, 0x78}},
      {"PutQuad -2^31", [](OutputFile& Out) { Out.PutQuad(INT32_MIN); }, {0x80, 0, 0, 0}},
      {"PutString empty", [](OutputFile& Out) { Out.PutString(""); }, {0}},
      {"PutString ab", [](OutputFile& Out) { Out.PutString("ab"); }, {2, 'a', 'b'}},
      {"PutString 255", [&](OutputFile& Out) { Out.PutString(Long); },
       Bytes{255} + Bytes(255, 'q')},
      {"CopyInputBytes 3 4", [](OutputFile& Out) { Out.CopyInputBytes(3, 4); },
       Bytes(Input.begin() + 3, Input.begin() + 7)},
      {"CopyInputBytes whole", [&](OutputFile& Out) { Out.CopyInputBytes(0, InputSize); }, Input},
      {"CopyInputBytes 0", [](OutputFile& Out) { Out.CopyInputBytes(0, 0); }, {}},
      {"CopyInputBytes -5", [](OutputFile& Out) { Out.CopyInputBytes(0, -5); }, {}},
      // A count of 0 reads nothing, so even an offset past the input is harmless.
      {"CopyInputBytes 0 past the end",
       [&](OutputFile& Out) { Out.CopyInputBytes(InputSize + 100, 0); },
       {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    InputSetup Setup(Input);
    ASSERT_EQ("", Setup.Open());
    OutputFile Out(Setup.Con, Setup.In);
    const std::string Path = Setup.Dir.File("out.dvi");
    EXPECT_EQ("", FatalText([&] {
                Out.OpenOutput(Path);
                C.Append(Out);
                EXPECT_EQ(static_cast<std::int64_t>(C.Expected.size()), Out.ByteCount());
                Out.FinishOutput();
              }));
    EXPECT_EQ(C.Expected, ReadFileBytes(Path));
  }
}

TEST(OutputFile, TheBufferBeginsOnAPageBoundary) {
  // Every write goes from the buffer's first byte to an offset that is a
  // multiple of the unit, so that both sides share their place in a page.
  InputSetup Setup(SmallInput());
  ASSERT_EQ("", Setup.Open());
  for (int k = 0; k < 3; ++k) {
    const OutputFile Out(Setup.Con, Setup.In);
    ASSERT_NE(nullptr, Out.BufferStart());
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(Out.BufferStart()) % 4096);
  }
}

TEST(OutputFile, AStopLeavesExactlyTheWholeUnitsAppended) {
  // Units of 16384 bytes, written eight at a time: a stop, whatever the
  // message, writes the whole units still held first; a unit not yet full is
  // lost. Finishing writes everything.
  // The file is written under a name of its own, which a stop removes with
  // it, and takes the output name when it is finished.
  for (const std::size_t Count :
       {std::size_t{16383}, std::size_t{16384}, std::size_t{16385}, std::size_t{40000},
        std::size_t{131072}, std::size_t{131073}, std::size_t{300000}}) {
    for (const bool Stop : {true, false}) {
      SCOPED_TRACE(testing::Message() << Count << (Stop ? " bytes, then a stop" : " bytes"));
      InputSetup Setup(SmallInput());
      ASSERT_EQ("", Setup.Open());
      Bytes Expected;
      const std::string Path = Setup.Dir.File("out.dvi");
      {
        OutputFile Out(Setup.Con, Setup.In);
        ASSERT_EQ("", FatalText([&] {
                    Out.OpenOutput(Path);
                    for (std::size_t j = 0; j < Count; ++j) {
                      const auto b = static_cast<std::uint8_t>(j % 253);
                      Out.PutByte(b);
                      Expected.push_back(b);
                    }
                    ASSERT_EQ(static_cast<std::int64_t>(Count), Out.ByteCount());
                  }));
        if (Stop) {
          EXPECT_EQ("! stop", FatalText([&] { throw Out.Settled(RunStop{1, "! stop", {}}); }));
          Expected.resize(Count / 16384 * 16384);
          EXPECT_EQ(Expected, ReadFileBytes(UnfinishedOutput(Setup.Dir.Path())));
        } else {
          ASSERT_EQ("", FatalText([&] { Out.FinishOutput(); }));
        }
      }
      EXPECT_EQ("", UnfinishedOutput(Setup.Dir.Path()));
      if (Stop)
        EXPECT_FALSE(FileExists(Path));
      else
        EXPECT_EQ(Expected, ReadFileBytes(Path));
    }
  }
}

TEST(CopyInputBytes, KeepsEveryByteAcrossBufferAndBlockEnds) {
  const Bytes Input = LargeInput();
  // Starting 100 bytes in, the copy crosses both buffer ends at different places
  // within the input's blocks.
  for (const std::size_t Lead : {std::size_t{0}, std::size_t{100}, std::size_t{16383}}) {
    SCOPED_TRACE(Lead);
    InputSetup Setup(Input);
    ASSERT_EQ("", Setup.Open());
    OutputFile Out(Setup.Con, Setup.In);
    const std::string Path = Setup.Dir.File("out.dvi");
    ASSERT_EQ("", FatalText([&] {
                Out.OpenOutput(Path);
                for (std::size_t j = 0; j < Lead; ++j)
                  Out.PutByte(1);
                Out.CopyInputBytes(0, static_cast<std::int64_t>(Input.size()));
                EXPECT_EQ(static_cast<std::int64_t>(Lead + Input.size()), Out.ByteCount());
                Out.FinishOutput();
              }));
    EXPECT_EQ(Bytes(Lead, 1) + Input, ReadFileBytes(Path));
  }
}

TEST(CopyInputBytes, RefusesARunPastTheEndOfTheInput) {
  const Bytes Input = SmallInput();
  const auto Size = static_cast<std::int64_t>(Input.size());
  struct Case {
    std::int64_t Pos, Count;
  };
  const Case Cases[] = {{Size - 2, 3}, {Size, 1}, {0, Size + 1}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Pos << " " << C.Count);
    InputSetup Setup(Input);
    ASSERT_EQ("", Setup.Open());
    OutputFile Out(Setup.Con, Setup.In);
    EXPECT_EQ("! DVI Byte out of range requested", FatalText([&] {
                Out.OpenOutput(Setup.Dir.File("out.dvi"));
                Out.CopyInputBytes(C.Pos, C.Count);
              }));
  }
}

TEST(OutputFile, StopKeepsOnlyTheFullBuffersWrittenBeforeIt) {
  const Bytes Input = SmallInput();
  InputSetup Setup(Input);
  ASSERT_EQ("", Setup.Open());
  const std::string Path = Setup.Dir.File("out.dvi");
  {
    OutputFile Out(Setup.Con, Setup.In);
    EXPECT_EQ("! DVI Byte out of range requested", FatalText([&] {
                Out.OpenOutput(Path);
                for (int j = 0; j < 20000; ++j)
                  Out.PutByte(9);
                try {
                  Out.CopyInputBytes(static_cast<std::int64_t>(Input.size()), 1);
                } catch (const RunStop& Stop) {
                  throw Out.Settled(Stop); // as the run's one catch
                }
              }));
    EXPECT_EQ(Bytes(16384, 9), ReadFileBytes(UnfinishedOutput(Setup.Dir.Path())));
  } // the writer is gone, and the file it wrote with it
  EXPECT_EQ("", UnfinishedOutput(Setup.Dir.Path()));
  EXPECT_FALSE(FileExists(Path));
}

#ifndef _WIN32
// A name made during the run into a link to another file is not replaced, and
// that file is left alone: the output goes where the name led when the run
// began, or nowhere.
TEST(FinishOutput, RefusesANameChangedDuringTheRun) {
  InputSetup Setup(SmallInput());
  ASSERT_EQ("", Setup.Open());
  const std::string Victim = Setup.Dir.File("victim.dvi");
  WriteFileBytes(Victim, Bytes(50, 9));
  struct Case {
    const char* Output;  // the output name
    const char* Changed; // the name it leads to, changed during the run
    bool MadeLink;       // into a link to the victim, or else into a new file
  };
  const Case Cases[] = {
      {"out.dvi", "out.dvi", true},
      {"out.dvi", "out.dvi", false},
      {"link.dvi", "first.dvi", true}, // the file a link leads to
  };
  ASSERT_TRUE(MakeSymlink("first.dvi", Setup.Dir.File("link.dvi")));
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Changed);
    const std::string Changed = Setup.Dir.File(C.Changed);
    std::filesystem::remove(Changed);
    WriteFileBytes(Changed, Bytes(100, 7));
    {
      OutputFile Out(Setup.Con, Setup.In);
      Out.BeforeMove([&] {
        std::filesystem::remove(Changed);
        if (C.MadeLink)
          MakeSymlink(Victim, Changed);
        else
          WriteFileBytes(Changed, Bytes(3, 3));
      });
      EXPECT_EQ("! can't move the output file into place", FatalText([&] {
                  Out.OpenOutput(Setup.Dir.File(C.Output));
                  Out.PutByte(1);
                  Out.FinishOutput();
                }));
    }
    EXPECT_EQ(C.MadeLink, std::filesystem::is_symlink(Changed));
    EXPECT_EQ(C.MadeLink ? Bytes(50, 9) : Bytes(3, 3), ReadFileBytes(Changed));
    EXPECT_EQ(Bytes(50, 9), ReadFileBytes(Victim));
    EXPECT_EQ("", UnfinishedOutput(Setup.Dir.Path()));
  }
}

// While the run goes, the file written under a name of its own is no more open
// to others than the file it is to replace; a new name gets the permissions of
// any new file.
TEST(OpenOutput, TheUnfinishedFileIsNoMoreOpenThanTheOneItReplaces) {
  namespace fs = std::filesystem;
  using P = fs::perms;
  InputSetup Setup(SmallInput());
  ASSERT_EQ("", Setup.Open());
  const std::string Path = Setup.Dir.File("out.dvi");
  const P Modes[] = {P::owner_read | P::owner_write, P::owner_read | P::owner_write | P::group_read,
                     P::owner_all | P::group_read | P::group_exec | P::others_read};
  for (const P Mode : Modes) {
    SCOPED_TRACE(static_cast<int>(Mode));
    WriteFileBytes(Path, Bytes(100, 7));
    fs::permissions(Path, Mode);
    OutputFile Out(Setup.Con, Setup.In);
    ASSERT_EQ("", FatalText([&] { Out.OpenOutput(Path); }));
    EXPECT_EQ(Mode, fs::status(UnfinishedOutput(Setup.Dir.Path())).permissions());
    ASSERT_EQ("", FatalText([&] { Out.FinishOutput(); }));
    EXPECT_EQ(Mode, fs::status(Path).permissions());
  }
  // A new name: as the file any program makes there.
  fs::remove(Path);
  WriteFileBytes(Setup.Dir.File("plain.dvi"), Bytes{1});
  OutputFile Out(Setup.Con, Setup.In);
  ASSERT_EQ("", FatalText([&] {
              Out.OpenOutput(Path);
              Out.FinishOutput();
            }));
  EXPECT_EQ(fs::status(Setup.Dir.File("plain.dvi")).permissions(), fs::status(Path).permissions());
}
#endif
