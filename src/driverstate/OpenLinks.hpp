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

class OpenLinks final : public SampledPart<OpenLinks> {
public:
  OpenLinks(InputAccess& TheInput, const InputAnalysis& TheAnalysis, SpecialReader& TheSpecials);

  // The link open (its pdf:bann's position in the input, -1 for none), and
  // the pushes that stood open where it began, -1 where they are found only
  // when the link is opened again.
  struct Sample {
    InputPos Link = -1;
    std::int32_t Depth = -1;
  };

  void Read(const SpecialAt& Special, unsigned Flags, StateOutput* Out) override;
  [[nodiscard]] bool Follows(SpecialKind Kind) const override {
    return CarriedBy(Kind, StateRule::OpenLink);
  }
  void Reserve(std::size_t Pages) override;
  void KeepPageStart(std::size_t At) override;

  [[nodiscard]] Sample AtReadingPoint() const { return {Reading, -1}; }
  // Out of order: the link open at page Page's start.
  [[nodiscard]] Sample KeptAt(std::size_t Page) const { return {At[Page], DepthAt[Page]}; }
  // Before a placed page: the link open at its start opened again, unless
  // the output is inside it.
  void BringTo(const Sample& Start, bool, StateOutput& Out) { BringTo(Written, Start, Out); }
  // After it: the output is inside the link open at its end.
  void PageEnded(const Sample& End, bool) { Written = End.Link; }
  // The close before the page where the link the output is inside does not
  // go on into it, and BringTo, written into a counting output from the
  // output state counted so far; at the end, the last page's close.
  [[nodiscard]] std::int64_t Count(const Sample& Start, const Sample& End, bool FirstOnSheet);
  [[nodiscard]] std::int64_t CountAtEnd();

  // Whether the placed page just copied ends inside a link.
  [[nodiscard]] bool InsideLink() const { return Written != -1; }
  // The link open at the reading point, or, after pages read with PeekLink
  // from StartPeek on, at the end of the last of them.
  void StartPeek() { Peeked = Reading; }
  [[nodiscard]] InputPos PeekedLink() const { return Peeked; }
  // "pdf:eann" unless the next placed page starts inside the output's link.
  void Close(InputPos NextLink, StateOutput& Out) { Close(Written, NextLink, Out); }
  // The pushes open where the link at Pos began in its page.
  std::size_t DepthOf(InputPos Pos);

private:
  // The output's link (Output) brought to Start's, or closed: the writing
  // that BringTo and Close do, and that Count counts.
  void BringTo(InputPos& Output, const Sample& Start, StateOutput& Out);
  static void Close(InputPos& Output, InputPos NextLink, StateOutput& Out);
  void WriteAgain(InputPos Pos, std::size_t Depth, StateOutput& Out);

  const InputAnalysis& Analysis;
  SpecialReader& Specials;
  PageWalker Walker;
  // The link open at the reading point; at the end of pages only looked at.
  InputPos Reading = -1;
  InputPos Peeked = -1;
  // The link the output is inside, and, out of order, counting, the one it
  // will be inside.
  InputPos Written = -1, Counted = -1;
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
