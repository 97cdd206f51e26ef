// The input file, the block cache and the big-endian readers: which file is
// opened, the block size and buffer count, which blocks are read from the file
// (BlockReadsFromFile), and the values and limits of the readers.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <numeric>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/Harness.hpp"

namespace {

constexpr std::size_t RingOnlyBudget = 10 * 512; // ten 512-byte buffers: no private ones

// A byte for every offset that differs from its neighbours and between blocks,
// so that a byte served from the wrong place or the wrong block shows.
std::uint8_t PatternByte(std::int64_t i) {
  return static_cast<std::uint8_t>((static_cast<std::uint64_t>(i) * 2654435761u) >> 13);
}

Bytes PatternBytes(std::size_t Size) {
  Bytes Out(Size);
  for (std::size_t i = 0; i < Size; ++i)
    Out[i] = PatternByte(static_cast<std::int64_t>(i));
  return Out;
}

// An InputAccess over a file that the test made itself, with its console on a string.
struct OpenedFile {
  explicit OpenedFile(std::size_t MemoryBudget = DefaultMemoryBudget) : In(Con, MemoryBudget) {}
  std::string OpenOnly(const std::string& Name) {
    return FatalText([&] { In.OpenInput(Name); });
  }
  std::string Open(const std::string& Name) {
    return FatalText([&] {
      In.OpenInput(Name);
      In.InitBlockCache();
    });
  }
  std::ostringstream Text;
  Console Con{Text};
  InputAccess In;
};

} // namespace

TEST(OpenInput, TriesTheNameThenDVIThenDvi) {
  struct Case {
    std::string_view Title;
    std::vector<std::pair<std::string, std::size_t>> Files; // name, size
    std::vector<std::string> Directories;
    std::string Given;
    std::int64_t OpenedSize;              // which file was opened, told by its size; -1 = none
    bool NeedsCaseSensitiveNames = false; // doc.DVI and doc.dvi as two files
  };
  const Case Cases[] = {
      {"name as given", {{"doc", 11}, {"doc.DVI", 12}, {"doc.dvi", 13}}, {}, "doc", 11, true},
      {"upper-case extension", {{"doc.DVI", 12}, {"doc.dvi", 13}}, {}, "doc", 12, true},
      {"lower-case extension", {{"doc.dvi", 13}}, {}, "doc", 13},
      {"appended after an extension", {{"doc.tex.DVI", 14}}, {}, "doc.tex", 14},
      {"directory passed over", {{"doc.DVI", 12}}, {"doc"}, "doc", 12},
      {"directories only", {}, {"doc", "doc.DVI", "doc.dvi"}, "doc", -1},
      {"nothing there", {{"other.dvi", 15}}, {}, "doc", -1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Title);
    ScopedTempDir Dir;
    if (C.NeedsCaseSensitiveNames && !NamesAreCaseSensitive(Dir.Path()))
      continue; // Windows, macOS: one file answers to both names
    for (const auto& [Name, Size] : C.Files)
      WriteFileBytes(Dir.File(Name), Bytes(Size, 0));
    // Where case does not matter, doc.dvi is the directory doc.DVI.
    for (const std::string& Name : C.Directories) {
      std::filesystem::create_directory(Dir.File(Name));
      ASSERT_TRUE(std::filesystem::is_directory(Dir.File(Name)));
    }
    OpenedFile F;
    const std::string Fatal = F.OpenOnly(Dir.File(C.Given));
    if (C.OpenedSize < 0) {
      EXPECT_EQ("! can't open input file", Fatal);
    } else {
      EXPECT_EQ("", Fatal);
      EXPECT_EQ(C.OpenedSize, F.In.InputSize());
    }
  }
}

TEST(OpenInput, RefusesInputsOfTwoGigabytesOrMore) {
  ScopedTempDir Dir;
  const std::string Largest = Dir.File("largest.dvi");
  const std::string TooLarge = Dir.File("toolarge.dvi");
  MakeSparseFile(Largest, 0x7FFFFFFF);
  MakeSparseFile(TooLarge, std::int64_t{0x80000000});

  OpenedFile Refused;
  EXPECT_EQ("! DVI file too large", Refused.OpenOnly(TooLarge));

  OpenedFile Accepted;
  EXPECT_EQ("", Accepted.OpenOnly(Largest));
  EXPECT_EQ(0x7FFFFFFF, Accepted.In.InputSize());
}

