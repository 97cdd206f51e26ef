// Sheet assembly.
#include "output/SheetAssembly.hpp"

#include <algorithm>

#include "analysis/InputAnalysis.hpp"
#include "common/Console.hpp"
#include "driverstate/DriverState.hpp"
#include "input/InputAccess.hpp"
#include "output/OutputFile.hpp"
#include "output/PageCopier.hpp"
#include "pagespec/LayoutSettings.hpp"

namespace {
constexpr std::uint32_t ListingWidth = 72;

// The PageTable index at a position of the selection, or -1 when the position
// holds no page: outside the selection, a blank, or a page the chain missed.
std::int32_t PageAt(const InputAnalysis& Analysis, const LayoutSettings& Layout,
                    std::int64_t Position) {
  if (Position < 0 || Position >= Layout.SelectedCount)
    return -1;
  const std::int32_t Index = Layout.SelectionList[static_cast<std::size_t>(Position)];
  if (Index < 0 || Analysis.PageTable[static_cast<std::size_t>(Index)].BopPos == -1)
    return -1;
  return Index;
}
} // namespace

void SheetAssembly::WriteSheets(const LayoutSettings& Layout) {
  const std::int64_t Modulo = Layout.Modulo;
  const std::int64_t GroupedCount = Modulo * ((Layout.SelectedCount + Modulo - 1) / Modulo);
  // 64-bit: GroupedCount * ScaleNum can pass 2^31.
  const std::int64_t SheetLimit = GroupedCount * Layout.ScaleNum / Layout.ScaleDen;
  const std::int64_t Sheets = SheetLimit > 0 ? (SheetLimit + Modulo - 1) / Modulo : 0;
  // The postamble counts sheets in 16 bits, and even empty sheets take 46 bytes
  // each between the preamble and the smallest postamble.
  if (Sheets > 65535 || 34 + 46 * Sheets + 39 > Out.OffsetLimitValue())
    Con.Fatal("! output file too large");

  // The page each slot holds on the current sheet: a PageTable index, or -1.
  std::array<std::int32_t, MaxSlots> SlotPages{};
  const auto FindPages = [&](std::int64_t GroupBase, std::array<std::int32_t, MaxSlots>& Pages) {
    Pages.fill(-1);
    for (std::size_t j = 0; j < Layout.SlotCount; ++j) {
      const SheetSlot& Slot = Layout.SheetLayout[j];
      // A reversed slot takes its page from the group as far from the end of the
      // filled-up selection as this group is from its start.
      const std::int64_t Position = Slot.Reversed
                                        ? GroupedCount - GroupBase - Modulo + Slot.PageInGroup
                                        : GroupBase + Slot.PageInGroup;
      Pages[j] = PageAt(Analysis, Layout, Position);
    }
  };
  const auto FindSlotPages = [&](std::int64_t GroupBase) { FindPages(GroupBase, SlotPages); };
  // The next placed page after slot j of the group at GroupBase, in output
  // order, or -1: asked in output order, so the search goes forward only.
  std::int64_t AheadGroup = -1;
  std::size_t AheadSlot = 0;
  std::array<std::int32_t, MaxSlots> AheadPages{};
  const auto NextPlaced = [&](std::int64_t GroupBase, std::size_t j) {
    if (AheadGroup < GroupBase || (AheadGroup == GroupBase && AheadSlot <= j)) {
      AheadGroup = GroupBase;
      AheadSlot = j + 1;
      FindPages(AheadGroup, AheadPages);
    }
    for (;;) {
      for (; AheadSlot < Layout.SlotCount; ++AheadSlot)
        if (AheadPages[AheadSlot] >= 0)
          return AheadPages[AheadSlot];
      AheadGroup += Modulo;
      AheadSlot = 0;
      if (AheadGroup >= SheetLimit)
        return -1;
      FindPages(AheadGroup, AheadPages);
    }
  };
  const auto ForEachPlacedPage = [&](const auto& Visit) {
    for (std::int64_t GroupBase = 0; GroupBase < SheetLimit; GroupBase += Modulo) {
      FindSlotPages(GroupBase);
      std::size_t OnSheet = 0;
      for (std::size_t j = 0; j < Layout.SlotCount; ++j)
        if (SlotPages[j] >= 0)
          Visit(SlotPages[j], GroupBase == 0, ++OnSheet == 1);
    }
  };
  // A layout that sets the sheet's paper leaves out the input's own.
  if (!Layout.PaperSpecial.empty())
    State.SetSheetPaper();
  // Every placed page in output order first: the order decides how the state
  // each page starts with is found. Where pages go out of file order, the
  // state they carry is found and its bytes counted once more, and a job that
  // would write too many is refused before anything is written.
  ForEachPlacedPage([&](std::int32_t Index, bool OnFirstSheet, bool FirstOnSheet) {
    State.NotePlacedPage(Index, OnFirstSheet, FirstOnSheet);
  });
  if (State.PlanPages())
    ForEachPlacedPage([&](std::int32_t Index, bool, bool FirstOnSheet) {
      State.CountPlacedPage(Index, FirstOnSheet);
    });
  State.CheckCarriedBytes();

  Out.LimitWrites(true); // the post follows the sheets
  WritePreamble(Layout);
  for (std::int64_t GroupBase = 0; GroupBase < SheetLimit; GroupBase += Modulo) {
    Out.Listing("[");
    FindSlotPages(GroupBase);
    BeginSheet(SlotPages);
    bool PlacedOnSheet = false;
    if (GroupBase == 0 && !Layout.PaperSpecial.empty())
      Copier.WriteSpecialText(Layout.PaperSpecial); // the drivers read it as the sheet's
    if (GroupBase == 0)
      State.BeginFirstSheet(Copier); // right after the first bop
    for (std::size_t j = 0; j < Layout.SlotCount; ++j) {
      const std::int32_t Index = SlotPages[j];
      if (Index < 0)
        continue;
      const bool FirstOnSheet = !PlacedOnSheet;
      PlacedOnSheet = true;
      if (j > 0) // by slot number alone, even when no earlier slot held a page
        Out.Listing(",");
      const SheetSlot& Slot = Layout.SheetLayout[j];
      Out.PutByte(Dvi::push);
      if (Slot.XOffset != 0) {
        Out.PutByte(Dvi::right4);
        Out.PutQuad(Slot.XOffset);
      }
      if (Slot.YOffset != 0) {
        Out.PutByte(Dvi::down4);
        Out.PutQuad(Slot.YOffset);
      }
      State.StartPage(Index, FirstOnSheet, Slot.XOffset, Slot.YOffset, Copier);
      CopyPage(Index);
      if (State.EndPage(Index, FirstOnSheet))
        State.CloseLink(NextPlaced(GroupBase, j), Copier);
      Out.PutByte(Dvi::pop);
    }
    if (GroupBase + Modulo >= SheetLimit)
      State.EndDocument(Copier);
    if (PlacedOnSheet)
      State.EndSheet(Copier);
    Out.Listing("]");
    if (Out.Column() >= ListingWidth)
      Out.Listing("\n");
    EndSheet();
  }
  WritePostamble(Layout);
  Out.FinishOutput();
}

