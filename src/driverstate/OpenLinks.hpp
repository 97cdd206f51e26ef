// A link open across a page break ("pdf:bann" ... "pdf:eann"), which
// dvipdfmx keeps open from page to page: opened again before a placed page
// that starts inside it, inside as many pushes as stood open where it began,
// and closed at the end of a placed page whose open link the next placed page
// does not continue.
#pragma once

#include <cstdint>
#include <vector>

#include "driverstate/PageWalker.hpp"
#include "driverstate/StatePart.hpp"

class InputAnalysis;

class OpenLinks final : public StatePart {
public:
  OpenLinks(InputAccess& TheInput, const InputAnalysis& TheAnalysis, SpecialReader& TheSpecials);

  void Read(const SpecialAt& Special, unsigned Flags, StateOutput* Out) override;
  [[nodiscard]] bool Follows(SpecialKind Kind) const override {
    return CarriedBy(Kind, StateRule::OpenLink);
  }
  void Reserve(std::size_t Pages) override;
  void KeepPageStart(std::size_t At) override;
  std::int64_t CountPage(const PlacedPage& Page) override;
  std::int64_t CountEnd() override;
  void BeforePage(const PlacedPage& Page, StateOutput& Out) override;
  void AfterPage(const PlacedPage& Page) override;
  void EndSheet(StateOutput&) override {}

  // Whether the placed page just copied ends inside a link.
  [[nodiscard]] bool InsideLink() const { return Output != -1; }
  // The link open at the start of placed page Index out of file order; in
  // file order, at the reading point, or, after pages read with PeekLink from
  // StartPeek on, at the end of the last of them.
  [[nodiscard]] InputPos AtStartOf(std::int32_t Index) const {
    return At[static_cast<std::size_t>(Index)];
  }
  [[nodiscard]] InputPos AtReadingPoint() const { return Reading; }
  void StartPeek() { Peeked = Reading; }
  [[nodiscard]] InputPos PeekedLink() const { return Peeked; }
  // "pdf:eann" unless the next placed page starts inside the output's link.
  void Close(InputPos NextLink, StateOutput& Out);
  // The pushes open where the link at Pos began in its page.
  std::size_t DepthOf(InputPos Pos);

private:
  // The link at Pos begun again Depth pushes deep, and the link closed: the
  // writing that BeforePage and Close do, and that CountPage counts.
  void WriteAgain(InputPos Pos, std::size_t Depth, StateOutput& Out);
  static void WriteClose(StateOutput& Out);

  const InputAnalysis& Analysis;
  SpecialReader& Specials;
  PageWalker Walker;
  // The link open (its pdf:bann's position in the input, -1 for none) at the
  // reading point and in the output; at the end of pages only looked at.
  InputPos Reading = -1, Output = -1;
  InputPos Peeked = -1;
  InputPos Counted = -1;              // out of order, counting: the link the output will be inside
  std::vector<InputPos> At;           // out of order: the open link at each page's start
  std::vector<std::uint16_t> DepthAt; // out of order: the pushes open around it
  // The depth of the link asked about last on each page, by page: only the
  // link open at a page's end is ever asked about, so each page is walked
  // once however the links alternate.
  struct KnownDepth {
    InputPos Pos = -1;
    std::size_t Depth = 0;
  };
  std::vector<KnownDepth> Depths;
};
