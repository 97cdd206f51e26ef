// The lasting specials of the driver state: page backgrounds and page code.
#include "driverstate/LastingSpecial.hpp"

#include "driverstate/StateOutput.hpp"

void LastingSpecial::Read(const SpecialAt& Special, unsigned Flags, StateOutput*) {
  if ((Flags & ReadState) == 0 || Special.Kind != Kind || Ignored)
    return;
  Reading = Special.Pos;
  if ((Flags & InOutput) != 0)
    Output = Special.Pos;
}

void LastingSpecial::Reserve(std::size_t Pages) { At.assign(Pages, -1); }

void LastingSpecial::KeepPageStart(std::size_t Page) { At[Page] = Reading; }

// As BeforePage, AfterPage and EndSheet will write them: the sheet before
// ends, and a sheet's first page starts it with its own setting.
std::int64_t LastingSpecial::CountPage(const PlacedPage& Page) {
  const auto i = static_cast<std::size_t>(Page.Index);
  std::int64_t Written = 0;
  if (Page.FirstOnSheet) {
    Written += SheetEndBytes();
    if (!Specials.SameSpecialText(At[i], Counted)) {
      Written += Bytes(At[i]);
      Counted = At[i];
    }
  }
  if (At[i + 1] != At[i])
    Counted = At[i + 1];
  if (Page.FirstOnSheet)
    CountedSheet = Counted;
  return Written;
}

// The setting written again before a sheet's eop, for the sheet counted last.
std::int64_t LastingSpecial::SheetEndBytes() {
  if (Specials.SameSpecialText(Counted, CountedSheet))
    return 0;
  Counted = CountedSheet;
  return Bytes(CountedSheet);
}

std::int64_t LastingSpecial::Bytes(InputPos Setting) {
  ByteCounter Counter;
  Write(Setting, Counter);
  return Counter.Counted();
}

void LastingSpecial::BeforePage(const PlacedPage& Page, StateOutput& Out) {
  if (Page.FromKeptStart)
    Reading = At[static_cast<std::size_t>(Page.Index)];
  if (Page.FirstOnSheet && !Specials.SameSpecialText(Reading, Output)) {
    Write(Reading, Out);
    Output = Reading;
  }
}

// A page prints with the last such special it holds, or the one it started
// with.
void LastingSpecial::AfterPage(const PlacedPage& Page) {
  if (Page.FromKeptStart) {
    const auto i = static_cast<std::size_t>(Page.Index);
    if (At[i + 1] != At[i])
      Output = At[i + 1];
  }
  if (Page.FirstOnSheet)
    Sheet = Output;
}

// A later page's own setting must not replace the sheet's.
void LastingSpecial::EndSheet(StateOutput& Out) {
  if (!Specials.SameSpecialText(Output, Sheet)) {
    Write(Sheet, Out);
    Output = Sheet;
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
