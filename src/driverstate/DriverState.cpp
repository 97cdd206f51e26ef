// The driver state: the plan of how the state at the placed pages' starts is
// found, the reading of pages for their specials, and the parts asked in turn.
#include "driverstate/DriverState.hpp"

#include <algorithm>

#include "analysis/InputAnalysis.hpp"
#include "common/Console.hpp"
#include "driverstate/StateOutput.hpp"
#include "dvi/Commands.hpp"
#include "dvi/UnchangedPass.hpp"
#include "input/InputAccess.hpp"
#include "pagespec/Placements.hpp"

namespace {
// The first letters of the specials that carry state, and of those that every
// reading of pages stops at: what they define or hold for the whole
// document, and what the copier may change of them.
constexpr std::array<std::uint8_t, 256> StateLetters = StopLetters(true);
constexpr std::array<std::uint8_t, 256> DefinitionLetters = StopLetters(false);
// The letters of a set one by one, for the copier's stops.
template <const std::array<std::uint8_t, 256>& Letters> constexpr auto LetterList() {
  constexpr std::size_t Count = [] {
    std::size_t n = 0;
    for (const std::uint8_t Set : Letters)
      n += Set;
    return n;
  }();
  std::array<std::uint8_t, Count> List{};
  std::size_t k = 0;
  for (std::size_t c = 0; c < Letters.size(); ++c)
    if (Letters[c] != 0)
      List[k++] = static_cast<std::uint8_t>(c);
  return List;
}
constexpr auto StateLetterList = LetterList<StateLetters>();
constexpr std::array<std::uint8_t, 256> SheetPaperLetterSet = SheetPaperLetters();
constexpr auto SheetPaperLetterList = LetterList<SheetPaperLetterSet>();

// Lengths for passing over the commands of a page read for its specials: every
// command that is neither a special nor a font definition, and the xxx1 whose
// first text byte is not one of Letters.
constexpr PassTable ScanLengths(const std::array<std::uint8_t, 256>& Letters) {
  return PassTable{DviCommands::FixedLengths(), Letters, {}};
}
constexpr PassTable StateScan = ScanLengths(StateLetters);
// For pages read only for what they define and the document's own specials:
// the colour specials, frequent in real documents, are passed over too.
constexpr PassTable DefinitionScan = ScanLengths(DefinitionLetters);
static_assert(StateScan.Lengths[Dvi::fnt_num_0] == 1 && StateScan.Lengths[Dvi::fnt1] == 2 &&
              StateScan.Lengths[Dvi::xxx1] == 0 && StateScan.Lengths[Dvi::eop] == 0 &&
              StateScan.Lengths[Dvi::fnt_def1] == 0 && StateScan.SpecialStops['c'] == 1 &&
              StateScan.SpecialStops['!'] == 1 && StateScan.SpecialStops['x'] == 0 &&
              DefinitionScan.SpecialStops['c'] == 0);
} // namespace

DriverState::DriverState(Console& TheConsole, InputAccess& TheInput,
                         const InputAnalysis& TheAnalysis)
    : Con(TheConsole), In(TheInput), Analysis(TheAnalysis), Specials(TheInput),
      Defined(TheInput, TheAnalysis, Specials),
      Background(Specials, SpecialKind::Background, "background gray 1"),
      PageCode(Specials, SpecialKind::PageCode, "pdf:bop q Q"),
      PaperSize(Specials, SpecialKind::PaperSize, ""),
      PageDevice(Specials, SpecialKind::PageDevice, ""), Links(TheInput, TheAnalysis, Specials),
      Colour(TheInput, Specials), Forms(TheInput, TheAnalysis, Specials, Colour),
      Copies(TheInput, Specials) {}

void DriverState::PlanPages(const Placements& Pages) {
  for (const Placement& Page : Pages)
    NotePlacedPage(Page.Index, Page.OnFirstSheet, Page.FirstOnSheet);
  if (FindPlan())
    for (const Placement& Page : Pages)
      CountPlacedPage(Page.Index, Page.FirstOnSheet);
  CheckCarriedBytes();
}

