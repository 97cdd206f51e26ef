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

class LastingSpecial final : public StatePart {
public:
  // The specials of Kind; None is the text that sets what a page has before
  // any of them, which every driver that reads them prints as nothing (empty
  // where no special can say it: then nothing is written).
  LastingSpecial(SpecialReader& TheSpecials, SpecialKind TheKind, std::string_view TheNone)
      : Specials(TheSpecials), Kind(TheKind), None(TheNone) {}

  void Read(const SpecialAt& Special, unsigned Flags, StateOutput* Out) override;
  [[nodiscard]] bool Follows(SpecialKind TheKind) const override { return TheKind == Kind; }
  void Reserve(std::size_t Pages) override;
  void KeepPageStart(std::size_t At) override;
  std::int64_t CountPage(const PlacedPage& Page) override;
  std::int64_t CountEnd() override { return SheetEndBytes(); }
  void BeforePage(const PlacedPage& Page, StateOutput& Out) override;
  void AfterPage(const PlacedPage& Page) override;
  void EndSheet(StateOutput& Out) override;

  // From now on nothing is written or counted: the specials are not carried.
  void Ignore() { Ignored = true; }
  // The text that sets what a page has before any of the specials, once it
  // is known from the document.
  void SetNone(std::string Text) { None = std::move(Text); }
  // Out of order: the setting at page Page's start.
  [[nodiscard]] InputPos SettingAt(std::size_t Page) const { return At[Page]; }

private:
  [[nodiscard]] std::int64_t SheetEndBytes();
  [[nodiscard]] std::int64_t Bytes(InputPos Setting);
  void Write(InputPos Setting, StateOutput& Out);

  SpecialReader& Specials;
  SpecialKind Kind;
  std::string None;
  bool Ignored = false;
  // The special in force (its position in the input, -1 for none) at the
  // reading point and in the output, and that of the current sheet's first
  // page.
  InputPos Reading = -1, Output = -1;
  InputPos Sheet = -1;
  std::vector<InputPos> At; // out of order: the setting at each page's start
  // Out of order, counting: the setting the output will have reached, and
  // that of the current sheet.
  InputPos Counted = -1, CountedSheet = -1;
};
