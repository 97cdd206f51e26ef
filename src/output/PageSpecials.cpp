// The state that DVI drivers keep from page to page in file order, as far as
// specials set it, carried so that each placed page finds the driver in the
// state it was in at that page's bop in the input:
// - the definitions that pages make for later ones (named pdf objects, forms,
//   dvisvgm fragments, PostScript headers) and page 1's document-wide
//   specials: each written once, in input order, before the first placed page
//   that comes after it in the input, and left out of a page whose definitions
//   are in the output already;
// - the colour stack: the fewest colour specials before each placed page;
// - the page background: written before a sheet's first page when it differs
//   from the one the output has reached;
// - a link open across a page break (dvipdfmx): opened again before a placed
//   page that starts inside it, closed at the end of a placed page whose open
//   link the next placed page does not continue.
//
// The bytes all this writes are bounded: at most CarriedFactor times the
// input's size plus CarriedAllowance. In file order every byte is paid for by
// bytes of the pages passed over or placed; out of file order they are
// counted before the preamble, and a job that would pass the bound is refused
// before anything is written.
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
// The first letters of the specials that carry state (colour, background,
// pdf:, ps:, papersize=, !, header=, landscape, dvipdfmx: and dvisvgm:).
constexpr std::string_view StateLetters = "cbp!hld";

// Lengths for passing over the commands of a page read for its specials: every
// command that is neither a special nor a font definition, and the xxx1 whose
// first text byte is not one of Stops.
constexpr std::array<std::uint8_t, PassTableSize> ScanLengths(std::string_view Stops) {
  std::array<std::uint8_t, PassTableSize> T = PlainCommandLengths<PassTableSize>();
  for (std::size_t k = Dvi::fnt_num_0; k <= Dvi::fnt_num_63; ++k)
    T[k] = 1;
  for (std::size_t k = 0; k < 4; ++k) // fnt1..fnt4
    T[Dvi::fnt1 + k] = static_cast<std::uint8_t>(2 + k);
  for (const char c : Stops)
    T[SpecialStops + static_cast<unsigned char>(c)] = 1;
  return T;
}
constexpr std::array<std::uint8_t, PassTableSize> ColourScan = ScanLengths("c");
constexpr std::array<std::uint8_t, PassTableSize> StateScan = ScanLengths(StateLetters);
static_assert(ColourScan[Dvi::fnt_num_0] == 1 && ColourScan[Dvi::fnt1] == 2 &&
              ColourScan[Dvi::xxx1] == 0 && ColourScan[Dvi::eop] == 0 &&
              ColourScan[Dvi::fnt_def1] == 0 && ColourScan[SpecialStops + 'c'] == 1 &&
              ColourScan[SpecialStops + '!'] == 0 && StateScan[SpecialStops + '!'] == 1);

constexpr std::string_view ColourPrefix = "color ";
constexpr std::string_view PushPrefix = "color push ";
constexpr std::int64_t PopBytes = 11;   // xxx1 9 "color pop"
constexpr std::int64_t EannBytes = 10;  // xxx1 8 "pdf:eann"
constexpr std::int64_t WhiteBytes = 19; // xxx1 17 "background gray 1"
// What a form adds: written once before another page, push, the four
// registers, two moves, a font and pop; each time its page is placed, the two
// moves that take the page's offsets back before it and give them again after
// it, or, where it is left out, the registers and moves of its net movement,
// less its own two specials of 11 bytes at least.
constexpr std::int64_t FormElsewhereBytes = 37;
constexpr std::int64_t FormPlacedBytes = 20;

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

// The copier stops at the xxx1 specials it must look at: colour specials when
// it follows the colour stack, backgrounds and links when it follows those,
// and every special that may be a definition on a page whose definitions are
// written already.
void OutputWriter::UpdateSpecialStops() {
  for (const char c : StateLetters)
    UnchangedLength[SpecialStops + static_cast<unsigned char>(c)] = SkipDefinitions;
  if (TrackColour)
    UnchangedLength[SpecialStops + 'c'] = 1;
  if (TrackState)
    UnchangedLength[SpecialStops + 'b'] = UnchangedLength[SpecialStops + 'p'] = 1;
  const bool Shifted = SlotX != 0 || SlotY != 0; // forms are defined without the offsets
  if (Shifted)
    UnchangedLength[SpecialStops + 'p'] = 1;
  Watching = TrackColour || TrackState || SkipDefinitions || Shifted;
}

