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
#include "output/SpecialKinds.hpp"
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

  // The copier's loop over the commands from Pos on, up to the page's eop or,
  // when End is not -1, up to End; returns where it stopped.
  InputPos CopyCommands(const InputAnalysis& Analysis, InputPos Pos, InputPos End);
  // A special at Pos of Length bytes in all, its text at TextPos: copied, and
  // followed when the copier watches specials; returns where the copier goes on.
  InputPos CopySpecial(const InputAnalysis& Analysis, InputPos Pos, InputPos TextPos,
                       std::int64_t Length);

  // The state that drivers carry from page to page in file order, set by
  // specials (PageSpecials.cpp): the definitions of earlier pages (page 1's
  // document-wide specials among them), the colour stack, the page background
  // and an open link. Before the preamble, NotePlacedPage is told every placed
  // page in output order; PlanPageSpecials then finds what pages out of file
  // order need and, when it returns true, CountCarriedBytes is told every
  // placed page in output order again, to count what carrying state will write
  // before and after each. CheckCarriedBytes refuses a job whose count passed
  // the limit, before anything is written. Every kind of state carried from
  // page to page whose bytes are not bounded by the pages passed over counts
  // its bytes there with ChargeCarried.
  void NotePlacedPage(std::int32_t Index, bool OnFirstSheet);
  bool PlanPageSpecials(const InputAnalysis& Analysis);
  void CountCarriedBytes(std::int32_t Index, bool FirstOnSheet);
  void ChargeCarried(std::int64_t Bytes) { CarriedBytes += Bytes; }
  [[nodiscard]] bool CarriedPastLimit() const { return CarriedBytes > CarriedLimit; }
  void CheckCarriedBytes();
  void CountSheetEnd();
  [[nodiscard]] std::int64_t BackgroundBytes(InputPos Background);
  void BeginPageSpecials(const InputAnalysis& Analysis);
  // Before and after a placed page's body; FirstOnSheet: no page came before
  // it on its sheet. EndPage tells whether the page ends inside a link; then
  // CloseLink is given the next placed page in output order, or -1.
  // XOffset, YOffset: the page's offsets on its sheet.
  void StartPage(const InputAnalysis& Analysis, std::int32_t Index, bool FirstOnSheet,
                 std::int32_t XOffset, std::int32_t YOffset);
  bool EndPage(std::int32_t Index, bool FirstOnSheet);
  void CloseLink(const InputAnalysis& Analysis, std::int32_t Next);
  // Before a sheet's eop: one background covers the sheet, that of its first
  // page, which a later page's own background special must not replace.
  void EndSheetBackground();
  void NoteColourSpecial(InputPos TextPos, std::int64_t TextLength);
  // What Flags ask of the specials of a page read for them alone.
  enum ReadFlags : unsigned {
    ReadColour = 1,       // the colour specials change the reading stack
    ReadState = 2,        // the background and the open link at the reading point
    WriteDefinitions = 4, // the page's definitions go into the output
    NoteDefinitions = 8,  // the page is marked as one with definitions
    PeekLink = 16,        // the link open at the reading point goes to PeekedLink alone
  };
  // Returns where the reading stopped: the page's eop, or the first command
  // that could not be read.
  InputPos ReadPageSpecials(const InputAnalysis& Analysis, std::int32_t Index, unsigned Flags);
  void ReadPagesBefore(const InputAnalysis& Analysis, std::int32_t Index);
  void WriteDefinitionsBefore(const InputAnalysis& Analysis, std::int32_t Index);
  [[nodiscard]] SpecialKind KindOfSpecial(InputPos TextPos, std::int64_t TextLength);
  [[nodiscard]] std::int64_t SpecialLength(InputPos Pos);
  [[nodiscard]] bool SameSpecialText(InputPos a, InputPos b);
  void WriteBackground(InputPos Background);
  void WriteLinkAgain(const InputAnalysis& Analysis, InputPos Pos);
  // The pushes open where the link at Pos began in its page.
  std::size_t LinkDepthOf(const InputAnalysis& Analysis, InputPos Pos);
  void WriteSpecialText(std::string_view Text);
  void WriteColourMove(const ColourMove& Move);
  void WriteColourPush(const ColourEntry& Entry);
  bool SameText(std::int64_t PosA, std::int64_t PosB, std::int64_t Length) override;
  void UpdateSpecialStops();

  // Forms and fragments (FormCopy.cpp). A page interpreted from its bop, with
  // the registers and the font, to find the state a form relies on and the
  // net movement of a form.
  struct PageWalker {
    struct Registers {
      std::int64_t h = 0, v = 0, w = 0, x = 0, y = 0, z = 0;
    };
    const InputAnalysis* Analysis = nullptr; // the kind of DVI the page is in
    InputPos Pos = -1;                       // the next command
    Registers R;
    std::int64_t Font = INT64_MIN; // none selected yet
    std::vector<Registers> Stack;
    bool Lost = false; // a command that cannot stand in a page, or too deep a stack
  };
  enum class WalkStep : std::uint8_t { Move, Char, Special, Push, Pop, Font, End };
  WalkStep Walk(PageWalker& W, SpecialKind* Kind);
  void StartWalk(PageWalker& W, const InputAnalysis& Analysis, std::int32_t Index);
  void WalkTo(PageWalker& W, InputPos Target);
  // The position after the special that ends the form or fragment that begins
  // at W.Pos, walking W through it; -1 when the page ends first.
  InputPos WalkForm(PageWalker& W, bool& CharsMove);
  // A form or fragment of an earlier page written before a placed page: inside
  // push and pop, where it stood on its page in the input, with the registers
  // and the font it relies on set first. Returns the position after it in the
  // input, or -1 when it does not end on its page.
  InputPos WriteFormElsewhere(const InputAnalysis& Analysis, PageWalker& W);
  // A form met again on a page whose definitions are written already: its net
  // movement instead, or the form again where that needs character widths.
  InputPos SkipForm(const InputAnalysis& Analysis, InputPos FormPos);
  // A move right (Op right4) or down (down4) by Amount taken to 32 bits, as
  // the drivers hold positions.
  void WriteMove(std::uint8_t Op, std::int64_t Amount);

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

  // How the state of each placed page is found: no page is placed; the
  // placed pages follow one another in the file (only the pages before the
  // first are read for it); they go forward with gaps (the pages in the gaps are
  // read, and the copier follows the specials it copies); or they go back at
  // least once (one pass over the file up to the last placed page records the
  // state at the pages' starts, before the first sheet).
  enum class ColourPlan : std::uint8_t { None, Consecutive, Forward, OutOfOrder };
  ColourPlan Plan = ColourPlan::Consecutive;
  std::int32_t PlacedCount = 0;
  std::int32_t FirstPlaced = -1;
  std::int32_t LastPlaced = -1; // in output order so far
  std::int32_t MaxPlaced = -1;
  bool PageOneOnFirstSheet = false;
  bool TrackColour = false;       // the copier hands colour specials to Colour
  bool TrackState = false;        // the copier follows backgrounds and links
  bool SkipDefinitions = false;   // the copier leaves definitions out of this page
  bool Watching = false;          // the copier looks at specials at all
  std::int32_t CopyingIndex = -1; // the page the copier is on
  // The offsets of the page being copied: a form is defined where it stood on
  // its page in the input, its own offsets taken back around it.
  std::int32_t SlotX = 0, SlotY = 0;
  std::int32_t ShiftedFormDepth = 0;     // forms begun and not ended on the page being copied
  std::int32_t WrittenThrough = -1;      // the definitions of pages up to this one are written
  std::int32_t NextToRead = 0;           // pages in file order: the first page not yet read
  std::bitset<MaxPages + 1> StateWanted; // out of order: the page starts whose state counts
  std::bitset<MaxPages> HasDefinitions;  // out of order: pages that hold definitions
  std::vector<ColourState> PageStart;    // out of order: the stack at each page's start
  std::vector<InputPos> BackgroundAt;    // out of order: the background at each page's start
  std::vector<InputPos> LinkAt;          // out of order: the open link at each page's start
  ColourState OutputState;               // out of order: the output's stack
  // The background special in force (its position in the input, -1 for none)
  // at the reading point and in the output; the same for an open link.
  InputPos ReadingBackground = -1, OutputBackground = -1;
  InputPos ReadingLink = -1, OutputLink = -1;
  InputPos PeekedLink = -1;      // the link open after pages only looked at
  InputPos SheetBackground = -1; // that of the current sheet's first page
  InputPos LinkDepthPos = -1;    // the link last opened again, and its depth in its page
  std::size_t LinkDepth = 0;
  bool SheetsHoldSeveral = false; // some sheet holds more than one page
  bool FormsElsewhere = false;    // a form went before another page, one push deeper
  // Out of order, counting: the background the output will have reached, and
  // that of the current sheet.
  InputPos CountedBackground = -1, CountedSheetBackground = -1;
  InputPos CountedLink = -1; // the link the output will be inside

  ColourStack Colour{*this};
  PageWalker CopierWalker;  // the page being copied, where a form in it is left out
  ColourState CountedState; // out of order: the output's stack, counting
  // Out of order: the pushes open around the link at each page's start.
  std::vector<std::uint16_t> LinkDepthAt;
  std::vector<std::uint32_t> FormsOn; // out of order: the forms on each page
  // The bytes that carrying drivers' state from page to page will write, as
  // counted before the first sheet, and the most a job may write.
  std::int64_t CarriedBytes = 0;
  std::int64_t CarriedLimit = 0;
};
