// One kind of driver state carried from page to page, and the questions the
// driver state asks every kind in turn: what a special does to it at the
// reading point, what it keeps of a page's start for pages placed out of file
// order, what it writes before a placed page and at a sheet's end, what its
// output state is after a placed page, and what all that will cost, counted
// before the preamble. No part knows how the pages are placed: a placed page
// comes with the samples of the state it starts and ends with, and a page is
// read with the flags of what it is read for, both chosen by the driver
// state. The parts that hold the state at a bop (SampledPart) answer from
// samples of their state; the parts of what is defined once and of forms
// written elsewhere answer from what the pages read for their definitions
// noted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/Dvi.hpp"
#include "driverstate/SpecialKinds.hpp"

class StateOutput;

// What the reading point is read for.
enum ReadFlags : unsigned {
  ReadColour = 1,       // the colour specials change the reading stack
  ReadState = 2,        // the background and the open link at the reading point
  WriteDefinitions = 4, // the page's definitions go into the output
  NoteDefinitions = 8,  // the page is marked as one with definitions
  PeekLink = 16,        // the link open at the reading point is only looked at
  InOutput = 32,        // the special has been copied: the output's state follows it too
  NoteDocument = 64,    // the document's own specials are noted, to be written at the end
  WriteDocument = 128,  // the document's own specials go into the output
  KeptColours = 256,    // a form's colour is the one the pass before the first sheet kept
};

// Which sample of a part's state at a bop a placed page is given: the one
// kept at page k's start in the pass before the first sheet (k), or the state
// at the reading point as it stands now (ReadingPoint), which the reading of
// the pages before it, or the copier following the specials it copies, has
// brought to the page's start.
inline constexpr std::int32_t ReadingPoint = -1;

// A placed page, with the samples of the state it starts with in the input
// and of the state its body leaves the output in. Which samples they are is
// the driver state's plan; a part only brings the output to the sample it is
// given.
struct PlacedPage {
  std::int32_t Index = 0;
  bool FirstOnSheet = false;
  std::int32_t Start = ReadingPoint;
  std::int32_t End = ReadingPoint;
};

// One part of the state: what it follows of the specials at the reading
// point, and what it is asked around the placed pages.
class StatePart {
public:
  // The special at the reading point, on a page read for Flags. Specials of
  // no kind the drivers carry (SpecialKind::Other) go to none.
  virtual void Read(const SpecialAt& Special, unsigned Flags, StateOutput* Out) = 0;
  // Whether the specials of Kind change what it follows: only those are read
  // to it.
  [[nodiscard]] virtual bool Follows(SpecialKind Kind) const = 0;
  // The same where no form is open on the page being read: a part that
  // follows some kinds only inside forms leaves them out here.
  [[nodiscard]] virtual bool FollowsOutsideForms(SpecialKind Kind) const { return Follows(Kind); }
  // Out of file order: the pages up to the last placed one are read once, in
  // order, after Reserve; the state at the reading point is that at page At's
  // start, and what KeepPageStart keeps of it is the sample that a placed
  // page's Start or End names by At.
  //
  // A part that keeps nothing of a page's start, or writes nothing of its own
  // around a placed page, leaves the questions below as they stand: each asks
  // nothing of it and counts nothing.
  virtual void Reserve(std::size_t /*Pages*/) {}
  virtual void KeepPageStart(std::size_t /*At*/) {}
  // Out of file order, before the preamble, the placed pages in output
  // order: the bytes that BeforePage and EndSheet will write for this page,
  // and what copying it adds to its specials.
  virtual std::int64_t CountPage(const PlacedPage& /*Page*/) { return 0; }
  // Out of file order, before the preamble, after the placed pages have been
  // counted: the bytes still to come at the end.
  virtual std::int64_t CountEnd() { return 0; }
  // Right before a placed page's body: brings the output to the state the
  // page started with in the input (Page.Start).
  virtual void BeforePage(const PlacedPage& /*Page*/, StateOutput& /*Out*/) {}
  // Right after its body: the output's state is where the page left the
  // input's (Page.End).
  virtual void AfterPage(const PlacedPage& /*Page*/) {}
  // Before the eop of a sheet that holds a page.
  virtual void EndSheet(StateOutput& /*Out*/) {}

protected:
  StatePart() = default;
  ~StatePart() = default;
  StatePart(const StatePart&) = default;
  StatePart& operator=(const StatePart&) = default;
};

// A part that holds the state at a bop (the colour stack with its base, a
// lasting special, the open link) as a sample of its own, Part::Sample, a few
// bytes. The part follows the specials at the reading point (Read), samples
// its state there (AtReadingPoint), keeps that sample at each page's start
// out of file order (KeepPageStart, and KeptAt to give it back), and brings
// an output to a given sample: BringTo before a placed page, PageEnded after
// it, EndSheet before a sheet's eop. What that writes is counted by running
// the same code into a counting output with an output state of its own
// (Count, CountAtEnd). This base only looks up the samples a placed page
// names (the sample at the reading point taken as it stands when asked), and
// knows nothing of how the pages are placed. Samples are values of a few
// bytes; the kept ones are stored by each part as compactly as it can (a
// colour stack as a node of a tree of stacks).
template <typename Part> class SampledPart : public StatePart {
public:
  std::int64_t CountPage(const PlacedPage& Page) final {
    return Self().Count(Sampled(Page.Start), Sampled(Page.End), Page.FirstOnSheet);
  }
  std::int64_t CountEnd() final { return Self().CountAtEnd(); }
  void BeforePage(const PlacedPage& Page, StateOutput& Out) final {
    Self().BringTo(Sampled(Page.Start), Page.FirstOnSheet, Out);
  }
  void AfterPage(const PlacedPage& Page) final {
    Self().PageEnded(Sampled(Page.End), Page.FirstOnSheet);
  }

protected:
  SampledPart() = default;
  ~SampledPart() = default;
  SampledPart(const SampledPart&) = default;
  SampledPart& operator=(const SampledPart&) = default;

private:
  Part& Self() { return static_cast<Part&>(*this); }
  [[nodiscard]] auto Sampled(std::int32_t Which) {
    return Which == ReadingPoint ? Self().AtReadingPoint()
                                 : Self().KeptAt(static_cast<std::size_t>(Which));
  }
};
