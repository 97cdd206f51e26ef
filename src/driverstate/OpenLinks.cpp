// The open-link part of the driver state.
#include "driverstate/OpenLinks.hpp"

#include <algorithm>

#include "analysis/InputAnalysis.hpp"
#include "driverstate/StateOutput.hpp"

OpenLinks::OpenLinks(InputAccess& TheInput, const InputAnalysis& TheAnalysis,
                     SpecialReader& TheSpecials)
    : Analysis(TheAnalysis), Specials(TheSpecials), Walker(TheInput, TheAnalysis, TheSpecials) {}

void OpenLinks::Read(const SpecialAt& Special, unsigned Flags, StateOutput*) {
  const bool Begins = Special.Kind == SpecialKind::LinkBegin;
  if (!Begins && Special.Kind != SpecialKind::LinkEnd)
    return;
  const InputPos Link = Begins ? Special.Pos : -1;
  if ((Flags & PeekLink) != 0)
    Peeked = Link;
  if ((Flags & ReadState) != 0) {
    Reading = Link;
    if ((Flags & InOutput) != 0)
      Written = Link;
  }
}

void OpenLinks::Reserve(std::size_t Pages) {
  At.assign(Pages, -1);
  DepthAt.assign(Pages, 0);
}

void OpenLinks::KeepPageStart(std::size_t Page) {
  At[Page] = Reading;
  if (Reading != -1)
    DepthAt[Page] = static_cast<std::uint16_t>(DepthOf(Reading));
}

// The previous page's close, told which link this page starts inside, as the
// driver state tells it at that page's end.
std::int64_t OpenLinks::Count(const Sample& Start, const Sample& End, bool) {
  ByteCounter Counter;
  if (Counted != -1)
    Close(Counted, Start.Link, Counter);
  BringTo(Counted, Start, Counter);
  Counted = End.Link;
  return Counter.Counted();
}

std::int64_t OpenLinks::CountAtEnd() {
  ByteCounter Counter;
  if (Counted != -1)
    Close(Counted, -1, Counter);
  return Counter.Counted();
}

// Where the output's link was closed at the end of its page, or the page
// starts inside another.
void OpenLinks::BringTo(InputPos& Output, const Sample& Start, StateOutput& Out) {
  if (Start.Link == Output)
    return;
  if (Start.Link != -1) {
    const std::size_t Depth =
        Start.Depth >= 0 ? static_cast<std::size_t>(Start.Depth) : DepthOf(Start.Link);
    WriteAgain(Start.Link, Depth, Out);
  }
  Output = Start.Link;
}

void OpenLinks::Close(InputPos& Output, InputPos NextLink, StateOutput& Out) {
  if (NextLink != Output) {
    Out.WriteSpecialText("pdf:eann");
    Output = -1;
  }
}

// dvipdfmx breaks a link at every pop back to the depth where it began, which
// for text is every line.
void OpenLinks::WriteAgain(InputPos Pos, std::size_t Depth, StateOutput& Out) {
  for (std::size_t k = 0; k < Depth; ++k)
    Out.PutByte(Dvi::push);
  Out.CopyInputBytes(Pos, Specials.Length(Pos));
  for (std::size_t k = 0; k < Depth; ++k)
    Out.PutByte(Dvi::pop);
}

std::size_t OpenLinks::DepthOf(InputPos Pos) {
  const auto Pages = Analysis.PageTable.begin();
  const auto Page = std::upper_bound(Pages, Pages + Analysis.TotalPages, Pos,
                                     [](InputPos p, const PageEntry& E) { return p < E.BopPos; });
  if (Page == Pages)
    return 0;
  const auto Index = static_cast<std::size_t>(Page - Pages - 1);
  if (Depths.size() != static_cast<std::size_t>(Analysis.TotalPages))
    Depths.assign(static_cast<std::size_t>(Analysis.TotalPages), KnownDepth{});
  KnownDepth& Known = Depths[Index];
  if (Known.Pos != Pos) {
    Walker.Start(static_cast<std::int32_t>(Index));
    Walker.WalkTo(Pos);
    Known = KnownDepth{Pos, Walker.Pos == Pos ? Walker.Stack.size() : 0};
  }
  return Known.Depth;
}