TEST(InitBlockCache, BlockSizeAndBufferCountFollowInputSize) {
  struct Case {
    std::int64_t Size;
    std::uint32_t BlockSize;
    std::uint32_t BufferCount;
  };
  const Case Cases[] = {
      {0, 512, 2047},      {100000, 512, 2047}, {100001, 4096, 255}, {200000, 4096, 255},
      {200001, 8192, 127}, {300000, 8192, 127}, {300001, 16384, 63}, {0x7FFFFFFF, 16384, 63},
  };
  ScopedTempDir Dir;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Size);
    const std::string Path = Dir.File("input" + std::to_string(C.Size) + ".dvi");
    MakeSparseFile(Path, C.Size);
    OpenedFile F;
    ASSERT_EQ("", F.Open(Path));
    EXPECT_EQ(C.BlockSize, F.In.BlockSize());
    EXPECT_EQ(C.BufferCount, F.In.BufferCount());
  }
}

TEST(InitBlockCache, NeedsTenBuffers) {
  struct Case {
    std::int64_t Size;
    std::size_t Budget;
    std::string_view Fatal;
  };
  const Case Cases[] = {
      {1000, 10 * 512, ""},
      {1000, 10 * 512 - 1, "! Not enough buffers available"},
      {300001, 10 * 16384, ""},
      {300001, 10 * 16384 - 1, "! Not enough buffers available"},
  };
  ScopedTempDir Dir;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Budget);
    const std::string Path = Dir.File("input.dvi");
    MakeSparseFile(Path, C.Size);
    OpenedFile F(C.Budget);
    EXPECT_EQ(C.Fatal, F.Open(Path));
    if (C.Fatal.empty()) {
      EXPECT_EQ(10u, F.In.BufferCount());
    }
  }
}

TEST(ReadByte, FirstReadFetchesItsBlockEvenAtOffsetZero) {
  InputSetup S(PatternBytes(2000));
  ASSERT_EQ("", S.Open());
  EXPECT_EQ(0u, S.In.BlockReadsFromFile());
  EXPECT_EQ(PatternByte(0), S.In.ReadByte(0));
  EXPECT_EQ(1u, S.In.BlockReadsFromFile());

  InputSetup Fresh(PatternBytes(2000));
  ASSERT_EQ("", Fresh.Open());
  EXPECT_EQ("! DVI Byte out of range requested", FatalText([&] { (void)Fresh.In.ReadByte(-1); }));
}

TEST(ReadByte, RefusesEveryOffsetFromInputSizeOnInAShortLastBlock) {
  // 1000 bytes: the last block, 512 to 1023, holds only 488 bytes of the file.
  InputSetup S(PatternBytes(1000));
  ASSERT_EQ("", S.Open());
  for (std::int64_t p = 1000; p < 1024; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(PatternByte(999), S.In.ReadByte(999)); // the last block is current
    EXPECT_EQ("! DVI Byte out of range requested", FatalText([&] { (void)S.In.ReadByte(p); }));
  }
  for (const std::int64_t p :
       {std::int64_t{-1}, std::int64_t{-512}, std::int64_t{1} << 32, -(std::int64_t{1} << 32),
        std::numeric_limits<std::int64_t>::max()}) {
    SCOPED_TRACE(p);
    EXPECT_EQ("! DVI Byte out of range requested", FatalText([&] { (void)S.In.ReadByte(p); }));
  }
  EXPECT_EQ(PatternByte(0), S.In.ReadByte(0));
}

TEST(ReadByte, ServesTheLastBytesOfTheLargestInput) {
  ScopedTempDir Dir;
  const std::string Path = Dir.File("largest.dvi");
  constexpr std::int64_t Size = 0x7FFFFFFF;
  MakeSparseFile(Path, Size);
  for (std::int64_t k = 1; k <= 4; ++k)
    PokeByte(Path, Size - k, static_cast<std::uint8_t>(0xF0 + k));
  OpenedFile F;
  ASSERT_EQ("", F.Open(Path));
  EXPECT_EQ(0xF1, F.In.ReadByte(Size - 1));
  EXPECT_EQ(static_cast<std::int32_t>(0xF4F3F2F1u), F.In.ReadQuad(Size - 4));
  EXPECT_EQ("! DVI Byte out of range requested", FatalText([&] { (void)F.In.ReadByte(Size); }));
  EXPECT_EQ("! DVI Byte out of range requested", FatalText([&] { (void)F.In.ReadQuad(Size - 3); }));
}

