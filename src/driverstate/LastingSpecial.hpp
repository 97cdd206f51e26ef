// A special whose setting the drivers keep from the page that holds it until
// the next of its kind replaces it, and apply to a whole page: the page
// background ("background <colour>"), dvipdfmx's code for the start of every
// page ("pdf:bop ..."), and the paper ("papersize=" for dvipdfmx, PostScript
// that sets the page device for dvips). One setting covers a sheet, that of
// its first page: written before the sheet's first page where it differs from
// the one the output has reached, and again before the sheet's eop where a
// later page on the sheet set another.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driverstate/StatePart.hpp"

class LastingSpecial final : public SampledPart<LastingSpecial> {
public:
  // The specials of Kind; None is the text that sets what a page has before
  // any of them, which every driver that reads them prints as nothing (empty
  // where no special can say it: then nothing is written).
  LastingSpecial(SpecialReader& TheSpecials, SpecialKind TheKind, std::string_view TheNone)
      : Specials(TheSpecials), Kind(TheKind), None(TheNone) {}

  // The setting in force: the position of its special in the input, -1 for
  // none.
  using Sample = InputPos;

  void Read(const SpecialAt& Special, unsigned Flags, StateOutput* Out) override;
  [[nodiscard]] bool Follows(SpecialKind TheKind) const override { return TheKind == Kind; }
  void Reserve(std::size_t Pages) override;
  void KeepPageStart(std::size_t At) override;
  void EndSheet(StateOutput& Out) override { EndSheet(Written, Out); }

  [[nodiscard]] Sample AtReadingPoint() const { return Reading; }
  // Out of order: the setting at page Page's start.
  [[nodiscard]] Sample KeptAt(std::size_t Page) const { return At[Page]; }
  // Before a placed page: a sheet's first page starts it with its setting,
  // Start.
  void BringTo(Sample Start, bool FirstOnSheet, StateOutput& Out) {
    BringTo(Written, Start, FirstOnSheet, Out);
  }
  // After it: a page prints with the last such special it holds, End where it
  // differs from the one it started with.
  void PageEnded(Sample End, bool FirstOnSheet) { PageEnded(Written, End, FirstOnSheet); }
  // What the sheet before ends with, and BringTo and PageEnded, written into
  // a counting output from the output state counted so far.
  [[nodiscard]] std::int64_t Count(Sample Start, Sample End, bool FirstOnSheet);
  [[nodiscard]] std::int64_t CountAtEnd();

  // From now on nothing is written or counted: the specials are not carried.
  void Ignore() { Ignored = true; }
  // The text that sets what a page has before any of the specials, once it
  // is known from the document.
  void SetNone(std::string Text) { None = std::move(Text); }
  // The output has reached Setting, which was written as a definition.
  void OutputReached(InputPos Setting) {
    if (!Ignored)
      Written.Output = Setting;
  }

private:
  // What the output has: the setting it has reached, that of the current
  // sheet's first page, and that of the placed page's start.
  struct OutputState {
    InputPos Output = -1;
    InputPos Sheet = -1;
    InputPos PageStart = -1;
  };
  void BringTo(OutputState& State, Sample Start, bool FirstOnSheet, StateOutput& Out);
  static void PageEnded(OutputState& State, Sample End, bool FirstOnSheet);
  void EndSheet(OutputState& State, StateOutput& Out);
  void Write(InputPos Setting, StateOutput& Out);

  SpecialReader& Specials;
  SpecialKind Kind;
  std::string None;
  bool Ignored = false;
  InputPos Reading = -1;    // the setting at the reading point
  std::vector<InputPos> At; // out of order: the setting at each page's start
  OutputState Written;      // the output's
  OutputState Counted;      // out of order, counting: the output's to be
};
