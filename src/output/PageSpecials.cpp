// Specials that matter beyond the page that holds them, as DVI drivers read
// them: the document-wide specials of page 1, which the first sheet carries
// when page 1 is not on it, and the colour stack, which drivers carry from page
// to page in file order, so that each placed page must start with the stack it
// started with in the input.
//
// Pages are read for their specials alone without a word on the console and
// without ever stopping the run: a page that cannot be read to its eop counts
// with the specials before the fault.
#include <algorithm>
#include <cstring>

#include "analysis/InputAnalysis.hpp"
#include "output/OutputWriter.hpp"
#include "output/UnchangedPass.hpp"

namespace {
// Lengths for passing over the commands of a page read for its specials: every
// command that is neither a special nor a font definition, and the xxx1 that
// cannot concern the reader (from SpecialStops on, by first text byte).
constexpr std::array<std::uint8_t, PassTableSize> ScanLengths(bool EverySpecial) {
  std::array<std::uint8_t, PassTableSize> T = PlainCommandLengths<PassTableSize>();
  for (std::size_t k = Dvi::fnt_num_0; k <= Dvi::fnt_num_63; ++k)
    T[k] = 1;
  for (std::size_t k = 0; k < 4; ++k) // fnt1..fnt4
    T[Dvi::fnt1 + k] = static_cast<std::uint8_t>(2 + k);
  for (std::size_t k = SpecialStops; k < Fnt1Lengths; ++k)
    T[k] = EverySpecial || k == SpecialStops + 'c';
  return T;
}
constexpr std::array<std::uint8_t, PassTableSize> ColourScan = ScanLengths(false);
constexpr std::array<std::uint8_t, PassTableSize> DocumentScan = ScanLengths(true);
static_assert(ColourScan[Dvi::fnt_num_0] == 1 && ColourScan[Dvi::fnt1] == 2 &&
              ColourScan[Dvi::xxx1] == 0 && ColourScan[Dvi::eop] == 0 &&
              ColourScan[Dvi::fnt_def1] == 0 && ColourScan[SpecialStops + 'c'] == 1 &&
              ColourScan[SpecialStops + '!'] == 0 && DocumentScan[SpecialStops + '!'] == 1);

// The specials that drivers read for the whole document from the first page.
bool IsDocumentSpecial(std::string_view Start) {
  for (const std::string_view Prefix :
       {"!", "header=", "papersize=", "landscape", "pdf:docinfo", "pdf:docview"})
    if (Start.starts_with(Prefix))
      return true;
  return false;
}
constexpr std::int64_t LongestDocumentPrefix = 11; // "pdf:docinfo"

constexpr std::string_view ColourPrefix = "color ";
constexpr std::string_view PushPrefix = "color push ";
constexpr std::int64_t PopBytes = 11; // xxx1 9 "color pop"

// The bytes a move writes.
std::int64_t ColourMoveBytes(const ColourMove& Move) {
  std::int64_t Bytes = PopBytes * Move.Pops;
  for (const ColourEntry& Entry : Move.Pushes) {
    const std::int64_t Length = static_cast<std::int64_t>(PushPrefix.size()) + Entry.Length;
    Bytes += (Length <= 255 ? 2 : 5) + Length;
  }
  return Bytes;
}

// The bytes written to carry state from page to page may be at most
// CarriedFactor times the input's size, plus CarriedAllowance.
constexpr std::int64_t CarriedFactor = 4;
constexpr std::int64_t CarriedAllowance = 65536;
} // namespace

void OutputWriter::NotePlacedPage(std::int32_t Index, bool OnFirstSheet) {
  if (OnFirstSheet && Index == 0)
    PageOneOnFirstSheet = true;
  if (PlacedCount++ == 0) {
    FirstPlaced = Index;
  } else if (Index <= LastPlaced) {
    Plan = ColourPlan::OutOfOrder;
  } else if (Index != LastPlaced + 1 && Plan == ColourPlan::Consecutive) {
    Plan = ColourPlan::Forward;
  }
  LastPlaced = Index;
  MaxPlaced = std::max(MaxPlaced, Index);
  StateWanted[static_cast<std::size_t>(Index)] = true;
  StateWanted[static_cast<std::size_t>(Index) + 1] = true;
}

// Before the preamble. For pages placed out of file order, the one pass that
// records the colour stack at the start and end of every placed page; then
// WriteSheets counts the bytes of every move with CountCarriedBytes. Returns
// whether it is to count them.
bool OutputWriter::PlanPageSpecials(const InputAnalysis& Analysis) {
  CarriedLimit = CarriedFactor * In.InputSize() + CarriedAllowance;
  if (PlacedCount == 0)
    Plan = ColourPlan::None;
  if (Plan != ColourPlan::OutOfOrder)
    return false;
  PageStart.assign(static_cast<std::size_t>(MaxPlaced) + 2, ColourState{});
  for (std::int32_t k = 0; k <= MaxPlaced && !Colour.Full(); ++k) {
    if (StateWanted[static_cast<std::size_t>(k)])
      PageStart[static_cast<std::size_t>(k)] = Colour.Record();
    ReadPageSpecials(Analysis, k, true, false);
  }
  PageStart[static_cast<std::size_t>(MaxPlaced) + 1] = Colour.Record();
  return !Colour.Full();
}

