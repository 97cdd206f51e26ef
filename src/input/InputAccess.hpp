// The input DVI file, read at any offset through a cache of fixed-size blocks,
// and the big-endian readers over it. ReadByte's hit path is inline; a miss goes
// out of line to FetchBlock. Two faster paths sit beside the cache: the
// read-ahead, which loads the blocks after (or before) a missed block in the
// same read when the reads move steadily through the file, and ReadDirect, a
// small positioned read that bypasses the cache for the page directory's bops,
// with a window that can take in the bytes before them as well.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/Dvi.hpp"
#include "platform/Files.hpp"
#include "platform/Memory.hpp"

class Console;

class InputAccess {
public:
  InputAccess(Console& TheConsole, std::size_t Budget = DefaultMemoryBudget)
      : Con(TheConsole), MemoryBudget(Budget) {}
  ~InputAccess();
  InputAccess(const InputAccess&) = delete;
  InputAccess& operator=(const InputAccess&) = delete;

  // Opens the input as named, else with ".DVI", else with ".dvi" appended;
  // "-" is standard input.
  void OpenInput(std::string_view Name);
  // Chooses the block size from the input's size and claims the whole cache.
  void InitBlockCache();

  [[nodiscard]] std::uint8_t ReadByte(InputPos p) {
    if (p >= CurrentBlockPos && p < CurrentBlockEnd) [[likely]]
      return CurrentBlock[p - CurrentBlockPos];
    // The fetch comes first, in its own statement: it changes CurrentBlock.
    const std::uint32_t Index = (this->*FetchRoutine)(p);
    return CurrentBlock[Index];
  }

  [[nodiscard]] std::uint16_t ReadPair(InputPos p) {
    const std::uint8_t Low = ReadByte(p + 1); // p+1 before p: the block of p stays current
    const std::uint8_t High = ReadByte(p);
    return static_cast<std::uint16_t>(High << 8 | Low);
  }

  [[nodiscard]] std::int32_t ReadTrio(InputPos p) {
    const std::uint32_t Low = ReadPair(p + 1); // bytes p+2, then p+1, then p
    const std::uint32_t High = ReadByte(p);
    return static_cast<std::int32_t>(High << 16 | Low); // 24 bits: never negative
  }

  [[nodiscard]] std::int32_t ReadQuad(InputPos p) {
    const std::uint32_t High = ReadPair(p); // two statements: the operands of | are unsequenced
    const std::uint32_t Low = ReadPair(p + 2);
    return static_cast<std::int32_t>(High << 16 | Low); // two's complement
  }

  // A DVI pointer: an offset of the input, InputSize itself, or -1 for none.
  [[nodiscard]] std::int32_t ReadPointer(InputPos p);
  // Refuses a pointer value that ReadPointer would refuse.
  void CheckPointer(std::int32_t v, InputPos At = -1);

  // Reads up to Count bytes at p straight from the file, past the block cache,
  // for small reads scattered over the file that would otherwise pull in a
  // whole block each. Returns how many of them lie in the file: fewer near its
  // end, 0 when p lies outside it. A read error is fatal, as in the cache.
  // Reads that lie in the direct-read window are copied from it. Behind asks
  // the read to take in up to that many bytes before p into the window too
  // (at most DirectWindowSize - Count), for reads that step backwards through
  // the file in short steps: several of them then cost one read of the file.
  [[nodiscard]] std::int64_t ReadDirect(InputPos p, std::uint8_t* Into, std::int64_t Count,
                                        std::int64_t Behind = 0);
  static constexpr std::int64_t DirectWindowSize = 65536;
  // How many reads of the file ReadDirect made.
  [[nodiscard]] std::uint64_t DirectReadCalls() const { return DirectReads; }
  // Stops the run as a read of an offset outside the input does.
  [[noreturn]] void RefuseOffset(InputPos p = -1);

  // The bytes from p to the end of p's block, or of the blocks loaded with it
  // that follow it (at most MaxCount of them), for copying a run of input
  // bytes with one move. Fetches p's block like ReadByte; the bytes must be
  // used before the next read of the input.
  [[nodiscard]] const std::uint8_t* BytesAt(InputPos p, std::int64_t MaxCount,
                                            std::int64_t& Count) {
    if (!(p >= CurrentBlockPos && p < CurrentBlockEnd)) [[unlikely]]
      (void)(this->*FetchRoutine)(p);
    const std::int64_t Available = CurrentBlockEnd - p;
    Count = MaxCount < Available ? MaxCount : Available;
    return CurrentBlock + (p - CurrentBlockPos);
  }

