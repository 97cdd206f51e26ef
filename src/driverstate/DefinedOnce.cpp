// What is defined once in input order, and the document's own specials.
#include "driverstate/DefinedOnce.hpp"

#include <algorithm>
#include <string_view>

#include "analysis/InputAnalysis.hpp"
#include "driverstate/StateOutput.hpp"
#include "input/InputAccess.hpp"

namespace {
// What ends a name after its "@" in the text of a pdf special.
constexpr bool EndsName(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '<' || c == '>' || c == '(' ||
         c == ')' || c == '[' || c == ']' || c == '/' || c == '{' || c == '}' || c == '%';
}
} // namespace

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
  // A form begun after the last placed page is left out, those inside another
  // too.
  if ((Flags & WriteDefinitions) != 0 && AtEnd && FormBegins)
    NoteFormLeftOut(Special);
  if (FormDepth == 0 && (FormBegins || IsDefinition(Special.Kind, Special.Page))) {
    // Forms, fragments and named images are written by FormsElsewhere.
    const bool Written = !FormBegins && Special.Kind != SpecialKind::Image;
    if ((Flags & NoteDefinitions) != 0)
      Has[static_cast<std::size_t>(Special.Page)] = true;
    if ((Flags & WriteDefinitions) != 0 && Written &&
        !(AtEnd && !LeftOutNames.empty() && NamesWhatIsLeftOut(Special))) {
      Write(Special, *Out);
      if (Special.Kind == SpecialKind::PaperSize)
        PaperWritten = Special.Pos;
    }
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

void DefinedOnce::Reserve(std::size_t) { Marking = true; }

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

std::pair<std::string, std::string> DefinedOnce::NameOf(const SpecialAt& Special) {
  const auto [Begin, End] = Specials.NameIn(Special);
  if (Begin == -1)
    return {};
  const std::string Text = Specials.ShortText(Special.Pos);
  std::string_view Head =
      std::string_view(Text).substr(0, static_cast<std::size_t>(Begin - Special.TextPos));
  Head.remove_prefix(std::min<std::size_t>(Head.size(), 4)); // "pdf:"
  while (!Head.empty() && (Head.front() == ' ' || Head.front() == '\t'))
    Head.remove_prefix(1);
  std::string Keyword;
  for (const char c : Head) {
    if (c < 'a' || c > 'z')
      break;
    Keyword += c;
  }
  return {Text.substr(static_cast<std::size_t>(Begin + 1 - Special.TextPos),
                      static_cast<std::size_t>(End - Begin - 1)),
          Keyword};
}

void DefinedOnce::NoteFormLeftOut(const SpecialAt& Special) {
  if (Special.Kind != SpecialKind::FormBegin)
    return;
  if (std::string Name = NameOf(Special).first; !Name.empty())
    LeftOutNames.insert(std::move(Name));
}

// Every "@name" of the text is looked up; a named object that is left out
// (pdf:obj, pdf:stream) takes its name with it, while pdf:put only adds to
// an object defined elsewhere.
bool DefinedOnce::NamesWhatIsLeftOut(const SpecialAt& Special) {
  const auto [Defines, Keyword] = NameOf(Special);
  // The name a pdf:put adds to must be defined: a use like any other.
  const std::string Own = Keyword == "put" ? std::string() : Defines;
  const InputPos End = Special.TextPos + Special.TextLength;
  bool Names = false;
  std::string Name;
  bool InName = false;
  for (InputPos Pos = Special.TextPos; Pos < End && !Names;) {
    std::int64_t n = 0;
    const std::uint8_t* Text = In.BytesAt(Pos, End - Pos, n);
    for (std::int64_t k = 0; k < n && !Names; ++k) {
      const std::uint8_t c = Text[k];
      if (InName && (EndsName(c) || c == '@')) {
        // The name the special defines is not a use of it.
        Names = Name != Own && LeftOutNames.contains(Name);
        InName = false;
      }
      if (!InName && c == '@') {
        InName = true;
        Name.clear();
      } else if (InName) {
        Name += static_cast<char>(c);
      }
    }
    Pos += n;
  }
  if (InName && !Names)
    Names = Name != Own && LeftOutNames.contains(Name);
  if (Names && !Own.empty())
    LeftOutNames.insert(Own);
  return Names;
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
