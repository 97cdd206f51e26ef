// The page background part of the driver state.
#include "driverstate/PageBackground.hpp"

#include "driverstate/StateOutput.hpp"

namespace {
constexpr std::int64_t WhiteBytes = 19; // xxx1 17 "background gray 1"
} // namespace

void PageBackground::Read(const SpecialAt& Special, unsigned Flags, StateOutput*) {
  if ((Flags & ReadState) == 0 || Special.Kind != SpecialKind::Background)
    return;
  Reading = Special.Pos;
  if ((Flags & InOutput) != 0)
    Output = Special.Pos;
}

void PageBackground::Reserve(std::size_t Pages) { At.assign(Pages, -1); }

void PageBackground::KeepPageStart(std::size_t Page) { At[Page] = Reading; }

// As BeforePage, AfterPage and EndSheet will write them: the sheet before
// ends, and a sheet's first page starts it with its own background.
std::int64_t PageBackground::CountPage(const PlacedPage& Page) {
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

// The background written again before a sheet's eop, for the sheet counted last.
std::int64_t PageBackground::SheetEndBytes() {
  if (Specials.SameSpecialText(Counted, CountedSheet))
    return 0;
  Counted = CountedSheet;
  return Bytes(CountedSheet);
}

std::int64_t PageBackground::Bytes(InputPos Background) {
  return Background == -1 ? WhiteBytes : Specials.Length(Background);
}

void PageBackground::BeforePage(const PlacedPage& Page, StateOutput& Out) {
  if (Page.Plan == PagePlan::OutOfOrder)
    Reading = At[static_cast<std::size_t>(Page.Index)];
  if (Page.FirstOnSheet && !Specials.SameSpecialText(Reading, Output)) {
    Write(Reading, Out);
    Output = Reading;
  }
}

// A page prints with the last background special it holds, or the one it
// started with.
void PageBackground::AfterPage(const PlacedPage& Page) {
  if (Page.Plan == PagePlan::OutOfOrder) {
    const auto i = static_cast<std::size_t>(Page.Index);
    if (At[i + 1] != At[i])
      Output = At[i + 1];
  }
  if (Page.FirstOnSheet)
    Sheet = Output;
}

// A later page's own background special must not replace the sheet's.
void PageBackground::EndSheet(StateOutput& Out) {
  if (!Specials.SameSpecialText(Output, Sheet)) {
    Write(Sheet, Out);
    Output = Sheet;
  }
}

// The page background as the input had it; where it had none yet, white, which
// every driver prints as no background.
void PageBackground::Write(InputPos Background, StateOutput& Out) {
  if (Background == -1)
    Out.WriteSpecialText("background gray 1");
  else
    Out.CopyInputBytes(Background, Specials.Length(Background));
}