TEST(FetchBlock, RingReplacesOldestEvenWhenJustReread) {
  InputSetup S(PatternBytes(12 * 512), RingOnlyBudget);
  ASSERT_EQ("", S.Open());
  S.In.SetReadAhead(false);
  auto ReadBlock = [&](std::int64_t n) {
    EXPECT_EQ(PatternByte(n * 512 + 7), S.In.ReadByte(n * 512 + 7));
  };
  for (std::int64_t n = 0; n < 10; ++n)
    ReadBlock(n);
  EXPECT_EQ(10u, S.In.BlockReadsFromFile());
  ReadBlock(0); // still in the ring: no read, and no change to the order of replacement
  EXPECT_EQ(10u, S.In.BlockReadsFromFile());
  ReadBlock(10); // the eleventh block takes the buffer of block 0
  EXPECT_EQ(11u, S.In.BlockReadsFromFile());
  for (std::int64_t n = 1; n < 10; ++n)
    ReadBlock(n);
  EXPECT_EQ(11u, S.In.BlockReadsFromFile());
  ReadBlock(0);
  EXPECT_EQ(12u, S.In.BlockReadsFromFile());
}

TEST(FetchBlock, PrivateBufferBlocksAreReadOnce) {
  constexpr std::int64_t Blocks = 40;
  InputSetup S(PatternBytes(Blocks * 512));
  ASSERT_EQ("", S.Open());
  for (int Pass = 0; Pass < 3; ++Pass)
    for (std::int64_t n = 0; n < Blocks; ++n) {
      const std::int64_t Block = Pass == 1 ? Blocks - 1 - n : n;
      const std::int64_t p = Block * 512 + 100 + Pass;
      EXPECT_EQ(PatternByte(p), S.In.ReadByte(p));
    }
  EXPECT_EQ(static_cast<std::uint64_t>(Blocks), S.In.BlockReadsFromFile());
}

TEST(FetchBlock, PrivateBuffersGoToTheFirstBlocksReadUntilTheyRunOut) {
  // Twelve buffers: the ring and two private ones, which blocks 7 and 3 take.
  InputSetup S(PatternBytes(14 * 512), 12 * 512);
  ASSERT_EQ("", S.Open());
  S.In.SetReadAhead(false);
  ASSERT_EQ(12u, S.In.BufferCount());
  auto ReadBlock = [&](std::int64_t n) { EXPECT_EQ(PatternByte(n * 512), S.In.ReadByte(n * 512)); };
  ReadBlock(7);
  ReadBlock(3);
  const std::int64_t RingBlocks[] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 11, 12}; // eleven: 12 replaces 0
  for (const std::int64_t n : RingBlocks)
    ReadBlock(n);
  EXPECT_EQ(13u, S.In.BlockReadsFromFile());
  ReadBlock(7);
  ReadBlock(3);
  ReadBlock(1);
  EXPECT_EQ(13u, S.In.BlockReadsFromFile());
  ReadBlock(0);
  EXPECT_EQ(14u, S.In.BlockReadsFromFile());
}

TEST(FetchBlock, Block2000CanBePrivateButBlock2001AlwaysUsesTheRing) {
  // Blocks of 16384 bytes; a sparse file reaches block 2012 without using disk.
  constexpr std::int64_t B = 16384;
  ScopedTempDir Dir;
  const std::string Path = Dir.File("sparse.dvi");
  MakeSparseFile(Path, 2013 * B);
  PokeByte(Path, 2000 * B + 1, 0xA0);
  PokeByte(Path, 2001 * B + 1, 0xA1);
  OpenedFile F;
  ASSERT_EQ("", F.Open(Path));
  F.In.SetReadAhead(false);
  ASSERT_EQ(B, F.In.BlockSize());
  EXPECT_EQ(0xA0, F.In.ReadByte(2000 * B + 1));
  EXPECT_EQ(0xA1, F.In.ReadByte(2001 * B + 1));
  for (std::int64_t n = 2002; n <= 2011; ++n)
    EXPECT_EQ(0, F.In.ReadByte(n * B)); // 2011 replaces 2001
  EXPECT_EQ(12u, F.In.BlockReadsFromFile());
  EXPECT_EQ(0xA0, F.In.ReadByte(2000 * B + 1));
  EXPECT_EQ(12u, F.In.BlockReadsFromFile());
  EXPECT_EQ(0xA1, F.In.ReadByte(2001 * B + 1));
  EXPECT_EQ(13u, F.In.BlockReadsFromFile());
}

