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
      Output = Link;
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

// The link the output is inside is closed unless this page continues it, and
// this page's link opened again unless the output is inside it.
std::int64_t OpenLinks::CountPage(const PlacedPage& Page) {
  const auto i = static_cast<std::size_t>(Page.Index);
  ByteCounter Counter;
  if (Counted != -1 && At[i] != Counted) {
    WriteClose(Counter);
    Counted = -1;
  }
  if (At[i] != Counted)
    WriteAgain(At[i], DepthAt[i], Counter);
  Counted = At[i + 1];
  return Counter.Counted();
}

// The last page closes its link.
std::int64_t OpenLinks::CountEnd() {
  ByteCounter Counter;
  if (Counted != -1)
    WriteClose(Counter);
  return Counter.Counted();
}

void OpenLinks::BeforePage(const PlacedPage& Page, StateOutput& Out) {
  if (Page.FromKeptStart)
    Reading = At[static_cast<std::size_t>(Page.Index)];
  if (Reading != Output) { // the output's link was closed at the end of its page
    if (Reading != -1)
      WriteAgain(Reading, DepthOf(Reading), Out);
    Output = Reading;
  }
}

void OpenLinks::AfterPage(const PlacedPage& Page) {
  if (Page.FromKeptStart)
    Output = At[static_cast<std::size_t>(Page.Index) + 1];
}

void OpenLinks::Close(InputPos NextLink, StateOutput& Out) {
  if (NextLink != Output) {
    WriteClose(Out);
    Output = -1;
  }
}

void OpenLinks::WriteClose(StateOutput& Out) { Out.WriteSpecialText("pdf:eann"); }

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