// Before the preamble. For pages placed out of file order, the one pass that
// records the state at the start and end of every placed page and notes the
// pages that hold definitions; the definitions, written once each, are counted
// here. Then WriteSheets counts the bytes written before and after every
// placed page with CountCarriedBytes. Returns whether it is to count them.
//
// Pages in file order need no count: each is read or copied once, and what
// carrying their state writes is paid for by the pages passed over and the
// placed pages themselves. A link or a background is written again only where
// a page passed over (or the placed page) holds its special, a definition only
// once, a form's extra bytes at most once per form in the input.
bool OutputWriter::PlanPageSpecials(const InputAnalysis& Analysis) {
  CarriedLimit = CarriedFactor * In.InputSize() + CarriedAllowance;
  if (PlacedCount == 0)
    Plan = ColourPlan::None;
  if (Plan != ColourPlan::OutOfOrder)
    return false;
  const auto Size = static_cast<std::size_t>(MaxPlaced) + 2;
  PageStart.assign(Size, ColourState{});
  BackgroundAt.assign(Size, -1);
  LinkAt.assign(Size, -1);
  LinkDepthAt.assign(Size, 0);
  FormsOn.assign(Size, 0);
  for (std::int32_t k = 0; k <= MaxPlaced + 1 && !Colour.Full(); ++k) {
    const auto At = static_cast<std::size_t>(k);
    if (StateWanted[At]) {
      PageStart[At] = Colour.Record();
      BackgroundAt[At] = ReadingBackground;
      LinkAt[At] = ReadingLink;
      if (ReadingLink != -1)
        LinkDepthAt[At] = static_cast<std::uint16_t>(LinkDepthOf(Analysis, ReadingLink));
    }
    if (k > MaxPlaced)
      break;
    const InputPos End = ReadPageSpecials(Analysis, k, ReadColour | ReadState | NoteDefinitions);
    // The definitions of a page are written at most once: its bytes and each
    // form's extra bytes at most.
    if (HasDefinitions[At])
      ChargeCarried(End - Analysis.PageTable[At].BopPos + FormElsewhereBytes * FormsOn[At]);
  }
  return !Colour.Full();
}

// The bytes carrying state will write around placed page Index, the placed
// pages taken in output order: the colour move before it, the link it starts
// inside opened again and the one the page before ended inside closed, the
// backgrounds written before a sheet's first page and before its eop (the
// output's link and background followed as StartPage, EndPage, CloseLink and
// EndSheetBackground will write them), and what its forms add. Once past the
// limit, nothing more is counted: the job is refused all the same.
void OutputWriter::CountCarriedBytes(std::int32_t Index, bool FirstOnSheet) {
  if (CarriedPastLimit())
    return;
  const auto At = static_cast<std::size_t>(Index);
  ChargeCarried(ColourMoveBytes(Colour.Move(CountedState, PageStart[At])));
  CountedState = PageStart[At + 1];
  // The link the output is inside is closed unless this page continues it,
  // and this page's link opened again unless the output is inside it.
  if (CountedLink != -1 && LinkAt[At] != CountedLink) {
    ChargeCarried(EannBytes);
    CountedLink = -1;
  }
  if (LinkAt[At] != CountedLink)
    ChargeCarried(SpecialLength(LinkAt[At]) + 2 * std::int64_t{LinkDepthAt[At]});
  CountedLink = LinkAt[At + 1];
  if (FirstOnSheet) {
    CountSheetEnd();
    if (!SameSpecialText(BackgroundAt[At], CountedBackground)) {
      ChargeCarried(BackgroundBytes(BackgroundAt[At]));
      CountedBackground = BackgroundAt[At];
    }
  }
  if (BackgroundAt[At + 1] != BackgroundAt[At])
    CountedBackground = BackgroundAt[At + 1];
  if (FirstOnSheet)
    CountedSheetBackground = CountedBackground;
  ChargeCarried(FormPlacedBytes * FormsOn[At]);
}