TEST(InputReaders, ValuesAreBigEndian) {
  enum class Reader { Byte, Pair, Trio, Quad };
  struct Case {
    Reader R;
    Bytes Data;
    std::int64_t Value;
  };
  const Case Cases[] = {
      {Reader::Byte, {0xFF}, 255},
      {Reader::Pair, {0x12, 0x34}, 0x1234},
      {Reader::Pair, {0xFF, 0xFF}, 65535},
      {Reader::Pair, {0x80, 0x00}, 32768},
      {Reader::Trio, {0x12, 0x34, 0x56}, 0x123456},
      {Reader::Trio, {0xFF, 0xFF, 0xFF}, 16777215},
      {Reader::Quad, {0x01, 0x02, 0x03, 0x04}, 0x01020304},
      {Reader::Quad, {0xFF, 0xFF, 0xFF, 0xFF}, -1},
      {Reader::Quad, {0x80, 0x00, 0x00, 0x00}, -2147483648LL},
      {Reader::Quad, {0x7F, 0xFF, 0xFF, 0xFF}, 2147483647},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Value);
    Bytes Input(200, 0);
    std::copy(C.Data.begin(), C.Data.end(), Input.begin() + 100);
    InputSetup S(Input);
    ASSERT_EQ("", S.Open());
    std::int64_t Got = 0;
    switch (C.R) {
    case Reader::Byte:
      Got = S.In.ReadByte(100);
      break;
    case Reader::Pair:
      Got = S.In.ReadPair(100);
      break;
    case Reader::Trio:
      Got = S.In.ReadTrio(100);
      break;
    case Reader::Quad:
      Got = S.In.ReadQuad(100);
      break;
    }
    EXPECT_EQ(C.Value, Got);
  }
}

TEST(InputReaders, ValuesMustLieWhollyInTheFile) {
  struct Case {
    int Length;
    std::int64_t p;
    bool Accepted;
  };
  const Case Cases[] = {
      {2, 998, true}, {2, 999, false}, {2, -1, false},  {3, 997, true}, {3, 998, false},
      {3, -1, false}, {4, 996, true},  {4, 997, false}, {4, -2, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Length << " bytes at " << C.p);
    InputSetup S(PatternBytes(1000));
    ASSERT_EQ("", S.Open());
    const std::string Fatal = FatalText([&] {
      if (C.Length == 2)
        (void)S.In.ReadPair(C.p);
      if (C.Length == 3)
        (void)S.In.ReadTrio(C.p);
      if (C.Length == 4)
        (void)S.In.ReadQuad(C.p);
    });
    EXPECT_EQ(C.Accepted ? "" : "! DVI Byte out of range requested", Fatal);
  }
}

TEST(InputReaders, ValuesStraddlingBlocksMatchTheirBytesWithOnlyTheRing) {
  // Blocks 3 and 4 meet at offset 2048. Either block is made the oldest in the
  // ring, so that fetching the other one reuses its buffer in the middle of the value.
  const Bytes Input = PatternBytes(24 * 512);
  auto Expected = [&](std::int64_t p, int Length) {
    std::uint32_t v = 0;
    for (int k = 0; k < Length; ++k)
      v = v << 8 | Input[static_cast<std::size_t>(p + k)];
    return Length == 4 ? static_cast<std::int64_t>(static_cast<std::int32_t>(v)) : std::int64_t{v};
  };
  for (const int Length : {2, 3, 4})
    for (std::int64_t p = 2048 - Length + 1; p < 2048; ++p)
      for (const std::int64_t Oldest : {3, 4}) {
        SCOPED_TRACE(testing::Message()
                     << Length << " bytes at " << p << ", oldest block " << Oldest);
        InputSetup S(Input, RingOnlyBudget);
        ASSERT_EQ("", S.Open());
        S.In.SetReadAhead(false);
        (void)S.In.ReadByte(Oldest * 512);
        for (std::int64_t n = 10; n < 19; ++n)
          (void)S.In.ReadByte(n * 512);
        ASSERT_EQ(10u, S.In.BlockReadsFromFile());
        std::int64_t Got = 0;
        if (Length == 2)
          Got = S.In.ReadPair(p);
        if (Length == 3)
          Got = S.In.ReadTrio(p);
        if (Length == 4)
          Got = S.In.ReadQuad(p);
        EXPECT_EQ(Expected(p, Length), Got);
      }
}

