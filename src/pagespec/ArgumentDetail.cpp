// The detail lines of the first argument's messages: the argument with a marker
// under the place where reading stopped, and the page numbers a document has.
#include <algorithm>

#include "analysis/InputAnalysis.hpp"
#include "pagespec/LayoutSettings.hpp"

namespace {
// An argument longer than this is shown around the place marked.
constexpr std::size_t ShownLength = 72;
// A document's page numbers are listed up to this many ranges.
constexpr std::size_t ListedRanges = 12;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// One range of page numbers of a run: "1-4", "7", or "-5..-1" where a "-"
// would read as a sign.
void AppendRange(std::string& Text, std::int32_t First, std::int32_t Last) {
  Text += IntToText(First);
  if (Last == First)
    return;
  Text += First < 0 || Last < 0 ? ".." : "-";
  Text += IntToText(Last);
}
} // namespace

std::string ArgumentDetail(std::string_view Text, std::size_t At, std::string_view What) {
  At = std::min(At, Text.size());
  // A long argument is cut to a window around the place, with "..." where cut.
  std::size_t From = 0;
  std::size_t To = Text.size();
  if (Text.size() > ShownLength) {
    From = At > ShownLength / 2 ? At - ShownLength / 2 : 0;
    To = std::min(Text.size(), From + ShownLength);
    while (From > 0 && IsContinuationByte(Text[From]))
      --From;
    while (To < Text.size() && IsContinuationByte(Text[To]))
      ++To;
  }
  std::string Shown = From > 0 ? "..." : "";
  std::size_t Column = Shown.size();
  for (std::size_t k = From; k < To; ++k) {
    const char c = Text[k];
    // Control characters would move the terminal's cursor: each shows as "?".
    const bool Control = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    Shown += Control ? '?' : c;
    // The marker counts characters, not the bytes of UTF-8.
    if (k < At && !IsContinuationByte(c))
      ++Column;
  }
  if (To < Text.size())
    Shown += "...";
  std::string Detail = "in the first argument, ";
  Detail += What;
  Detail += ":\n  ";
  Detail += Shown;
  Detail += "\n  ";
  Detail.append(Column, ' ');
  Detail += '^';
  return Detail;
}

// The pages are walked in sorted order, which is by run, then by number, so
// each run's numbers come in rising order. Pages the chain of bops did not
// reach have no number that a reference can find, and are left out.
std::string PageNumberRuns(const InputAnalysis& Analysis) {
  std::string Text = "numbers ";
  std::size_t Ranges = 0;
  bool Open = false;
  std::int32_t Run = -1;
  std::int32_t First = 0;
  std::int32_t Last = 0;
  const auto Close = [&] {
    if (!Open)
      return;
    if (Ranges < ListedRanges) {
      if (Ranges > 0)
        Text += ", ";
      AppendRange(Text, First, Last);
      Text += " (run ";
      Text += IntToText(Run + 1);
      Text += ')';
    }
    ++Ranges;
    Open = false;
  };
  for (std::int32_t s = 0; s < Analysis.TotalPages; ++s) {
    const PageEntry& Entry = Analysis.PageTable[Analysis.PageOrder[static_cast<std::size_t>(s)]];
    if (Entry.BopPos == -1 || Entry.Run < 0)
      continue;
    if (Open && Entry.Run == Run && (Entry.Count0 == Last || Entry.Count0 == Last + 1)) {
      Last = Entry.Count0;
      continue;
    }
    Close();
    Open = true;
    Run = Entry.Run;
    First = Last = Entry.Count0;
  }
  Close();
  if (Ranges == 0)
    return "no page numbers a reference can find";
  if (Ranges > ListedRanges) {
    Text += " and ";
    Text += std::to_string(Ranges - ListedRanges);
    Text += " ranges more";
  }
  return Text;
}