// The background written again before a sheet's eop, as EndSheetBackground
// will write it, for the sheet counted last.
void OutputWriter::CountSheetEnd() {
  if (!SameSpecialText(CountedBackground, CountedSheetBackground)) {
    ChargeCarried(BackgroundBytes(CountedSheetBackground));
    CountedBackground = CountedSheetBackground;
  }
}

std::int64_t OutputWriter::BackgroundBytes(InputPos Background) {
  return Background == -1 ? WhiteBytes : SpecialLength(Background);
}

// Refuses a job whose carried state would take more than the limit, or more
// recorded stacks than are kept, before anything is written.
void OutputWriter::CheckCarriedBytes() {
  if (Plan == ColourPlan::OutOfOrder && !CarriedPastLimit()) {
    CountSheetEnd();
    if (CountedLink != -1) // the last page closes its link
      ChargeCarried(EannBytes);
  }
  if (CarriedPastLimit() || Colour.Full())
    Con.Fatal("! too much state to carry between pages");
}

// On the first sheet, right after its bop: when page 1 is not on this sheet,
// its definitions (its document-wide specials among them).
void OutputWriter::BeginPageSpecials(const InputAnalysis& Analysis) {
  const bool PageOneFirst = !PageOneOnFirstSheet && Analysis.PageTable[0].BopPos != -1;
  if (Plan == ColourPlan::OutOfOrder) {
    if (PageOneFirst) {
      ReadPageSpecials(Analysis, 0, WriteDefinitions);
      WrittenThrough = 0;
    }
    return;
  }
  if (Plan == ColourPlan::Forward)
    TrackColour = TrackState = true;
  // Pages in file order from the first placed page on: only the open link at
  // the end of the last placed page, when pages follow it in the input, and
  // the background of a sheet of several pages can need a special.
  if (Plan == ColourPlan::Consecutive && (MaxPlaced + 1 < Analysis.TotalPages || SheetsHoldSeveral))
    TrackState = true;
  if (PageOneFirst) {
    // Page 1 comes before the first placed page, so its state counts too;
    // when it is placed later, it is read here for its definitions alone.
    const bool Before = Plan != ColourPlan::None && FirstPlaced > 0;
    ReadPageSpecials(Analysis, 0, WriteDefinitions | (Before ? ReadColour | ReadState : 0U));
    WrittenThrough = 0;
    if (Before)
      NextToRead = 1;
  }
  UpdateSpecialStops();
}

// Right before a placed page's body, after its offsets: the definitions of the
// pages before it that the output lacks, the background when it is the
// sheet's first page, the link it starts inside, and the colour specials that
// turn the output's stack into the stack this page started with in the input.
void OutputWriter::StartPage(const InputAnalysis& Analysis, std::int32_t Index, bool FirstOnSheet,
                             std::int32_t XOffset, std::int32_t YOffset) {
  if (XOffset != SlotX || YOffset != SlotY) {
    SlotX = XOffset;
    SlotY = YOffset;
    UpdateSpecialStops();
  }
  const ColourMove* Move = nullptr;
  switch (Plan) {
  case ColourPlan::None:
    return;
  case ColourPlan::Consecutive: // after the first placed page the states agree
    if (Index == FirstPlaced && FirstPlaced > 0) {
      ReadPagesBefore(Analysis, Index);
      Move = &Colour.MoveOutputToReading();
    }
    break;
  case ColourPlan::Forward:
    ReadPagesBefore(Analysis, Index);
    Move = &Colour.MoveOutputToReading();
    break;
  case ColourPlan::OutOfOrder: {
    const auto At = static_cast<std::size_t>(Index);
    WriteDefinitionsBefore(Analysis, Index);
    ReadingBackground = BackgroundAt[At];
    ReadingLink = LinkAt[At];
    Move = &Colour.Move(OutputState, PageStart[At]);
    // The copied body leaves the output where the page left the input.
    OutputState = PageStart[At + 1];
    break;
  }
  }
  if (FirstOnSheet && !SameSpecialText(ReadingBackground, OutputBackground)) {
    WriteBackground(ReadingBackground);
    OutputBackground = ReadingBackground;
  }
  if (ReadingLink != OutputLink) { // the output's link was closed at the end of its page
    if (ReadingLink != -1)
      WriteLinkAgain(Analysis, ReadingLink);
    OutputLink = ReadingLink;
  }
  if (Move != nullptr)
    WriteColourMove(*Move);
  const bool Skip = Index <= WrittenThrough;
  if (Skip != SkipDefinitions) {
    SkipDefinitions = Skip;
    UpdateSpecialStops();
  }
  WrittenThrough = std::max(WrittenThrough, Index);
}

