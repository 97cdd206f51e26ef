// The output DVI file, written strictly forward through one buffer of eight
// 16384-byte units. PutByte is the hot path; the flush is out of line. A
// regular file is written under a name of its own beside the output name and
// takes that name once it is complete and on the disk; a run that stops, by a
// fatal message or a terminating signal, removes it, so the output name keeps
// what it held. The sheet listing goes to the console
// through the output file, which holds it back until the output bytes
// appended before it are written: a run that stops (a fatal message, or a
// write that fails) shows the same listing, and a device or pipe receives the
// same whole units, as if every unit had been written the moment it filled.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "common/Console.hpp"
#include "common/Dvi.hpp"
#include "input/InputAccess.hpp"
#include "platform/Files.hpp"
#include "platform/Memory.hpp"

class OutputFile {
public:
  // The buffer is claimed here; OpenOutput stops the run when it could not be.
  OutputFile(Console& TheConsole, InputAccess& TheInput)
      : OutputBuffer(Platform::AllocatePageAligned(OutputBufferSize)), Con(TheConsole),
        In(TheInput) {}
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the output (".DVI" appended to a name without a "." unless it leads
  // to a device or a pipe or names an open descriptor), refusing a name that
  // cannot be written or that leads to the input file itself or to standard
  // output. Where the name leads is found once: a regular file, or a name still
  // free, gets a new file beside it that takes its place when the output is
  // finished; a device, a pipe or a descriptor is written directly, and so is
  // standard output, named "-".
  void OpenOutput(std::string_view Name);

  void PutByte(std::uint8_t b) {
    OutputBuffer[OutputBufferPos] = b;
    if (++OutputBufferPos == OutputBufferSize) [[unlikely]]
      FlushOutputBuffer();
    ++OutputByteCount;
  }
  void PutPair(std::uint16_t v) {
    PutByte(static_cast<std::uint8_t>(v >> 8));
    PutByte(static_cast<std::uint8_t>(v));
  }
  void PutQuad(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v); // two's complement: -1 is four 255s
    PutByte(static_cast<std::uint8_t>(u >> 24));
    PutByte(static_cast<std::uint8_t>(u >> 16));
    PutByte(static_cast<std::uint8_t>(u >> 8));
    PutByte(static_cast<std::uint8_t>(u));
  }
  // Appends Count input bytes from p, a block's worth at a time. A run that
  // passes the end of the input appends what is there and then stops the run
  // with the input side's message, as byte-by-byte copying would.
  void CopyInputBytes(InputPos p, std::int64_t Count) {
    while (Count > 0) {
      std::int64_t n = 0;
      const std::uint8_t* From = In.BytesAt(p, Count, n);
      PutBytes(From, n);
      p += n;
      Count -= n;
    }
  }
  // Appends n bytes with one move per buffer's worth, writing the buffer out
  // the moment it fills, exactly as n calls of PutByte would.
  void PutBytes(const std::uint8_t* From, std::int64_t n) {
    while (n > 0) {
      const std::int64_t Room = static_cast<std::int64_t>(OutputBufferSize - OutputBufferPos);
      const std::int64_t Part = n < Room ? n : Room;
      std::memcpy(&OutputBuffer[OutputBufferPos], From, static_cast<std::size_t>(Part));
      OutputBufferPos += static_cast<std::uint32_t>(Part);
      OutputByteCount += Part;
      From += Part;
      n -= Part;
      if (OutputBufferPos == OutputBufferSize)
        FlushOutputBuffer();
    }
  }
  void PutString(std::string_view s);
  // Writes what the buffer still holds, shows the rest of the listing, closes
  // the file and gives it the output name.
  void FinishOutput();

  // Sheet listing text for the console, which holds it back until the output
  // appended before it is written; "\n" alone ends a line.
  void Listing(std::string_view Text);
  // Writes the whole units the buffer holds and shows the listing held back.
  void Settle();
  // The stop that ends the run once Settle has run, before its message is
  // printed: Stop itself, or the failure of the write that settling made.
  [[nodiscard]] RunStop Settled(RunStop Stop);
  // The console column the listing has reached.
  [[nodiscard]] std::uint32_t Column() const { return Con.Column(); }

  [[nodiscard]] std::int64_t ByteCount() const { return OutputByteCount; }
  // The first byte of the buffer, which begins on a page boundary: every write
  // goes from there to an output offset that is a multiple of the unit.
  [[nodiscard]] const std::uint8_t* BufferStart() const { return OutputBuffer.get(); }

  // Every bop and the post must begin at an output offset no greater than this
  // (2^31 - 1, what a DVI pointer reaches); a test may ask for less.
  void LimitOffsets(std::int64_t Limit) { OffsetLimit = Limit; }
  [[nodiscard]] std::int64_t OffsetLimitValue() const { return OffsetLimit; }
  // Stops the run when a bop or the post would begin past the offset limit.
  void CheckOffset();
  // While the sheets are written, no byte goes to the file beyond the offset
  // limit either, since the post follows them; the postamble's font
  // definitions and the trailer may pass it.
  void LimitWrites(bool On) { WriteLimit = On ? OffsetLimit : INT64_MAX; }

  // Called once the output is complete and closed, right before the output
  // name is checked and the new file moved into place: a test changes the
  // name there, as another process may.
  void BeforeMove(std::function<void()> Hook) { BeforeMoveHook = std::move(Hook); }

private:
  void OpenStandardOutput();
  void Reset();
  [[gnu::noinline, gnu::cold]] void FlushOutputBuffer();
  void WriteUnits(std::size_t Count);
  void CutToWholeUnits(std::int64_t Size);
  void ShowListing(std::int64_t Before);
  // Writes Count bytes, retrying short writes; returns how many were written
  // before a write failed or made no progress.
  std::size_t WriteAll(const std::uint8_t* Data, std::size_t Count);
  [[noreturn]] void StopTooLarge();
  // The detail of "! output file too large".
  [[nodiscard]] std::string TooLarge() const;

  // The fast-path fields, together. The buffer is page-aligned (see
  // Platform::PageAlignment), OutputBufferSize bytes.
  std::uint32_t OutputBufferPos = 0;
  std::int64_t OutputByteCount = 0; // the output offset of the next byte appended
  Platform::PageAlignedBytes OutputBuffer;

  Console& Con;
  InputAccess& In;
  Platform::FileHandle File = Platform::NoFile;
  std::int64_t WrittenBytes = 0; // on file: the output offset of the buffer's first byte
  std::int64_t OffsetLimit = 0x7FFFFFFF;
  std::int64_t WriteLimit = INT64_MAX;
  bool WriteFailed = false;
  bool OutputIsRegular = false; // a regular file can be cut back after a failed write
  // Where the output name leads, and the name of the file being written there
  // while it has one of its own ("" for a device or a pipe, and once it has
  // been moved into place).
  Platform::OutputPlace Place;
  std::string OutputName; // as opened, ".DVI" appended where it was
  std::string TemporaryName;
  std::string WriteError; // the system's words for the last write that failed
  std::function<void()> BeforeMoveHook;
};
