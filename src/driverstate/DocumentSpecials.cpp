// The document's own specials, and where page 1's are written.
#include "driverstate/DocumentSpecials.hpp"

#include "analysis/InputAnalysis.hpp"
#include "driverstate/StateOutput.hpp"

bool DocumentSpecials::PageOneWrittenFirst(const InputAnalysis& Analysis) const {
  return !PageOneOnFirstSheet && Analysis.PageTable[0].BopPos != -1;
}

void DocumentSpecials::Read(const SpecialAt& Special, unsigned Flags, StateOutput* Out) {
  if (Special.Kind != SpecialKind::Document)
    return;
  // The whole command, opcode and length byte included: an xxx1 with 20 text bytes gives 22.
  const std::int64_t Length = Special.TextPos + Special.TextLength - Special.Pos;
  if ((Flags & WriteDocument) != 0)
    Out->CopyInputBytes(Special.Pos, Length);
  if ((Flags & NoteDocument) != 0) {
    // Counted past MaxNoted too, since those specials are still written.
    NotedBytes += Length;
    if (Noted.size() >= MaxNoted) {
      NotedFull = true;
      // Frees the storage, which clear() would keep; NotedFull stops the emptied list from filling
      // again.
      Noted = std::vector<InputPos>();
    } else if (!NotedFull) {
      Noted.push_back(Special.Pos);
    }
  }
}

bool DocumentSpecials::WriteNoted(StateOutput& Out) {
  // Nothing is written yet, so EndDocument's second reading repeats no special.
  if (NotedFull)
    return false;
  for (const InputPos Pos : Noted)
    Out.CopyInputBytes(Pos, Specials.Length(Pos));
  return true;
}
