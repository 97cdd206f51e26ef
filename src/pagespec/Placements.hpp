// The placed pages: what the layout puts on each sheet, in output order. Sheet
// s shows the group of Modulo selected positions that begins at s * Modulo,
// each slot the position of the group it names, or the position as far from
// the end of the filled-up selection as its group is from the start for a
// reversed slot; a position holds a page when it lies in the selection, is no
// blank and names a page the chain of bops reached. The sheets go on as far as
// the fraction takes the groups, so that some may hold no page at all.
//
// The order is defined here once and walked by everyone who needs it: the
// driver state plans from it how the state at each page's start is found, and
// the sheet assembly writes the sheets along it. Nothing is stored per page:
// the walk finds each placed page, and the one after it, as it goes, so that a
// job placing very many pages takes no more memory than one placing a few.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "analysis/InputAnalysis.hpp"
#include "pagespec/LayoutSettings.hpp"

// One placed page: where it goes and what comes after it.
struct Placement {
  std::int64_t Sheet = 0;   // counted from 0
  std::size_t Slot = 0;     // of the layout, counted from 0
  std::int32_t Index = -1;  // its PageTable index
  std::int32_t XOffset = 0; // the slot's offsets, in DVI units
  std::int32_t YOffset = 0;
  bool FirstOnSheet = false; // no page came before it on its sheet
  bool OnFirstSheet = false;
  std::int32_t Next = -1; // the next placed page's PageTable index, -1 after the last
};

class Placements {
public:
  Placements(const LayoutSettings& TheLayout, const InputAnalysis& TheAnalysis);

  // The sheets the output holds, those without a page among them.
  [[nodiscard]] std::int64_t SheetCount() const { return Sheets; }
  // The PageTable index of the page that slot Slot of sheet Sheet holds, or
  // -1: a slot beyond the layout's, a position outside the selection, a blank,
  // or a page the chain missed.
  [[nodiscard]] std::int32_t PageAt(std::int64_t Sheet, std::size_t Slot) const;

  // The placed pages in output order, sheet by sheet and slot by slot.
  class Iterator {
  public:
    using iterator_concept = std::input_iterator_tag;
    using value_type = Placement;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    [[nodiscard]] const Placement& operator*() const { return Current; }
    [[nodiscard]] const Placement* operator->() const { return &Current; }
    Iterator& operator++();
    void operator++(int) { ++*this; }
    [[nodiscard]] bool operator==(std::default_sentinel_t) const { return Current.Index < 0; }

  private:
    friend class Placements;
    explicit Iterator(const Placements& ThePages);
    // From slot Slot of sheet Sheet on: the first slot that holds a page, or
    // the sheet count and -1 where none is left.
    void FindAhead(std::int64_t Sheet, std::size_t Slot);

    const Placements* Pages = nullptr;
    Placement Current;
    // The next placed page, found one step ahead for Current.Next.
    std::int64_t AheadSheet = 0;
    std::size_t AheadSlot = 0;
    std::int32_t AheadIndex = -1;
  };
  [[nodiscard]] Iterator begin() const { return Iterator(*this); }
  [[nodiscard]] std::default_sentinel_t end() const { return {}; }

private:
  const LayoutSettings& Layout;
  const InputAnalysis& Analysis;
  std::int64_t GroupedCount = 0; // the selection filled up to whole groups
  std::int64_t Sheets = 0;
};
static_assert(std::input_iterator<Placements::Iterator>);

// Inline: the walk runs once per placed page, and these are a few comparisons
// each.
inline Placements::Placements(const LayoutSettings& TheLayout, const InputAnalysis& TheAnalysis)
    : Layout(TheLayout), Analysis(TheAnalysis) {
  const std::int64_t Modulo = Layout.Modulo;
  GroupedCount = Modulo * ((Layout.SelectedCount + Modulo - 1) / Modulo);
  // 64-bit: GroupedCount * ScaleNum can pass 2^31.
  const std::int64_t SheetLimit = GroupedCount * Layout.ScaleNum / Layout.ScaleDen;
  Sheets = SheetLimit > 0 ? (SheetLimit + Modulo - 1) / Modulo : 0;
}

inline std::int32_t Placements::PageAt(std::int64_t Sheet, std::size_t Slot) const {
  if (Slot >= Layout.SlotCount)
    return -1;
  const SheetSlot& S = Layout.SheetLayout[Slot];
  const std::int64_t GroupBase = Sheet * Layout.Modulo;
  // A reversed slot takes its page from the group as far from the end of the
  // filled-up selection as this group is from its start.
  const std::int64_t Position = S.Reversed != 0
                                    ? GroupedCount - GroupBase - Layout.Modulo + S.PageInGroup
                                    : GroupBase + S.PageInGroup;
  if (Position < 0 || Position >= Layout.SelectedCount)
    return -1;
  const std::int32_t Index = Layout.SelectionList[static_cast<std::size_t>(Position)];
  if (Index < 0 || Analysis.PageTable[static_cast<std::size_t>(Index)].BopPos == -1)
    return -1;
  return Index;
}

inline Placements::Iterator::Iterator(const Placements& ThePages) : Pages(&ThePages) {
  FindAhead(0, 0);
  ++*this;
}

inline void Placements::Iterator::FindAhead(std::int64_t Sheet, std::size_t Slot) {
  for (; Sheet < Pages->Sheets; ++Sheet, Slot = 0) {
    for (; Slot < Pages->Layout.SlotCount; ++Slot) {
      AheadIndex = Pages->PageAt(Sheet, Slot);
      if (AheadIndex >= 0) {
        AheadSheet = Sheet;
        AheadSlot = Slot;
        return;
      }
    }
  }
  AheadSheet = Pages->Sheets;
  AheadSlot = 0;
  AheadIndex = -1;
}

inline Placements::Iterator& Placements::Iterator::operator++() {
  Placement Page;
  if (AheadIndex >= 0) {
    Page.Sheet = AheadSheet;
    Page.Slot = AheadSlot;
    Page.Index = AheadIndex;
    const SheetSlot& S = Pages->Layout.SheetLayout[AheadSlot];
    Page.XOffset = S.XOffset;
    Page.YOffset = S.YOffset;
    Page.FirstOnSheet = Current.Index < 0 || Current.Sheet != AheadSheet;
    Page.OnFirstSheet = AheadSheet == 0;
    FindAhead(AheadSheet, AheadSlot + 1);
    Page.Next = AheadIndex;
  }
  Current = Page; // past the last: Index -1, the end
  return *this;
}