void DriverState::NotePlacedPage(std::int32_t Index, bool OnFirstSheet, bool FirstOnSheet) {
  Defined.NotePlacedPage(Index, OnFirstSheet);
  SheetsHoldSeveral = SheetsHoldSeveral || !FirstOnSheet;
  if (PlacedCount++ == 0) {
    FirstPlaced = Index;
  } else if (Index <= LastPlaced) {
    Plan = PagePlan::OutOfOrder;
  } else if (Index != LastPlaced + 1 && Plan == PagePlan::Consecutive) {
    Plan = PagePlan::Forward;
  }
  LastPlaced = Index;
  MaxPlaced = std::max(MaxPlaced, Index);
  StateWanted[static_cast<std::size_t>(Index)] = true;
  StateWanted[static_cast<std::size_t>(Index) + 1] = true;
}

// Out of file order, the one pass that keeps the state at the start and end
// of every placed page and notes the pages that hold definitions. What is
// written again before placed pages and sheets (colour, links, backgrounds,
// page code, paper) is counted after it, page by page.
//
// Definitions and forms need no count in any order: each definition is
// written at most once, and a form adds a few bytes where it is written before
// another page (at most once) and where its page is placed, whose copy holds
// the form itself; so they grow with the input and the output alike, and a
// bound proportional to the input would refuse a kind of document at one
// size and accept it at a larger one, whose longer names give the bound
// more. Pages in file order need no count either: each is read or copied
// once, and what carrying their state writes is paid for by the pages passed
// over and the placed pages themselves. A link or a background is written
// again only where a page passed over (or the placed page) holds its special.
bool DriverState::FindPlan() {
  Budget.Start(In.InputSize());
  if (PlacedCount == 0)
    Plan = PagePlan::None;
  // Out of file order the document's own specials are all written at the end.
  Copies.LeaveOut(Plan == PagePlan::OutOfOrder, SheetsHoldSeveral);
  if (SheetsHoldSeveral) {
    PaperSize.Ignore();
    PageDevice.Ignore();
  }
  if (Plan != PagePlan::OutOfOrder)
    return false;
  // Every page is read: the pages after the last placed one for what they
  // define and for the document's own specials, written at the end.
  const std::int32_t Last = Analysis.TotalPages - 1;
  const auto Size = static_cast<std::size_t>(Last) + 2;
  for (StatePart* Part : Parts)
    Part->Reserve(Size);
  for (std::int32_t k = 0; k <= Last + 1 && !Colour.Full(); ++k) {
    if (StateWanted[static_cast<std::size_t>(k)])
      for (StatePart* Part : Parts)
        Part->KeepPageStart(static_cast<std::size_t>(k));
    if (k > Last)
      break;
    // After the last placed page only what the pages define counts.
    const unsigned Flags = k <= MaxPlaced ? ReadColour | ReadState : 0U;
    ReadPage(k, Flags | NoteDefinitions | NoteDocument, nullptr);
  }
  // A page before the first that sets the page device is printed on the
  // document's paper, which page 1 gives.
  if (const InputPos Paper = PaperSize.KeptAt(1); Paper != -1)
    PageDevice.SetNone(PageDeviceFor(Specials.ShortText(Paper)));
  return !Colour.Full();
}

// Once past the bound, nothing more is counted: the job is refused all the same.
void DriverState::CountPlacedPage(std::int32_t Index, bool FirstOnSheet) {
  if (Budget.PastLimit())
    return;
  const PlacedPage Page = Placed(Index, FirstOnSheet);
  for (StatePart* Part : Parts)
    Budget.Charge(Part->CountPage(Page));
}

// A job whose carried state would take more than the bound, or more kept
// stacks than are kept, is refused before anything is written.
void DriverState::CheckCarriedBytes() {
  if (Plan == PagePlan::OutOfOrder && !Budget.PastLimit())
    for (StatePart* Part : Parts)
      Budget.Charge(Part->CountEnd());
  if (Budget.PastLimit() || Colour.Full())
    Con.Fatal("! too much state to carry between pages");
}

// Out of file order each part brings the output to the sample it kept of the
// page's start, and its body leaves the output at the one it kept of the
// next page's; in file order the reading point stands at the page's start
// before it and, the copier having followed the page's specials, at its end
// after it.
PlacedPage DriverState::Placed(std::int32_t Index, bool FirstOnSheet) const {
  PlacedPage Page;
  Page.Index = Index;
  Page.FirstOnSheet = FirstOnSheet;
  if (Plan == PagePlan::OutOfOrder) {
    Page.Start = Index;
    Page.End = Index + 1;
  }
  return Page;
}

