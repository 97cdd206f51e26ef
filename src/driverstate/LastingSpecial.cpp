// The lasting specials of the driver state: page backgrounds and page code.
#include "driverstate/LastingSpecial.hpp"

#include "driverstate/StateOutput.hpp"

void LastingSpecial::Read(const SpecialAt& Special, unsigned Flags, StateOutput*) {
  if ((Flags & ReadState) == 0 || Special.Kind != Kind || Ignored)
    return;
  Reading = Special.Pos;
  if ((Flags & InOutput) != 0)
    Written.Output = Special.Pos;
}

void LastingSpecial::Reserve(std::size_t Pages) { At.assign(Pages, -1); }

void LastingSpecial::KeepPageStart(std::size_t Page) { At[Page] = Reading; }

// The sheet before ends where a page starts a sheet; the last sheet ends at
// the end.
std::int64_t LastingSpecial::Count(Sample Start, Sample End, bool FirstOnSheet) {
  ByteCounter Counter;
  if (FirstOnSheet)
    EndSheet(Counted, Counter);
  BringTo(Counted, Start, FirstOnSheet, Counter);
  PageEnded(Counted, End, FirstOnSheet);
  return Counter.Counted();
}

std::int64_t LastingSpecial::CountAtEnd() {
  ByteCounter Counter;
  EndSheet(Counted, Counter);
  return Counter.Counted();
}

void LastingSpecial::BringTo(OutputState& State, Sample Start, bool FirstOnSheet,
                             StateOutput& Out) {
  State.PageStart = Start;
  if (FirstOnSheet && !Specials.SameSpecialText(Start, State.Output)) {
    Write(Start, Out);
    State.Output = Start;
  }
}

// In file order the output followed the specials the copier copied, and the
// reading point did alike: End is then either the page's start or where the
// output is already.
void LastingSpecial::PageEnded(OutputState& State, Sample End, bool FirstOnSheet) {
  if (End != State.PageStart)
    State.Output = End;
  if (FirstOnSheet)
    State.Sheet = State.Output;
}

// A later page's own setting must not replace the sheet's.
void LastingSpecial::EndSheet(OutputState& State, StateOutput& Out) {
  if (!Specials.SameSpecialText(State.Output, State.Sheet)) {
    Write(State.Sheet, Out);
    State.Output = State.Sheet;
  }
}

// The setting as the input had it; where it had none yet, the text that
// prints as none.
void LastingSpecial::Write(InputPos Setting, StateOutput& Out) {
  if (Setting == -1) {
    if (!None.empty())
      Out.WriteSpecialText(None);
  } else
    Out.CopyInputBytes(Setting, Specials.Length(Setting));
}