// Right after a placed page's body: the output's state is where the page left
// the input's. Returns true when the page ends inside a link, which
// CloseLink then settles.
bool OutputWriter::EndPage(std::int32_t Index, bool FirstOnSheet) {
  bool InsideLink = false;
  switch (Plan) {
  case ColourPlan::None:
    return false;
  case ColourPlan::Consecutive:
  case ColourPlan::Forward:
    if (TrackColour) // the copier has followed the colour specials of the page
      Colour.CatchUpOutput();
    InsideLink = TrackState && OutputLink != -1;
    break;
  case ColourPlan::OutOfOrder: {
    const auto At = static_cast<std::size_t>(Index);
    if (BackgroundAt[At + 1] != BackgroundAt[At])
      OutputBackground = BackgroundAt[At + 1];
    OutputLink = LinkAt[At + 1];
    InsideLink = OutputLink != -1;
    break;
  }
  }
  // A page prints with the last background special it holds, or the one it
  // started with.
  if (FirstOnSheet)
    SheetBackground = OutputBackground;
  return InsideLink;
}

void OutputWriter::EndSheetBackground() {
  if (Plan != ColourPlan::None && !SameSpecialText(OutputBackground, SheetBackground)) {
    WriteBackground(SheetBackground);
    OutputBackground = SheetBackground;
  }
}

// The page just copied ends inside a link: "pdf:eann" unless Next, the next
// placed page in output order (-1 for none), starts inside the same link.
void OutputWriter::CloseLink(const InputAnalysis& Analysis, std::int32_t Next) {
  InputPos NextLink = -1;
  if (Next >= 0) {
    if (Plan == ColourPlan::OutOfOrder) {
      NextLink = LinkAt[static_cast<std::size_t>(Next)];
    } else if (Plan == ColourPlan::Consecutive) {
      NextLink = ReadingLink; // the next page starts where this one ends
    } else {
      // The pages in the gap decide it. They are only looked at here: what
      // they define is written before the next page, where the output stands
      // at that page's origin, not at the end of this one.
      PeekedLink = ReadingLink;
      for (std::int32_t k = NextToRead; k < Next; ++k)
        ReadPageSpecials(Analysis, k, PeekLink);
      NextLink = PeekedLink;
    }
  }
  if (NextLink != OutputLink) {
    WriteSpecialText("pdf:eann");
    OutputLink = -1;
  }
}

// The link begun at Pos opened again, inside as many pushes as stood open
// where it began in its page: dvipdfmx breaks a link at every pop back to the
// depth where it began, which for text is every line.
void OutputWriter::WriteLinkAgain(const InputAnalysis& Analysis, InputPos Pos) {
  const std::size_t Depth = LinkDepthOf(Analysis, Pos);
  for (std::size_t k = 0; k < Depth; ++k)
    PutByte(Dvi::push);
  CopyInputBytes(Pos, SpecialLength(Pos));
  for (std::size_t k = 0; k < Depth; ++k)
    PutByte(Dvi::pop);
}

// The page that holds the link is walked from its bop to the link, once for
// each link asked about in turn.
std::size_t OutputWriter::LinkDepthOf(const InputAnalysis& Analysis, InputPos Pos) {
  if (Pos != LinkDepthPos) {
    const auto Pages = Analysis.PageTable.begin();
    const auto Page = std::upper_bound(Pages, Pages + Analysis.TotalPages, Pos,
                                       [](InputPos p, const PageEntry& E) { return p < E.BopPos; });
    LinkDepth = 0;
    if (Page != Pages) {
      PageWalker W;
      StartWalk(W, Analysis, static_cast<std::int32_t>(Page - Pages - 1));
      WalkTo(W, Pos);
      if (W.Pos == Pos)
        LinkDepth = W.Stack.size();
    }
    LinkDepthPos = Pos;
  }
  return LinkDepth;
}