TEST(InputReaders, TakeTheirBytesInTheirOrder) {
  // Which of blocks 0 and 1 a straddling value fetches first shows in the ring:
  // the first one loaded is the one the eleventh block replaces.
  enum class Reader { Pair, Trio, Quad };
  struct Case {
    Reader R;
    std::int64_t p;
    std::int64_t FirstLoaded;
  };
  const Case Cases[] = {
      {Reader::Pair, 511, 1},                         // p+1, then p
      {Reader::Trio, 510, 1},                         // p+2, p+1, then p
      {Reader::Trio, 511, 1}, {Reader::Quad, 509, 0}, // p+1, p, then p+3, p+2
      {Reader::Quad, 510, 0}, {Reader::Quad, 511, 1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.p);
    InputSetup S(PatternBytes(14 * 512), RingOnlyBudget);
    ASSERT_EQ("", S.Open());
    S.In.SetReadAhead(false);
    switch (C.R) {
    case Reader::Pair:
      (void)S.In.ReadPair(C.p);
      break;
    case Reader::Trio:
      (void)S.In.ReadTrio(C.p);
      break;
    case Reader::Quad:
      (void)S.In.ReadQuad(C.p);
      break;
    }
    ASSERT_EQ(2u, S.In.BlockReadsFromFile());
    for (std::int64_t n = 2; n <= 10; ++n)
      (void)S.In.ReadByte(n * 512); // 10 replaces the first loaded
    ASSERT_EQ(11u, S.In.BlockReadsFromFile());
    (void)S.In.ReadByte((1 - C.FirstLoaded) * 512);
    EXPECT_EQ(11u, S.In.BlockReadsFromFile());
    (void)S.In.ReadByte(C.FirstLoaded * 512);
    EXPECT_EQ(12u, S.In.BlockReadsFromFile());
  }
}

TEST(ReadPointer, AcceptsMinusOneAndOffsetsUpToInputSize) {
  struct Case {
    std::int32_t Value;
    bool Accepted;
  };
  const Case Cases[] = {
      {-1, true},
      {0, true},
      {64, true}, // 64 = InputSize
      {-2, false},
      {65, false},
      {std::numeric_limits<std::int32_t>::min(), false},
      {std::numeric_limits<std::int32_t>::max(), false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Value);
    Bytes Input(64, 0);
    const auto v = static_cast<std::uint32_t>(C.Value);
    for (std::size_t k = 0; k < 4; ++k)
      Input[20 + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
    InputSetup S(Input);
    ASSERT_EQ("", S.Open());
    std::int32_t Got = 0;
    const std::string Fatal = FatalText([&] { Got = S.In.ReadPointer(20); });
    if (C.Accepted) {
      EXPECT_EQ("", Fatal);
      EXPECT_EQ(C.Value, Got);
    } else {
      EXPECT_EQ("! DVI file malformed; impossible pointer", Fatal);
    }
  }
}

TEST(BytesAt, GivesTheRestOfTheBlockWithinTheFile) {
  struct Case {
    std::int64_t p;
    std::int64_t MaxCount;
    std::int64_t Count;
  };
  const Case Cases[] = {
      {100, 1000, 412},                                   // to the end of block 0
      {100, 5, 5},      {511, 1000, 1}, {600, 1000, 400}, // the short last block ends with the file
      {999, 10, 1},
  };
  const Bytes Input = PatternBytes(1000);
  InputSetup S(Input);
  ASSERT_EQ("", S.Open());
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.p);
    std::int64_t Count = -1;
    const std::uint8_t* Data = S.In.BytesAt(C.p, C.MaxCount, Count);
    ASSERT_EQ(C.Count, Count);
    EXPECT_EQ(Bytes(Input.begin() + C.p, Input.begin() + C.p + C.Count), Bytes(Data, Data + Count));
  }
  std::int64_t Count = 0;
  EXPECT_EQ("! DVI Byte out of range requested",
            FatalText([&] { (void)S.In.BytesAt(1000, 1, Count); }));
}

