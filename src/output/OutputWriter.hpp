// The output DVI file, written strictly forward through one buffer of eight
// 16384-byte units, with the page copier and the sheet assembly that fill it.
// PutByte is the hot path; the flush is out of line. The sheet listing goes to
// the console through the writer, which holds it back until the output bytes
// appended before it are written: a run that stops (a fatal message, or a
// write that fails) shows the same listing and leaves the same whole units on
// file as if every unit had been written the moment it filled.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/Console.hpp"
#include "common/Dvi.hpp"
#include "input/InputAccess.hpp"
#include "output/ColourStack.hpp"
#include "output/UnchangedPass.hpp"
#include "platform/Files.hpp"

class InputAnalysis;
struct LayoutSettings;

class OutputWriter : private MessageListener, private ColourTexts {
public:
  OutputWriter(Console& TheConsole, InputAccess& TheInput);
  ~OutputWriter();
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  // Creates or empties the output (".DVI" appended to a name without a "."),
  // refusing a name that leads to the input file itself.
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
  // Writes what the buffer still holds, shows the rest of the listing and
  // closes the file.
  void FinishOutput();

  // Sheet listing text for the console, shown once the output appended before
  // it is written; '\n' ends a line.
  void Listing(std::string_view Text);
  // Writes the whole units the buffer holds and shows the listing held back,
  // as before every console message.
  void Settle();

  // The page copier: one page's label on the console and its body in the output.
  void CopyPageBody(const InputAnalysis& Analysis, std::int32_t Index);
  // The definition of the font at place Index of the analysis's Fonts.
  void WriteFontDef(const InputAnalysis& Analysis, std::size_t Index);

  // The whole output: preamble, one sheet per group of selected pages,
  // postamble and trailer, with the sheet listing on the console.
  void WriteSheets(const InputAnalysis& Analysis, const LayoutSettings& Layout);

  [[nodiscard]] std::int64_t ByteCount() const { return OutputByteCount; }
  [[nodiscard]] std::int32_t PageCount() const { return OutputPageCount; }
  [[nodiscard]] bool FontWasWritten(const InputAnalysis& Analysis, std::int64_t k) const;
  [[nodiscard]] std::uint32_t Column() const { return ConsoleColumn; }

  // Every bop and the post must begin at an output offset no greater than this
  // (2^31 - 1, what a DVI pointer reaches); a test may ask for less.
  void LimitOffsets(std::int64_t Limit) { OffsetLimit = Limit; }

private:
  [[gnu::noinline, gnu::cold]] void FlushOutputBuffer();
  void WriteUnits(std::size_t Count);
  void CutToWholeUnits(std::int64_t Size);
  void BeforeMessage() override { Settle(); }
  void ShowListing(std::int64_t Before);
  // Writes Count bytes, retrying short writes; returns how many were written
  // before a write failed or made no progress.
  std::size_t WriteAll(const std::uint8_t* Data, std::size_t Count);
  void SelectFont(const InputAnalysis& Analysis, std::int64_t k);
  // The opcode FirstOp + m - 1 and font number k in m bytes, m as small as k allows.
  void PutFontNumber(std::uint8_t FirstOp, std::int64_t k);
  [[nodiscard]] std::int64_t CopyableRun(const std::uint8_t* Bytes, std::int64_t n) const;
  [[nodiscard]] static std::int64_t PassCommands(const std::uint8_t* Bytes, std::int64_t n,
                                                 const std::uint8_t* Lengths);
  void PrintLabel(const PageEntry& Entry);
  void WritePreamble();
  void BeginSheet(const InputAnalysis& Analysis,
                  const std::array<std::int32_t, MaxSlots>& SlotPages);
  void EndSheet();
  void WritePostamble(const InputAnalysis& Analysis);
  void CheckOutputOffset();
  [[noreturn]] void StopTooLarge();

