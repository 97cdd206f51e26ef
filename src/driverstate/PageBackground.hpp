// The page background ("background <colour>"), which the drivers keep from
// the page that sets it on: one background covers a sheet, that of its first
// page, written before the sheet's first page where it differs from the one
// the output has reached, and again before the sheet's eop where a later page
// on the sheet set another.
#pragma once

#include <cstdint>
#include <vector>

#include "driverstate/StatePart.hpp"

class PageBackground final : public StatePart {
public:
  explicit PageBackground(SpecialReader& TheSpecials) : Specials(TheSpecials) {}

  void Read(const SpecialAt& Special, unsigned Flags, StateOutput* Out) override;
  void Reserve(std::size_t Pages) override;
  void KeepPageStart(std::size_t At) override;
  std::int64_t CountPage(const PlacedPage& Page) override;
  std::int64_t CountEnd() override { return SheetEndBytes(); }
  void BeforePage(const PlacedPage& Page, StateOutput& Out) override;
  void AfterPage(const PlacedPage& Page) override;
  void EndSheet(StateOutput& Out) override;

private:
  [[nodiscard]] std::int64_t SheetEndBytes();
  [[nodiscard]] std::int64_t Bytes(InputPos Background);
  void Write(InputPos Background, StateOutput& Out);

  SpecialReader& Specials;
  // The background special in force (its position in the input, -1 for
  // none) at the reading point and in the output, and that of the current
  // sheet's first page.
  InputPos Reading = -1, Output = -1;
  InputPos Sheet = -1;
  std::vector<InputPos> At; // out of order: the background at each page's start
  // Out of order, counting: the background the output will have reached, and
  // that of the current sheet.
  InputPos Counted = -1, CountedSheet = -1;
};