// The copier stops at the xxx1 specials it must look at: colour specials when
// it follows the colour stack, backgrounds and links when it follows those,
// every special that may be a definition on a page whose definitions are
// written already, and forms where the page is offset on its sheet.
void DriverState::UpdateSpecialStops() {
  if (Defined.Marked()) { // the marks stop the copier
    Watch = false;
    return;
  }
  for (const std::uint8_t c : StateLetterList)
    Stops[c] = Defined.Skipping();
  if (TrackColour)
    Stops['c'] = 1;
  if (TrackState)
    Stops['b'] = Stops['p'] = 1;
  // Out of file order the document's own specials are left out of the pages.
  const bool PullDocument = Plan == PagePlan::OutOfOrder;
  if (Forms.Shifted() || PullDocument)
    Stops['p'] = 1;
  if (SheetPaperSet)
    for (const std::uint8_t c : SheetPaperLetterList)
      Stops[c] = 1;
  Watch = TrackColour || TrackState || Defined.Skipping() || Forms.Shifted() || PullDocument ||
          SheetPaperSet;
}

void DriverState::BeginFirstSheet(StateOutput& Out) {
  const bool PageOneFirst = Defined.PageOneWrittenFirst();
  if (Plan == PagePlan::OutOfOrder) {
    if (PageOneFirst) {
      WriteDefinitionsOf(0, Out);
      Defined.MarkWrittenThrough(0);
      PaperWrittenFirst();
    }
    return;
  }
  if (Plan == PagePlan::Forward)
    TrackColour = TrackState = true;
  // Pages in file order from the first placed page on: only the open link at
  // the end of the last placed page, which the output closes unless it is the
  // whole input's, and the background of a sheet of several pages can need a
  // special.
  if (Plan == PagePlan::Consecutive &&
      (FirstPlaced > 0 || MaxPlaced + 1 < Analysis.TotalPages || SheetsHoldSeveral))
    TrackState = true;
  if (PageOneFirst) {
    // Page 1 comes before the first placed page, or no page is placed, so
    // its state and the document's own specials count too; when it is
    // placed later, it is read here for its definitions alone, and for its
    // colours, which its forms are written in, before the reading point goes
    // back to the document's start.
    const bool Before = Plan == PagePlan::None || FirstPlaced > 0;
    ReadPage(0, WriteDefinitions | ReadColour | (Before ? ReadState | WriteDocument : 0U), &Out);
    Defined.MarkWrittenThrough(0);
    PaperWrittenFirst();
    if (Before)
      NextToRead = 1;
    else
      Colour.ReadFromOutput();
  }
  UpdateSpecialStops();
}

// Page 1's paper, written with its definitions, is the paper the output has
// reached: a page that starts on it needs it no more.
void DriverState::PaperWrittenFirst() {
  if (const InputPos Paper = Defined.PaperWrittenLast(); Paper != -1)
    PaperSize.OutputReached(Paper);
}

// The definitions of the pages before it that the output lacks, then each
// part in turn.
void DriverState::StartPage(const Placement& Where, StateOutput& Out) {
  const std::int32_t Index = Where.Index;
  CopyingIndex = Index;
  const bool CopiedBefore = Copied[static_cast<std::size_t>(Index)];
  Copies.StartPage(CopiedBefore);
  Copied[static_cast<std::size_t>(Index)] = true;
  if (Forms.EnterPage(Index, Where.XOffset, Where.YOffset))
    UpdateSpecialStops();
  const PlacedPage Page = Placed(Index, Where.FirstOnSheet);
  switch (Plan) {
  case PagePlan::None:
    return;
  case PagePlan::Consecutive: // after the first placed page the states agree
    if (Index == FirstPlaced && FirstPlaced > 0)
      ReadPagesBefore(Index, Out);
    break;
  case PagePlan::Forward:
    ReadPagesBefore(Index, Out);
    break;
  case PagePlan::OutOfOrder:
    for (std::int32_t k = Defined.WrittenThrough() + 1; k < Index; ++k)
      if (Defined.Holds(k))
        WriteDefinitionsOf(k, Out);
    break;
  }
  for (StatePart* Part : Parts)
    Part->BeforePage(Page, Out);
  Forms.DefinedAlready(Defined.Skipping(), CopiedBefore);
  UpdateSpecialStops();
}