  [[nodiscard]] std::int64_t InputSize() const { return Size; }
  [[nodiscard]] std::uint32_t BlockSize() const { return BlockBytes; }
  [[nodiscard]] std::uint32_t BufferCount() const { return Buffers; }
  // The first byte of the buffer pool, which begins on a page boundary.
  [[nodiscard]] const std::uint8_t* PoolStart() const { return BufferPool.get(); }
  // How many blocks were read from the file: the cache's observable behaviour.
  [[nodiscard]] std::uint64_t BlockReadsFromFile() const { return FileReads; }
  // How many reads of the file the cache made (a read-ahead loads several blocks in one).
  [[nodiscard]] std::uint64_t FileReadCalls() const { return ReadCalls; }
  // The read-ahead is on unless switched off, which leaves one block per read.
  void SetReadAhead(bool On) { ReadAheadOn = On; }
  // Identity of the open input, so that the output can refuse to overwrite it.
  [[nodiscard]] const Platform::FileIdentity& Identity() const { return InputIdentity; }
  // The input as messages name it: 'name' as opened, or standard input.
  [[nodiscard]] const std::string& Called() const { return InputName; }

private:
  void Take(Platform::FileHandle File, const std::string& Called);
  [[gnu::noinline, gnu::cold]] std::uint32_t FetchBlock(InputPos p);
  [[nodiscard]] bool BlockHeld(std::uint32_t n) const;
  void ReachLastLoad(std::uint32_t n);
  void LoadBlocks(std::uint32_t First, std::uint32_t Count, std::uint32_t Buffer);
  void PrepareBuffers(std::uint32_t End);
  void ReadFromFile(std::uint8_t* Into, InputPos From, std::size_t Wanted);

  // The fast-path fields, together. CurrentBlockEnd is one past the last byte of
  // the current block that lies in the file, or of the last block of the newest
  // load when the current block is one of its blocks (their buffers follow each
  // other); both are -1 while no block is current.
  InputPos CurrentBlockPos = -1;
  InputPos CurrentBlockEnd = -1;
  const std::uint8_t* CurrentBlock = nullptr;
  std::uint32_t (InputAccess::*FetchRoutine)(InputPos) = nullptr;

  Console& Con;
  std::size_t MemoryBudget;
  Platform::FileHandle InputFile = Platform::NoFile;
  std::int64_t Size = 0;
  Platform::FileIdentity InputIdentity;
  std::string InputName = "the input";

  std::uint32_t BlockBytes = 0;
  std::uint32_t Buffers = 0;
  Platform::PageAlignedBytes BufferPool;
  // The buffers are taken into use from the first on (the ring, then the
  // private ones in order), so the memory backed so far is one prefix of the
  // pool: PreparedBuffers of them, backed a stretch at a time ahead of use.
  std::uint32_t PreparedBuffers = 0;

  // Ten ring buffers refilled first in, first out, and private buffers that keep
  // blocks 0 to 2000 for the whole run, handed out in the order blocks are first read.
  static constexpr std::uint32_t RingSize = 10;
  static constexpr std::uint32_t EmptyRingEntry = 0xFFFFFFFF;
  static constexpr std::uint32_t LastPrivateBlock = 2000;
  static constexpr std::uint32_t NoBuffer = 0;
  std::array<std::uint32_t, RingSize> RingBlock{};
  std::uint32_t RingCursor = 0;
  std::uint32_t BuffersUsed = RingSize;
  std::array<std::uint32_t, LastPrivateBlock + 1> DirectMap{}; // buffer number, or NoBuffer
  std::uint64_t FileReads = 0;
  std::uint64_t ReadCalls = 0;

  // The read-ahead. Each stream of reads is the run of blocks its last load
  // covered; a miss on a block just after a stream's run (or just before it)
  // moves the stream on and loads up to ReadAheadLimit blocks in one read, in
  // the direction the stream goes, into buffers that follow each other in the
  // pool. Two streams: a booklet reads the front half forward and the back
  // half backward, a sheet at a time from each. No block is ever loaded while
  // a buffer holds it.
  // Five blocks to a load while one stream reads alone, three while the other
  // stream loaded too among the last few loads, so that the ring holds the
  // current load of each and one more.
  static constexpr std::uint32_t ReadAheadLimit = 5;
  static constexpr std::uint32_t SharedReadAheadLimit = 3;
  static constexpr std::uint32_t StreamCount = 2;
  struct ReadStream {
    std::uint32_t First = EmptyRingEntry; // the blocks of its last load
    std::uint32_t Last = EmptyRingEntry;
    std::uint64_t LoadedAt = 0; // the number of its last load, counted from 1
  };
  std::array<ReadStream, StreamCount> Streams{};
  std::uint32_t NextStream = 0; // the stream a miss that follows none replaces
  std::uint64_t Loads = 0;
  bool ReadAheadOn = true;

  // The direct-read window: the bytes of the last ReadDirect that took in more
  // than it was asked for, DirectWindowBytes of them from DirectWindowPos. They
  // lie in the buffer from DirectWindowPos's place within a page on, so that
  // the read into it is a read of the file into the same place in a page (the
  // buffer is a page longer than the window). Only bytes read into it are ever
  // looked at, so it is not cleared.
  InputPos DirectWindowPos = 0;
  std::int64_t DirectWindowBytes = 0;
  std::uint64_t DirectReads = 0;
  Platform::PageAlignedBytes DirectWindow;
  [[nodiscard]] std::uint8_t* WindowByte(InputPos p) {
    return &DirectWindow[static_cast<std::size_t>(
        DirectWindowPos % static_cast<InputPos>(Platform::PageAlignment) + (p - DirectWindowPos))];
  }
};