  // Specials read from pages for the whole output (PageSpecials.cpp): the
  // document-wide specials of page 1, and the colour stack each placed page
  // starts with. Before the preamble, NotePlacedPage is told every placed page
  // in output order; PlanPageSpecials then finds what pages out of file order
  // need and, when it returns true, CountCarriedBytes is told every placed page
  // in output order again, to count what carrying state will write before
  // each. CheckCarriedBytes refuses a job whose count passed the limit, before
  // anything is written. Every kind of state carried from page to page whose
  // bytes are not bounded by the pages passed over counts its bytes there with
  // ChargeCarried.
  void NotePlacedPage(std::int32_t Index, bool OnFirstSheet);
  bool PlanPageSpecials(const InputAnalysis& Analysis);
  void CountCarriedBytes(std::int32_t Index);
  void ChargeCarried(std::int64_t Bytes) { CarriedBytes += Bytes; }
  [[nodiscard]] bool CarriedPastLimit() const { return CarriedBytes > CarriedLimit; }
  void CheckCarriedBytes();
  void BeginPageSpecials(const InputAnalysis& Analysis);
  void StartPageColour(const InputAnalysis& Analysis, std::int32_t Index);
  void EndPageColour();
  void NoteColourSpecial(InputPos TextPos, std::int64_t TextLength);
  void ReadPageSpecials(const InputAnalysis& Analysis, std::int32_t Index, bool ForColour,
                        bool ForDocument);
  void ReadPagesBefore(const InputAnalysis& Analysis, std::int32_t Index);
  void WriteColourMove(const ColourMove& Move);
  void WriteColourPush(const ColourEntry& Entry);
  bool SameText(std::int64_t PosA, std::int64_t PosB, std::int64_t Length) override;

  // The fast-path fields, together, ahead of the buffer.
  std::uint32_t OutputBufferPos = 0;
  std::int64_t OutputByteCount = 0; // the output offset of the next byte appended
  std::array<std::uint8_t, OutputBufferSize> OutputBuffer{};

  Console& Con;
  InputAccess& In;
  Platform::FileHandle OutputFile = Platform::NoFile;
  std::int64_t WrittenBytes = 0; // on file: the output offset of the buffer's first byte
  // The offset no bop or post may pass; while the sheets are written, no byte
  // is written to the file beyond it either (WriteLimit), since the post follows.
  std::int64_t OffsetLimit = 0x7FFFFFFF;
  std::int64_t WriteLimit = INT64_MAX;
  bool WriteFailed = false;
  bool OutputIsRegular = false; // a regular file can be cut back after a failed write

  // The listing held back: its text, and for each piece the output offset at
  // which it was printed and where its text ends.
  struct ListingPiece {
    std::int64_t At = 0;
    std::uint32_t TextEnd = 0;
  };
  static constexpr std::size_t ListingCapacity = 4096;
  static constexpr std::size_t MaxListingPieces = 512;
  std::array<char, ListingCapacity> ListingText{};
  std::array<ListingPiece, MaxListingPieces> ListingPieces{};
  std::size_t ListingLength = 0;
  std::size_t ListingCount = 0;
  std::int64_t LastBopPos = -1;
  std::int32_t OutputPageCount = 0;
  std::uint32_t ConsoleColumn = 0;
  // By place in the analysis's Fonts: set once the font's definition has gone
  // into the pages; the postamble repeats exactly these. All clear before any
  // page is copied.
  std::vector<std::uint8_t> FontWritten;
  // The length of each command that goes to the output exactly as it stands:
  // the fixed-length commands, and fnt_num_k once font k has been defined. An
  // xxx1 goes unchanged too unless entry SpecialStops + its first text byte is
  // set: then the copier looks at it. Entry Fnt1Lengths + k is 2 once font k,
  // from 64 on, has been defined: its fnt1 selection is then the shortest and
  // goes unchanged.
  std::array<std::uint8_t, PassTableSize> UnchangedLength{};

  // How the colour stack of each placed page is found: no page is placed; the
  // placed pages follow one another in the file (only the pages before the
  // first are read for it); they go forward with gaps (the pages in the gaps are
  // read, and the copier follows the colour specials it copies); or they go back
  // at least once (one pass over the file up to the last placed page records
  // the stacks, before the first sheet).
  enum class ColourPlan : std::uint8_t { None, Consecutive, Forward, OutOfOrder };
  ColourPlan Plan = ColourPlan::Consecutive;
  std::int32_t PlacedCount = 0;
  std::int32_t FirstPlaced = -1;
  std::int32_t LastPlaced = -1; // in output order so far
  std::int32_t MaxPlaced = -1;
  bool PageOneOnFirstSheet = false;
  bool TrackColour = false;              // the copier hands colour specials to Colour
  std::int32_t NextToRead = 0;           // pages in file order: the first page not yet read
  std::bitset<MaxPages + 1> StateWanted; // out of order: the page starts whose stacks count
  std::vector<ColourState> PageStart;    // out of order: the stack at each page's start
  ColourState OutputState;               // out of order: the output's stack
  ColourState CountedState;              // out of order: the output's stack, counting
  ColourStack Colour{*this};
  // The bytes that carrying drivers' state from page to page will write, as
  // counted before the first sheet, and the most a job may write.
  std::int64_t CarriedBytes = 0;
  std::int64_t CarriedLimit = 0;
};