// The bytes the move before placed page Index will write, the placed pages
// taken in output order. Once past the limit, nothing more is counted: the job
// is refused all the same.
void OutputWriter::CountCarriedBytes(std::int32_t Index) {
  if (CarriedPastLimit())
    return;
  ChargeCarried(ColourMoveBytes(Colour.Move(CountedState, PageStart[static_cast<std::size_t>(Index)])));
  CountedState = PageStart[static_cast<std::size_t>(Index) + 1];
}

// Refuses a job whose carried state would take more than the limit, or more
// recorded stacks than are kept, before anything is written.
void OutputWriter::CheckCarriedBytes() {
  if (CarriedPastLimit() || Colour.Full())
    Con.Fatal("! too much state to carry between pages");
}

// On the first sheet, right after its bop: page 1's document-wide specials when
// page 1 is not on this sheet.
void OutputWriter::BeginPageSpecials(const InputAnalysis& Analysis) {
  const bool DocumentSpecials = !PageOneOnFirstSheet && Analysis.PageTable[0].BopPos != -1;
  if (Plan == ColourPlan::OutOfOrder) {
    if (DocumentSpecials)
      ReadPageSpecials(Analysis, 0, false, true);
    return;
  }
  if (Plan == ColourPlan::Forward)
    TrackColour = true;
  if (DocumentSpecials) {
    // Page 1 comes before the first placed page, so its colour specials count
    // too; when it is placed later, it is read here for this alone.
    const bool ForColour = Plan != ColourPlan::None && FirstPlaced > 0;
    ReadPageSpecials(Analysis, 0, ForColour, true);
    if (ForColour)
      NextToRead = 1;
  }
  if (TrackColour) // the copier stops at every special that may be a colour special
    UnchangedLength[SpecialStops + 'c'] = 1;
}

// Right before a placed page's body: the fewest colour specials that turn the
// output's stack into the stack this page started with in the input.
void OutputWriter::StartPageColour(const InputAnalysis& Analysis, std::int32_t Index) {
  switch (Plan) {
  case ColourPlan::None:
    break;
  case ColourPlan::Consecutive: // after the first placed page the stacks agree
    if (Index == FirstPlaced && FirstPlaced > 0) {
      ReadPagesBefore(Analysis, Index);
      WriteColourMove(Colour.MoveOutputToReading());
    }
    break;
  case ColourPlan::Forward:
    ReadPagesBefore(Analysis, Index);
    WriteColourMove(Colour.MoveOutputToReading());
    break;
  case ColourPlan::OutOfOrder:
    WriteColourMove(Colour.Move(OutputState, PageStart[static_cast<std::size_t>(Index)]));
    // The copied body leaves the output where the page left the input.
    OutputState = PageStart[static_cast<std::size_t>(Index) + 1];
    break;
  }
}

// The copier has followed the colour specials of the page: the output's stack
// and the stack at the reading point are now the same.
void OutputWriter::EndPageColour() {
  if (TrackColour)
    Colour.CatchUpOutput();
}

// Pages in file order: the pages from the first one not yet read up to the
// placed page Index are read for their colour specials; Index itself is read
// by the copier.
void OutputWriter::ReadPagesBefore(const InputAnalysis& Analysis, std::int32_t Index) {
  for (; NextToRead < Index; ++NextToRead)
    ReadPageSpecials(Analysis, NextToRead, true, false);
  NextToRead = Index + 1;
}

