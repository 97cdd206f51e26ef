// What is defined once in input order, and the document's own specials.
#include "driverstate/DefinedOnce.hpp"

#include <algorithm>

#include "analysis/InputAnalysis.hpp"
#include "driverstate/StateOutput.hpp"

void DefinedOnce::Read(const SpecialAt& Special, unsigned Flags, StateOutput* Out) {
  if (Special.Kind == SpecialKind::Document) {
    if ((Flags & WriteDocument) != 0)
      Write(Special, *Out);
    if ((Flags & NoteDocument) != 0)
      Note(Special);
  }
  if ((Flags & (NoteDefinitions | WriteDefinitions)) == 0)
    return;
  const bool FormBegins = IsFormBegin(Special.Kind);
  // Marked: what the copier may change or leave out (the table of kinds says
  // which), definitions and forms, the document's own specials, those that
  // would change a sheet's size, and those that name something.
  if ((Flags & NoteDefinitions) != 0 && Marked() && IsMarkedForCopier(Special.Kind, Special.Page))
    Mark(Special);
  if (FormDepth == 0 && (FormBegins || IsDefinition(Special.Kind, Special.Page))) {
    // Forms, fragments and named images are written by FormsElsewhere.
    const bool Written = !FormBegins && Special.Kind != SpecialKind::Image;
    if ((Flags & NoteDefinitions) != 0) {
      const auto Page = static_cast<std::size_t>(Special.Page);
      Has[Page] = true;
      if (Written && Page < DefinitionBytes.size()) {
        ByteCounter Counter;
        Write(Special, Counter);
        DefinitionBytes[Page] += Counter.Counted();
      }
    }
    if ((Flags & WriteDefinitions) != 0 && Written)
      Write(Special, *Out);
  }
  if (FormBegins)
    ++FormDepth;
  else if (IsFormEnd(Special.Kind) && FormDepth > 0)
    --FormDepth;
}

void DefinedOnce::Mark(const SpecialAt& Special) {
  if (Marks.size() >= MarkLimit) {
    MarksFull = true;
    Marks = std::deque<InputPos>();
    return;
  }
  for (auto Page = static_cast<std::size_t>(Special.Page); FirstMark.size() <= Page;)
    FirstMark.push_back(static_cast<std::uint32_t>(Marks.size()));
  Marks.push_back(Special.Pos);
}

void DefinedOnce::Write(const SpecialAt& Special, StateOutput& Out) {
  Out.CopyInputBytes(Special.Pos, Special.TextPos + Special.TextLength - Special.Pos);
}

void DefinedOnce::Reserve(std::size_t Pages) {
  Marking = true;
  DefinitionBytes.assign(Pages, 0);
}

void DefinedOnce::Note(const SpecialAt& Special) {
  ByteCounter Counter;
  Write(Special, Counter);
  NotedBytes += Counter.Counted();
  if (Noted.size() >= MaxNoted) {
    NotedFull = true;
    Noted = std::vector<InputPos>();
  } else if (!NotedFull) {
    Noted.push_back(Special.Pos);
  }
}

bool DefinedOnce::PageOneWrittenFirst() const {
  return !PageOneOnFirstSheet && Analysis.PageTable[0].BopPos != -1;
}

// Pages after the last with a mark have no entry in FirstMark.
std::pair<std::size_t, std::size_t> DefinedOnce::MarksOf(std::int32_t Index) const {
  const auto Page = static_cast<std::size_t>(Index);
  if (!Marked() || Page >= FirstMark.size())
    return {0, 0};
  return {FirstMark[Page], Page + 1 < FirstMark.size() ? FirstMark[Page + 1] : Marks.size()};
}

InputPos DefinedOnce::NextMark(InputPos Pos) {
  if (!Marked())
    return -1;
  const auto [First, End] = MarksOf(CopyingIndex);
  MarkCursor = std::max(MarkCursor, First);
  while (MarkCursor < End && Marks[MarkCursor] < Pos)
    ++MarkCursor;
  return MarkCursor < End ? Marks[MarkCursor] : -1;
}

void DefinedOnce::BeforePage(const PlacedPage& Page, StateOutput&) {
  CopyingIndex = Page.Index;
  MarkCursor = 0;
  Skip = Page.Index <= Through;
  Through = std::max(Through, Page.Index);
}

bool DefinedOnce::WriteNoted(StateOutput& Out) {
  if (NotedFull)
    return false;
  for (const InputPos Pos : Noted)
    Out.CopyInputBytes(Pos, Specials.Length(Pos));
  return true;
}
