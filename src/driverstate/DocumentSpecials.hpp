// The document's own specials, which the drivers read for the whole document
// wherever they stand (its information and view, bookmarks, the catalogue's
// entries), and the placing of page 1's specials that hold for the whole
// document from page 1 on.
//
// Each reaches the output once and in input order, whatever the layout, from
// pages that are not placed too: where the placed pages go in file order,
// those of the pages passed over are written where the reading meets them,
// before the next placed page, and those of the pages after the last at the
// end of the last sheet; where they go out of file order, every one is left
// out of its page and all are written, in input order, at the end of the last
// sheet, so that bookmarks keep their order and depth.
#pragma once

#include <cstdint>
#include <vector>

#include "driverstate/StatePart.hpp"

class InputAnalysis;

class DocumentSpecials final : public SpecialFollower {
public:
  explicit DocumentSpecials(SpecialReader& TheSpecials) : Specials(TheSpecials) {}

  // Every placed page in output order, before the preamble.
  void NotePlacedPage(std::int32_t Index, bool OnFirstSheet) {
    if (OnFirstSheet && Index == 0)
      PageOneOnFirstSheet = true;
  }
  // Page 1's definitions go on the first sheet before its pages: page 1 is
  // not among them, and the chain of bops reached it.
  [[nodiscard]] bool PageOneWrittenFirst(const InputAnalysis& Analysis) const;

  // Read with WriteDocument: the special is written at once. Read with
  // NoteDocument (out of file order, in the pass before the first sheet):
  // where it stands is kept, up to MaxNoted of them, and its bytes counted.
  void Read(const SpecialAt& Special, unsigned Flags, StateOutput* Out) override;
  [[nodiscard]] bool Follows(SpecialKind Kind) const override {
    return CarriedBy(Kind, StateRule::Document);
  }
  std::int64_t CountEnd() override { return NotedBytes; }

  static constexpr std::size_t MaxNoted = 16384;
  // Out of file order: writes the noted specials in input order; false when
  // there were more than MaxNoted, and every page must be read again for them.
  bool WriteNoted(StateOutput& Out);

private:
  SpecialReader& Specials;
  bool PageOneOnFirstSheet = false;
  std::vector<InputPos> Noted;
  bool NotedFull = false;
  std::int64_t NotedBytes = 0;
};