// The copier stops at the specials its table marks and at those the state
// names by their place; each goes to the state, which says where the copier
// goes on.
void SheetAssembly::CopyPage(std::int32_t Index) {
  Copier.WatchSpecials(State.SpecialStops(), State.Watching());
  InputPos Pos = Copier.BeginPage(Index);
  for (;;) {
    const InputPos Stop = State.NextStop(Pos);
    Pos = Copier.CopyCommands(Pos, Stop);
    if (Copier.AtEop(Pos))
      return;
    if (Stop == -1 || Pos <= Stop) // not past a stop that fell inside a command
      Pos = State.PlacedSpecial(Pos, Copier);
  }
}

// pre i[1] num[4] den[4] mag[4] k[1] x[k]: the input's first 14 bytes, then our
// comment; a layout that scales the pages writes its own mag.
void SheetAssembly::WritePreamble(const LayoutSettings& Layout) {
  if (Layout.OutputMagnification == 0) {
    Out.CopyInputBytes(0, 14);
  } else {
    Out.CopyInputBytes(0, 10);
    Out.PutQuad(static_cast<std::int32_t>(Layout.OutputMagnification));
  }
  Out.PutString("Quirlex " QUIRLEX_VERSION " output"); // the version from the build
}

// bop c0[4] ... c9[4] p[4]: the counts are the page numbers of the pages that
// slots 0 to 9 hold on this sheet, 0 where a slot holds none.
void SheetAssembly::BeginSheet(const std::array<std::int32_t, MaxSlots>& SlotPages) {
  Out.CheckOffset();
  const std::int64_t BopPos = Out.ByteCount();
  Out.PutByte(Dvi::bop);
  for (std::size_t j = 0; j < 10; ++j) {
    const std::int32_t Index = SlotPages[j];
    Out.PutQuad(Index < 0 ? 0 : Analysis.PageTable[static_cast<std::size_t>(Index)].Count0);
  }
  Out.PutQuad(static_cast<std::int32_t>(LastBopPos));
  LastBopPos = BopPos;
}

void SheetAssembly::EndSheet() {
  ++OutputPageCount;
  Out.PutByte(Dvi::eop);
}

// post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2] fnt_defs post_post q[4] i[1] 223...
void SheetAssembly::WritePostamble(const LayoutSettings& Layout) {
  Out.CheckOffset();
  Out.LimitWrites(false); // the font definitions and the trailer may pass it
  const std::int64_t PostPos = Out.ByteCount();
  const InputPos InputPost = Analysis.PostamblePos;
  Out.PutByte(Dvi::post);
  Out.PutQuad(static_cast<std::int32_t>(LastBopPos));
  if (Layout.OutputMagnification == 0) {
    Out.CopyInputBytes(InputPost + 5, 20);
  } else { // num and den, the layout's mag, l and u
    Out.CopyInputBytes(InputPost + 5, 8);
    Out.PutQuad(static_cast<std::int32_t>(Layout.OutputMagnification));
    Out.CopyInputBytes(InputPost + 17, 8);
  }
  // Every page now sits inside one more push, and a form written before
  // another page inside one more again; s is 16 bits and must not wrap.
  const std::int32_t Depth =
      In.ReadPair(InputPost + 25) + 1 + (State.FormsWrittenElsewhere() ? 1 : 0);
  Out.PutPair(static_cast<std::uint16_t>(std::min(Depth, 65535)));
  Out.PutPair(static_cast<std::uint16_t>(OutputPageCount));
  Copier.WriteUsedFontDefs();
  Out.PutByte(Dvi::post_post);
  Out.PutQuad(static_cast<std::int32_t>(PostPos));
  Out.PutByte(Analysis.TrailerId); // 3 for pages that change direction, XDV's version

  Out.PutQuad(static_cast<std::int32_t>(0xDFDFDFDF)); // four 223s, then more to a multiple of 4
  while (Out.ByteCount() % 4 != 0)
    Out.PutByte(Dvi::trailer_byte);
}