// The blocks of one load lie one after another in memory: the bytes of the
// newest load run on over them, those of an older load end with their block.
TEST(BytesAt, RunsOnOverTheBlocksOfTheNewestLoad) {
  const Bytes Input = PatternBytes(10 * 512 + 100); // 11 blocks, the last one short
  for (const std::size_t Budget : {RingOnlyBudget, DefaultMemoryBudget}) {
    SCOPED_TRACE(testing::Message() << "budget " << Budget);
    InputSetup S(Input, Budget);
    ASSERT_EQ("", S.Open());
    const auto Expect = [&](std::int64_t p, std::int64_t Count) {
      std::int64_t Got = -1;
      const std::uint8_t* Data = S.In.BytesAt(p, INT64_MAX, Got);
      ASSERT_EQ(Count, Got) << "at " << p;
      EXPECT_EQ(Bytes(Input.begin() + p, Input.begin() + p + Got), Bytes(Data, Data + Got));
    };
    Expect(0, 512);             // a first read loads its block alone
    Expect(600, 6 * 512 - 600); // the stream goes on: blocks 1 to 5 in one load
    Expect(3 * 512, 3 * 512);   // a block of that load runs on to its end
    // The next load: blocks 6 to 10, to the end of the file; in the ring
    // alone, blocks 6 to 9, the four buffers left before the ring's end,
    // since starting again from the first would take those of blocks 1 to 4.
    const bool RingOnly = Budget == RingOnlyBudget;
    Expect(6 * 512, RingOnly ? 4 * 512 : 4 * 512 + 100);
    Expect(2 * 512 + 7, 512 - 7); // an older load's block ends with itself
    EXPECT_EQ(RingOnly ? 10u : 11u, S.In.BlockReadsFromFile()); // each block read once
    Expect(1, 511);                                             // still held in the ring
    EXPECT_EQ(RingOnly ? 10u : 11u, S.In.BlockReadsFromFile());
  }
}

TEST(BytesAt, EachByteLiesAtItsPlaceInAPageAsInTheFile) {
  // The pool begins on a page boundary and every block lies in it where its
  // offset does within a page (a 512-byte block within its 512 bytes), whether
  // loaded alone, ahead of a stream forward or backward, into the private
  // buffers or the ring: the system copies file bytes fastest that way.
  struct Case {
    std::size_t Size, Budget;
    std::uint32_t BlockSize;
  };
  const Case Cases[] = {{50000, DefaultMemoryBudget, 512},    {50000, RingOnlyBudget, 512},
                        {150000, DefaultMemoryBudget, 4096},  {250000, DefaultMemoryBudget, 8192},
                        {900000, DefaultMemoryBudget, 16384}, {900000, 10 * 16384, 16384}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Size << " bytes, budget " << C.Budget);
    const Bytes Input = PatternBytes(C.Size);
    InputSetup S(Input, C.Budget);
    ASSERT_EQ("", S.Open());
    ASSERT_EQ(C.BlockSize, S.In.BlockSize());
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(S.In.PoolStart()) % 4096);
    const std::uint32_t Place = std::min<std::uint32_t>(C.BlockSize, 4096);
    const auto Size = static_cast<std::int64_t>(C.Size);
    std::vector<std::int64_t> Offsets; // forward, then backward from the end, then scattered
    for (std::int64_t p = 0; p < Size; p += 3001)
      Offsets.push_back(p);
    for (std::int64_t p = Size - 1; p >= 0; p -= 5003)
      Offsets.push_back(p);
    for (std::int64_t k = 0; k < 100; ++k)
      Offsets.push_back(k * 7919 * 131 % Size);
    for (const std::int64_t p : Offsets) {
      std::int64_t Got = 0;
      const std::uint8_t* Data = S.In.BytesAt(p, 1, Got);
      ASSERT_EQ(1, Got);
      ASSERT_EQ(PatternByte(p), *Data) << "at " << p;
      ASSERT_EQ(static_cast<std::uint64_t>(p) % Place,
                reinterpret_cast<std::uintptr_t>(Data) % Place)
          << "at " << p;
    }
  }
}

