// The placed pages in output order.
#include "pagespec/Placements.hpp"

#include "analysis/InputAnalysis.hpp"
#include "pagespec/LayoutSettings.hpp"

Placements::Placements(const LayoutSettings& TheLayout, const InputAnalysis& TheAnalysis)
    : Layout(TheLayout), Analysis(TheAnalysis) {
  const std::int64_t Modulo = Layout.Modulo;
  // Rounds up to whole groups: 10 selected pages with a Modulo of 4 give 12.
  GroupedCount = Modulo * ((Layout.SelectedCount + Modulo - 1) / Modulo);
  // 64-bit: GroupedCount * ScaleNum can pass 2^31.
  const std::int64_t SheetLimit = GroupedCount * Layout.ScaleNum / Layout.ScaleDen;
  // A group begun still takes a sheet: 12 positions at a fraction of 1/2 leave 6, so 2 sheets.
  Sheets = SheetLimit > 0 ? (SheetLimit + Modulo - 1) / Modulo : 0;
}

std::int32_t Placements::PageAt(std::int64_t Sheet, std::size_t Slot) const {
  if (Slot >= Layout.SlotCount)
    return -1;
  const SheetSlot& S = Layout.SheetLayout[Slot];
  const std::int64_t GroupBase = Sheet * Layout.Modulo;
  // A reversed slot takes its page from the group as far from the end of the
  // filled-up selection as this group is from its start.
  const std::int64_t Position = S.Reversed != 0
                                    ? GroupedCount - GroupBase - Layout.Modulo + S.PageInGroup
                                    : GroupBase + S.PageInGroup;
  // With 12 filled-up positions in groups of 4, a reversed slot 0 on sheet 0 takes position 8, on
  // sheet 2 position 0. Positions 10 and 11 of the filling hold no page.
  if (Position < 0 || Position >= Layout.SelectedCount)
    return -1;
  const std::int32_t Index = Layout.SelectionList[static_cast<std::size_t>(Position)];
  // The sign is tested first, since a blank's -1 must not index PageTable.
  if (Index < 0 || Analysis.PageTable[static_cast<std::size_t>(Index)].BopPos == -1)
    return -1;
  return Index;
}

Placements::Iterator::Iterator(const Placements& ThePages) : Pages(&ThePages) {
  FindAhead(0, 0);
  // Moves the page just found into Current; without this step a new iterator would equal the end.
  ++*this;
}

void Placements::Iterator::FindAhead(std::int64_t Sheet, std::size_t Slot) {
  // Slot returns to 0 only from the second sheet on, so a search can resume mid-sheet.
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

Placements::Iterator& Placements::Iterator::operator++() {
  Placement Page;
  if (AheadIndex >= 0) {
    Page.Sheet = AheadSheet;
    Page.Slot = AheadSlot;
    Page.Index = AheadIndex;
    const SheetSlot& S = Pages->Layout.SheetLayout[AheadSlot];
    Page.XOffset = S.XOffset;
    Page.YOffset = S.YOffset;
    // Current is still the previous page here; its Index test covers the first page, whose sheet 0
    // would match the default.
    Page.FirstOnSheet = Current.Index < 0 || Current.Sheet != AheadSheet;
    Page.OnFirstSheet = AheadSheet == 0;
    // Overwrites the Ahead fields, so they are copied into Page before this.
    FindAhead(AheadSheet, AheadSlot + 1);
    Page.Next = AheadIndex;
  }
  Current = Page; // past the last: Index -1, the end
  return *this;
}
