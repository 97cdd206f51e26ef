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

class InputAnalysis;
struct LayoutSettings;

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