// Pages in file order: the pages from the first one not yet read up to the
// placed page Index are read for their state and their definitions; Index
// itself is read by the copier.
void OutputWriter::ReadPagesBefore(const InputAnalysis& Analysis, std::int32_t Index) {
  for (; NextToRead < Index; ++NextToRead)
    ReadPageSpecials(Analysis, NextToRead, ReadColour | ReadState | WriteDefinitions);
  NextToRead = std::max(NextToRead, Index + 1);
}

// Pages out of file order: the definitions of the pages before Index that the
// output lacks, read again from the pages that hold any.
void OutputWriter::WriteDefinitionsBefore(const InputAnalysis& Analysis, std::int32_t Index) {
  for (std::int32_t k = WrittenThrough + 1; k < Index; ++k)
    if (HasDefinitions[static_cast<std::size_t>(k)])
      ReadPageSpecials(Analysis, k, WriteDefinitions);
}

// Reads page Index for its specials, doing what Flags ask. Never reads past
// the end of the input, and stops without a word at the first command that
// cannot stand in a page.
InputPos OutputWriter::ReadPageSpecials(const InputAnalysis& Analysis, std::int32_t Index,
                                        unsigned Flags) {
  const InputPos BopPos = Analysis.PageTable[static_cast<std::size_t>(Index)].BopPos;
  if (BopPos == -1)
    return -1; // the chain of bops did not reach it
  const std::uint8_t* Lengths = Flags == ReadColour ? ColourScan.data() : StateScan.data();
  const InputPos Size = In.InputSize();
  PageWalker Walker; // for the forms written elsewhere, from the page's bop
  std::int32_t FormDepth = 0;
  InputPos Pos = BopPos + Dvi::bop_length;
  while (Pos < Size) {
    std::int64_t Available = 0;
    const std::uint8_t* Block = In.BytesAt(Pos, INT64_MAX, Available);
    Pos += PassCommands(Block, Available, Lengths);
    if (Pos >= Size)
      return Pos;
    const std::uint8_t op = In.ReadByte(Pos);
    if (const std::uint8_t Len = Lengths[op]) { // a command across the end of a block
      Pos += Len;
      continue;
    }
    if (op >= Dvi::xxx1 && op <= Dvi::xxx4) {
      // xxx k[1..4] x[k]
      const std::int64_t m = op - Dvi::xxx1 + 1;
      if (Pos + m >= Size)
        return Pos;
      std::int64_t k = 0;
      for (std::int64_t i = 1; i <= m; ++i)
        k = k << 8 | In.ReadByte(Pos + i);
      if (m == 4 && k > 0x7FFFFFFF)
        return Pos; // a negative length
      const InputPos TextPos = Pos + 1 + m;
      if (TextPos + k > Size)
        return Pos;
      const SpecialKind Kind = KindOfSpecial(TextPos, k);
      if (Kind == SpecialKind::Colour && (Flags & ReadColour) != 0)
        NoteColourSpecial(TextPos, k);
      if ((Flags & PeekLink) != 0) {
        if (Kind == SpecialKind::LinkBegin)
          PeekedLink = Pos;
        else if (Kind == SpecialKind::LinkEnd)
          PeekedLink = -1;
      }
      if ((Flags & ReadState) != 0) {
        if (Kind == SpecialKind::Background)
          ReadingBackground = Pos;
        else if (Kind == SpecialKind::LinkBegin)
          ReadingLink = Pos;
        else if (Kind == SpecialKind::LinkEnd)
          ReadingLink = -1;
      }
      const bool Begins = Kind == SpecialKind::FormBegin || Kind == SpecialKind::FragmentBegin;
      if (FormDepth == 0 && (Begins || IsDefinition(Kind, Index))) {
        if ((Flags & NoteDefinitions) != 0) {
          HasDefinitions[static_cast<std::size_t>(Index)] = true;
          FormsOn[static_cast<std::size_t>(Index)] += Begins ? 1U : 0U;
        }
        if ((Flags & WriteDefinitions) != 0) {
          if (!Begins) {
            CopyInputBytes(Pos, 1 + m + k);
          } else {
            if (Walker.Pos == -1)
              StartWalk(Walker, Analysis, Index);
            WalkTo(Walker, Pos);
            if (Walker.Pos == Pos)
              WriteFormElsewhere(Analysis, Walker);
          }
        }
      }
      // The specials inside a form are part of it.
      if (Begins)
        ++FormDepth;
      else if ((Kind == SpecialKind::FormEnd || Kind == SpecialKind::FragmentEnd) && FormDepth > 0)
        --FormDepth;
      Pos = TextPos + k;
    } else if (op >= Dvi::fnt_def1 && op <= Dvi::fnt_def4) {
      // fnt_def k[m] c[4] s[4] d[4] a[1] l[1] n[a+l], m = 1..4
      const std::int64_t m = op - Dvi::fnt_def1 + 1;
      if (Pos + m + 14 >= Size)
        return Pos;
      Pos += m + 15 + In.ReadByte(Pos + m + 13) + In.ReadByte(Pos + m + 14);
    } else if (const std::int64_t Len = Analysis.DialectCommandLength(op, Pos, Size); Len > 0) {
      Pos += Len; // pTeX's dir, XDV's native fonts and glyph runs
    } else {
      return Pos; // eop, or a command that cannot stand in a page
    }
  }
  return Pos;
}