// Out of file order: page Index's definitions, from the marks the pass before
// the first sheet kept, read as reading the page would, or read again.
void DriverState::WriteDefinitionsOf(std::int32_t Index, StateOutput& Out) {
  // Its forms in the colours the pass kept at their places.
  constexpr unsigned Flags = WriteDefinitions | KeptColours;
  if (!Defined.Marked()) {
    ReadPage(Index, Flags, &Out);
    return;
  }
  const auto [First, End] = Defined.MarksOf(Index);
  StartReading();
  for (std::size_t k = First; k < End; ++k)
    ReadToFollowers(Specials.At(Defined.MarkAt(k), Index), Flags, &Out);
}

// Pages in file order: the pages from the first one not yet read up to the
// placed page Index are read for their state and their definitions; Index
// itself is read by the copier.
void DriverState::ReadPagesBefore(std::int32_t Index, StateOutput& Out) {
  for (; NextToRead < Index; ++NextToRead)
    ReadPage(NextToRead, ReadColour | ReadState | WriteDefinitions | WriteDocument, &Out);
  NextToRead = std::max(NextToRead, Index + 1);
}

// The copier hands over only specials that lie whole in the input.
InputPos DriverState::PlacedSpecial(InputPos Pos, StateOutput& Out) {
  const SpecialAt Special = Specials.At(Pos, CopyingIndex);
  const InputPos End = Special.TextPos + Special.TextLength;
  switch (Copies.Place(Special, Out)) {
  case CopiedSpecials::Fate::LeftOut:
    return End;
  case CopiedSpecials::Fate::WrittenHere:
    break;
  case CopiedSpecials::Fate::Definitions:
    if (Defined.LeftOut(Special) && !Forms.CopiedAgain(Special.Pos))
      return End;
    if (IsFormBegin(Special.Kind) || IsFormEnd(Special.Kind)) {
      if (const InputPos Next = Forms.PlacedSpecial(Special, Out); Next != -1)
        return Next;
    } else {
      Out.CopyInputBytes(Special.Pos, End - Special.Pos);
    }
    break;
  }
  ReadToFollowers(Special, CopiedFlags(), &Out);
  return End;
}

void DriverState::EndPage(const Placement& Where, StateOutput& Out) {
  if (Plan == PagePlan::None)
    return;
  const PlacedPage Page = Placed(Where.Index, Where.FirstOnSheet);
  for (StatePart* Part : Parts)
    Part->AfterPage(Page);
  if (Links.InsideLink())
    CloseLink(Where.Next, Out);
}

void DriverState::CloseLink(std::int32_t Next, StateOutput& Out) {
  InputPos NextLink = -1;
  if (Next >= 0) {
    if (Plan == PagePlan::OutOfOrder) {
      NextLink = Links.KeptAt(static_cast<std::size_t>(Next)).Link;
    } else if (Plan == PagePlan::Consecutive) {
      NextLink = Links.AtReadingPoint().Link; // the next page starts where this one ends
    } else {
      // The pages in the gap decide it. They are only looked at here: what
      // they define is written before the next page, where the output stands
      // at that page's origin, not at the end of this one.
      Links.StartPeek();
      for (std::int32_t k = NextToRead; k < Next; ++k)
        ReadPage(k, PeekLink, nullptr);
      NextLink = Links.PeekedLink();
    }
  }
  Links.Close(NextLink, Out);
}

void DriverState::EndSheet(StateOutput& Out) {
  if (Plan == PagePlan::None)
    return;
  for (StatePart* Part : Parts)
    Part->EndSheet(Out);
}

// A job that places no page writes them too: its output is still the
// document, with blank sheets.
void DriverState::EndDocument(StateOutput& Out) {
  Defined.AfterLastPage();
  Forms.AfterLastPage();
  const std::int32_t Last = Analysis.TotalPages - 1;
  if (Plan != PagePlan::OutOfOrder) {
    for (NextToRead = std::max(NextToRead, MaxPlaced + 1); NextToRead <= Last; ++NextToRead)
      ReadPage(NextToRead, WriteDefinitions | WriteDocument, &Out);
    return;
  }
  for (std::int32_t k = Defined.WrittenThrough() + 1; k <= Last; ++k)
    if (Defined.Holds(k))
      WriteDefinitionsOf(k, Out);
  Defined.MarkWrittenThrough(Last);
  if (!Defined.WriteNoted(Out))
    for (std::int32_t k = 0; k <= Last; ++k)
      ReadPage(k, WriteDocument, &Out);
}