TEST(ReadAhead, ServesEveryByteRightWhateverTheOrderOfReading) {
  // 45 blocks, the last one short; three budgets: the ring alone, the ring and
  // three private buffers, and the whole budget.
  constexpr std::int64_t Size = 44 * 512 + 300;
  constexpr std::int64_t Blocks = 45;
  const Bytes Input = PatternBytes(Size);
  std::vector<std::pair<std::string, std::vector<std::int64_t>>> Orders; // block numbers
  std::vector<std::int64_t> Forward(Blocks), Backward(Blocks), Booklet, Skipping, Scattered;
  std::iota(Forward.begin(), Forward.end(), 0);
  std::iota(Backward.rbegin(), Backward.rend(), 0);
  for (std::int64_t k = 0; k < Blocks / 2; ++k) { // front half forward, back half backward
    Booklet.push_back(k);
    Booklet.push_back(Blocks - 1 - k);
  }
  for (std::int64_t k = 0; k < Blocks; k += 3) // two blocks of three, as for odd pages
    Skipping.insert(Skipping.end(), {k, k + 1 < Blocks ? k + 1 : k});
  for (std::int64_t k = 0; k < 200; ++k)
    Scattered.push_back((k * 37 + k / 7) % Blocks);
  Orders = {{"forward", Forward},
            {"backward", Backward},
            {"booklet", Booklet},
            {"skipping", Skipping},
            {"scattered", Scattered}};
  for (const std::size_t Budget : {RingOnlyBudget, std::size_t{13 * 512}, DefaultMemoryBudget})
    for (const auto& [Title, Order] : Orders) {
      SCOPED_TRACE(testing::Message() << Title << ", budget " << Budget);
      InputSetup S(Input, Budget);
      ASSERT_EQ("", S.Open());
      for (int Pass = 0; Pass < 2; ++Pass)
        for (const std::int64_t n : Order)
          for (const std::int64_t Offset : {0, 1, 511}) {
            const std::int64_t p = std::min(n * 512 + Offset, Size - 1);
            ASSERT_EQ(PatternByte(p), S.In.ReadByte(p)) << "offset " << p;
          }
    }
}

TEST(ReadAhead, ASteadyStreamLoadsSeveralBlocksPerRead) {
  // Each block is loaded once, and reads that follow each other go five blocks
  // to a read (forward, backward), or three while two streams take turns (a
  // booklet), besides the first read of each stream.
  constexpr std::int64_t Blocks = 40;
  struct Case {
    std::string_view Title;
    std::vector<std::int64_t> Order;
    std::uint64_t MostReads;
  };
  std::vector<std::int64_t> Forward(Blocks), Backward(Blocks), Booklet;
  std::iota(Forward.begin(), Forward.end(), 0);
  std::iota(Backward.rbegin(), Backward.rend(), 0);
  for (std::int64_t k = 0; k < Blocks / 2; ++k) {
    Booklet.push_back(k);
    Booklet.push_back(Blocks - 1 - k);
  }
  const Case Cases[] = {{"forward", Forward, 1 + 39 / 5 + 1},
                        {"backward", Backward, 1 + 39 / 5 + 1},
                        {"booklet", Booklet, 2 + 38 / 3 + 1}};
  for (const Case& C : Cases)
    for (const std::size_t Budget : {RingOnlyBudget, DefaultMemoryBudget}) {
      SCOPED_TRACE(testing::Message() << C.Title << ", budget " << Budget);
      InputSetup S(PatternBytes(Blocks * 512), Budget);
      ASSERT_EQ("", S.Open());
      for (const std::int64_t n : C.Order)
        ASSERT_EQ(PatternByte(n * 512 + 5), S.In.ReadByte(n * 512 + 5));
      EXPECT_EQ(static_cast<std::uint64_t>(Blocks), S.In.BlockReadsFromFile());
      EXPECT_LE(S.In.FileReadCalls(), C.MostReads);
    }
  // Pages copied last to first, each from its start on, a page and a half of
  // blocks each (a reversed job): the loads go backward while each page runs
  // on into the blocks of the load before, which stay held, so that every
  // block is still loaded once.
  for (const std::size_t Budget : {RingOnlyBudget, DefaultMemoryBudget}) {
    SCOPED_TRACE(testing::Message() << "pages in reverse, budget " << Budget);
    InputSetup S(PatternBytes(Blocks * 512), Budget);
    ASSERT_EQ("", S.Open());
    constexpr std::int64_t Page = 768;
    for (std::int64_t Start = (Blocks * 512 / Page - 1) * Page; Start >= 0; Start -= Page)
      for (std::int64_t p = Start; p < Start + Page; p += 50)
        ASSERT_EQ(PatternByte(p), S.In.ReadByte(p));
    EXPECT_EQ(static_cast<std::uint64_t>(Blocks), S.In.BlockReadsFromFile());
    EXPECT_LE(S.In.FileReadCalls(), 2u * (1 + 39 / 5 + 1));
  }
  // Switched off: one block per read.
  InputSetup Off(PatternBytes(Blocks * 512), RingOnlyBudget);
  ASSERT_EQ("", Off.Open());
  Off.In.SetReadAhead(false);
  for (std::int64_t n = 0; n < Blocks; ++n)
    ASSERT_EQ(PatternByte(n * 512), Off.In.ReadByte(n * 512));
  EXPECT_EQ(static_cast<std::uint64_t>(Blocks), Off.In.FileReadCalls());
}