// The kind of the special whose text of TextLength bytes is at TextPos.
SpecialKind OutputWriter::KindOfSpecial(InputPos TextPos, std::int64_t TextLength) {
  char Head[SpecialHeadLength];
  char Tail[SpecialTailLength];
  const std::int64_t h = std::min(TextLength, SpecialHeadLength);
  for (std::int64_t i = 0; i < h; ++i)
    Head[i] = static_cast<char>(In.ReadByte(TextPos + i));
  std::int64_t t = 0;
  if (h >= 3 && std::memcmp(Head, "ps:", 3) == 0) { // only PostScript specials need the tail
    t = std::min(TextLength, SpecialTailLength);
    for (std::int64_t i = 0; i < t; ++i)
      Tail[i] = static_cast<char>(In.ReadByte(TextPos + TextLength - t + i));
  }
  return ClassifySpecial(std::string_view(Head, static_cast<std::size_t>(h)),
                         std::string_view(Tail, static_cast<std::size_t>(t)));
}

// The whole length (opcode, length and text) of the special at Pos, which has
// been read whole before.
std::int64_t OutputWriter::SpecialLength(InputPos Pos) {
  const std::int64_t m = In.ReadByte(Pos) - Dvi::xxx1 + 1;
  std::int64_t k = 0;
  for (std::int64_t i = 1; i <= m; ++i)
    k = k << 8 | In.ReadByte(Pos + i);
  return 1 + m + k;
}

// Whether the specials at a and b (-1: none) have the same text. Texts longer
// than LongestCompared count as the same only at the same place, which keeps
// the time bounded.
bool OutputWriter::SameSpecialText(InputPos a, InputPos b) {
  constexpr std::int64_t LongestCompared = 1024;
  if (a == b)
    return true;
  if (a == -1 || b == -1)
    return false;
  const std::int64_t n = SpecialLength(a);
  if (n > LongestCompared)
    return false;
  const std::int64_t ma = In.ReadByte(a) - Dvi::xxx1 + 1;
  const std::int64_t mb = In.ReadByte(b) - Dvi::xxx1 + 1;
  if (SpecialLength(b) - mb != n - ma)
    return false;
  return SameText(a + 1 + ma, b + 1 + mb, n - 1 - ma);
}

// The page background as the input had it; where it had none yet, white, which
// every driver prints as no background.
void OutputWriter::WriteBackground(InputPos Background) {
  if (Background == -1)
    WriteSpecialText("background gray 1");
  else
    CopyInputBytes(Background, SpecialLength(Background));
}

void OutputWriter::WriteSpecialText(std::string_view Text) {
  PutByte(Dvi::xxx1);
  PutString(Text);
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
  for (std::uint32_t k = 0; k < Move.Pops; ++k)
    WriteSpecialText("color pop");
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