// A page ends before the next page begins, or before the postamble: a
// special that runs past the eop there (a damaged input) is a fault of its
// page, not a way into the next one, whose specials count as that page's own.
InputPos DriverState::PageEnd(std::int32_t Index, InputPos BopPos) const {
  InputPos Next = Analysis.PostamblePos;
  if (Index + 1 < Analysis.TotalPages) {
    const InputPos NextBop = Analysis.PageTable[static_cast<std::size_t>(Index) + 1].BopPos;
    if (NextBop > BopPos)
      Next = NextBop;
  }
  return Next > BopPos ? Next - 1 : In.InputSize();
}

InputPos DriverState::ReadPage(std::int32_t Index, unsigned Flags, StateOutput* Out) {
  const InputPos BopPos = Analysis.PageTable[static_cast<std::size_t>(Index)].BopPos;
  if (BopPos == -1)
    return -1; // the chain of bops did not reach it
  const PassTable& Scan =
      (Flags & (ReadColour | ReadState | PeekLink)) != 0 ? StateScan : DefinitionScan;
  const std::array<std::uint8_t, 256>& Lengths = Scan.Lengths;
  // No command of the page reaches past the last place its eop may stand.
  const InputPos Size = PageEnd(Index, BopPos);
  StartReading();
  InputPos Pos = BopPos + Dvi::bop_length;
  while (Pos < Size) {
    std::int64_t Available = 0;
    const std::uint8_t* Block = In.BytesAt(Pos, INT64_MAX, Available);
    // Specials stand a few commands apart, or next to one another: the first
    // commands are stepped over one at a time, and the pass started only for
    // a longer run. After a one-byte command (a character, push, pop, a move
    // by a register) the next is looked up beside it, not after it.
    std::int64_t Run = 0;
    for (int Steps = 0; Steps < 8 && Run < Available - 9;) {
      const std::uint8_t Len = Lengths[Block[Run]];
      if (Len == 0)
        break;
      const std::uint8_t Next = Lengths[Block[Run + 1]];
      if (Len == 1 && Next != 0 && Steps < 7 && Run + 1 < Available - 9) {
        Run += 1 + Next;
        Steps += 2;
      } else {
        Run += Len;
        ++Steps;
      }
    }
    if (Run < Available - 9 && Lengths[Block[Run]] != 0)
      Run += UnchangedRun(Block + Run, Available - Run, Scan);
    Pos += Run;
    if (Pos >= Size)
      return Pos;
    // The command that stopped the run, read where the block holds it.
    const bool InBlock = Run < Available;
    const std::uint8_t op = InBlock ? Block[Run] : In.ReadByte(Pos);
    if (const std::uint8_t Len = Lengths[op]) { // a command across the end of a block
      Pos += Len;
      continue;
    }
    if (DviCommands::IsSpecial(op)) {
      const std::int64_t Length = InBlock && Run + DviCommands::SpecialLengthBytes(op) < Available
                                      ? DviCommands::SpecialLengthAt(Block + Run)
                                      : DviCommands::SpecialLength(In, Pos, Size);
      if (Length < 0)
        return Pos; // its length past the input, or negative
      SpecialAt Special;
      Special.Pos = Pos;
      Special.TextPos = DviCommands::SpecialTextPos(op, Pos);
      Special.TextLength = Pos + Length - Special.TextPos;
      Special.Page = Index;
      if (Pos + Length > Size)
        return Pos;
      Special.Kind = Specials.KindAt(Special.TextPos, Special.TextLength);
      ReadToFollowers(Special, Flags, Out);
      Pos += Length;
    } else if (DviCommands::IsFontDef(op)) {
      const std::int64_t Length = DviCommands::FontDefLength(In, Pos, Size);
      if (Length < 0)
        return Pos;
      Pos += Length;
    } else if (const std::int64_t Len =
                   DviCommands::DialectLength(In, Analysis.Dialect, op, Pos, Size);
               Len > 0) {
      Pos += Len; // pTeX's dir, XDV's native fonts and glyph runs
    } else {
      return Pos; // eop, or a command that cannot stand in a page
    }
  }
  return Pos;
}