// Reads page Index for its specials: the colour specials change the stack at
// the reading point, and the document-wide ones are copied into the output as
// they stand. Never reads past the end of the input, and stops without a word
// at the first command that cannot stand in a page.
void OutputWriter::ReadPageSpecials(const InputAnalysis& Analysis, std::int32_t Index,
                                    bool ForColour, bool ForDocument) {
  const InputPos BopPos = Analysis.PageTable[static_cast<std::size_t>(Index)].BopPos;
  if (BopPos == -1)
    return; // the chain of bops did not reach it
  const std::uint8_t* Lengths = ForDocument ? DocumentScan.data() : ColourScan.data();
  const InputPos Size = In.InputSize();
  InputPos Pos = BopPos + Dvi::bop_length;
  while (Pos < Size) {
    std::int64_t Available = 0;
    const std::uint8_t* Block = In.BytesAt(Pos, INT64_MAX, Available);
    Pos += PassCommands(Block, Available, Lengths);
    if (Pos >= Size)
      return;
    const std::uint8_t op = In.ReadByte(Pos);
    if (const std::uint8_t Len = Lengths[op]) { // a command across the end of a block
      Pos += Len;
      continue;
    }
    if (op >= Dvi::xxx1 && op <= Dvi::xxx4) {
      // xxx k[1..4] x[k]
      const std::int64_t m = op - Dvi::xxx1 + 1;
      if (Pos + m >= Size)
        return;
      std::int64_t k = 0;
      for (std::int64_t i = 1; i <= m; ++i)
        k = k << 8 | In.ReadByte(Pos + i);
      if (m == 4 && k > 0x7FFFFFFF)
        return; // a negative length
      const InputPos TextPos = Pos + 1 + m;
      if (TextPos + k > Size)
        return;
      if (ForDocument) {
        char Head[LongestDocumentPrefix];
        const std::int64_t n = std::min(k, LongestDocumentPrefix);
        for (std::int64_t i = 0; i < n; ++i)
          Head[i] = static_cast<char>(In.ReadByte(TextPos + i));
        if (IsDocumentSpecial(std::string_view(Head, static_cast<std::size_t>(n))))
          CopyInputBytes(Pos, 1 + m + k);
      }
      if (ForColour)
        NoteColourSpecial(TextPos, k);
      Pos = TextPos + k;
    } else if (op >= Dvi::fnt_def1 && op <= Dvi::fnt_def4) {
      // fnt_def k[m] c[4] s[4] d[4] a[1] l[1] n[a+l], m = 1..4
      const std::int64_t m = op - Dvi::fnt_def1 + 1;
      if (Pos + m + 14 >= Size)
        return;
      Pos += m + 15 + In.ReadByte(Pos + m + 13) + In.ReadByte(Pos + m + 14);
    } else if (const std::int64_t Len = Analysis.DialectCommandLength(op, Pos, Size); Len > 0) {
      Pos += Len; // pTeX's dir, XDV's native fonts and glyph runs
    } else {
      return; // eop, or a command that cannot stand in a page
    }
  }
}

// A special the copier copied or a page read for its specials holds: when it is
// a colour special, the stack at the reading point changes. Only the bytes up
// to the entry are looked at; the entry stays in the input, hashed here.
void OutputWriter::NoteColourSpecial(InputPos TextPos, std::int64_t TextLength) {
  if (TextLength < static_cast<std::int64_t>(ColourPrefix.size()))
    return;
  for (std::size_t i = 0; i < ColourPrefix.size(); ++i)
    if (In.ReadByte(TextPos + static_cast<InputPos>(i)) != ColourPrefix[i])
      return;
  ColourChange Change =
      ReadColourSpecial(TextLength, [&](std::int64_t k) { return In.ReadByte(TextPos + k); });
  Change.Entry.Pos += TextPos;
  if (Change.What == ColourChange::Kind::Push || Change.What == ColourChange::Kind::Set)
    for (std::int64_t Done = 0; Done < Change.Entry.Length;) {
      std::int64_t n = 0;
      const std::uint8_t* From = In.BytesAt(Change.Entry.Pos + Done, Change.Entry.Length - Done, n);
      Change.Entry.TakeText(Done, From, n);
      Done += n;
    }
  Colour.Apply(Change);
}

// Whether two runs of input bytes hold the same text, a piece at a time, since
// reading one may drop the other's block from the cache.
bool OutputWriter::SameText(std::int64_t PosA, std::int64_t PosB, std::int64_t Length) {
  std::array<std::uint8_t, 4096> Piece;
  for (std::int64_t Done = 0; Done < Length;) {
    std::int64_t n = 0;
    const std::uint8_t* A =
        In.BytesAt(PosA + Done, std::min<std::int64_t>(Length - Done, Piece.size()), n);
    std::memcpy(Piece.data(), A, static_cast<std::size_t>(n));
    for (std::int64_t Checked = 0; Checked < n;) {
      std::int64_t m = 0;
      const std::uint8_t* B = In.BytesAt(PosB + Done + Checked, n - Checked, m);
      if (std::memcmp(Piece.data() + Checked, B, static_cast<std::size_t>(m)) != 0)
        return false;
      Checked += m;
    }
    Done += n;
  }
  return true;
}

// "color pop" for each entry to remove, then "color push " and each entry to
// add, each as an xxx1, or an xxx4 when its text is longer than 255 bytes.
void OutputWriter::WriteColourMove(const ColourMove& Move) {
  for (std::uint32_t k = 0; k < Move.Pops; ++k) {
    PutByte(Dvi::xxx1);
    PutString("color pop");
  }
  for (const ColourEntry& Entry : Move.Pushes)
    WriteColourPush(Entry);
}

void OutputWriter::WriteColourPush(const ColourEntry& Entry) {
  const std::int64_t Length = static_cast<std::int64_t>(PushPrefix.size()) + Entry.Length;
  if (Length <= 255) {
    PutByte(Dvi::xxx1);
    PutByte(static_cast<std::uint8_t>(Length));
  } else {
    PutByte(Dvi::xxx4);
    PutQuad(static_cast<std::int32_t>(Length));
  }
  PutBytes(reinterpret_cast<const std::uint8_t*>(PushPrefix.data()),
           static_cast<std::int64_t>(PushPrefix.size()));
  CopyInputBytes(Entry.Pos, Entry.Length);
}