TEST(ReadDirect, ReadsWhatLiesInTheFileAndNothingOutside) {
  const Bytes Input = PatternBytes(3000);
  InputSetup S(Input);
  ASSERT_EQ("", S.Open());
  std::array<std::uint8_t, 45> Into{};
  EXPECT_EQ(45, S.In.ReadDirect(1000, Into.data(), 45));
  for (std::size_t k = 0; k < 45; ++k)
    EXPECT_EQ(PatternByte(1000 + static_cast<std::int64_t>(k)), Into[k]);
  EXPECT_EQ(10, S.In.ReadDirect(2990, Into.data(), 45));
  EXPECT_EQ(PatternByte(2999), Into[9]);
  EXPECT_EQ(0, S.In.ReadDirect(3000, Into.data(), 45));
  EXPECT_EQ(0, S.In.ReadDirect(-1, Into.data(), 45));
  EXPECT_EQ(0u, S.In.BlockReadsFromFile()); // past the cache
}

TEST(ReadDirect, TakesInTheBytesBehindAndServesLaterReadsFromThem) {
  // 200000 bytes: reads step backwards as the page directory's do. Each case
  // is one read: where, how far behind it may reach, and whether the file is
  // read for it (true) or the window held it.
  const Bytes Input = PatternBytes(200000);
  InputSetup S(Input);
  ASSERT_EQ("", S.Open());
  struct Case {
    InputPos p;
    std::int64_t Behind;
    bool FileRead;
  };
  constexpr std::int64_t Window = InputAccess::DirectWindowSize;
  const Case Cases[] = {
      {150000, 0, true}, // on its own: nothing kept
      {149000, 0, true},
      {148000, Window, true},      // the window: from 148045 - 65536 to 148045
      {80000, 0, true},            // before the window, read on its own
      {148045 - Window, 0, false}, // the window's first bytes
      {147000, Window, false},     // inside: Behind does not matter
      {148001, 0, true},           // one byte past the window
      {148000, 0, false},          // the window is as it was: its last 45 bytes
      {120000, 0, false},
      {30, Window, true}, // near the start: from byte 0
      {0, 0, false},
      {199980, 1000, true}, // near the end: 20 bytes
      {199000, 0, false},
  };
  std::uint64_t Reads = S.In.DirectReadCalls();
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << "read at " << C.p << ", behind " << C.Behind);
    std::array<std::uint8_t, 45> Into{};
    const std::int64_t Expected = std::min<std::int64_t>(45, 200000 - C.p);
    ASSERT_EQ(Expected, S.In.ReadDirect(C.p, Into.data(), 45, C.Behind));
    for (std::int64_t k = 0; k < Expected; ++k)
      ASSERT_EQ(PatternByte(C.p + k), Into[static_cast<std::size_t>(k)]);
    const std::uint64_t Now = S.In.DirectReadCalls();
    EXPECT_EQ(C.FileRead, Now != Reads);
    Reads = Now;
  }
  // More than the window holds: read straight, whatever Behind asks.
  std::vector<std::uint8_t> Large(70000);
  ASSERT_EQ(70000, S.In.ReadDirect(100000, Large.data(), 70000, Window));
  for (std::int64_t k = 0; k < 70000; ++k)
    ASSERT_EQ(PatternByte(100000 + k), Large[static_cast<std::size_t>(k)]);
  EXPECT_EQ(0u, S.In.BlockReadsFromFile());
}
