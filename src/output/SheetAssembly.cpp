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
#include "pagespec/Placements.hpp"

namespace {
constexpr std::uint32_t ListingWidth = 72;
} // namespace

void SheetAssembly::WriteSheets(const LayoutSettings& Layout) {
  const Placements Pages(Layout, Analysis);
  const std::int64_t Sheets = Pages.SheetCount();
  // The postamble counts sheets in 16 bits, and even empty sheets take 46 bytes
  // each between the preamble and the smallest postamble.
  if (Sheets > 65535 || 34 + 46 * Sheets + 39 > Out.OffsetLimitValue())
    Con.Fatal("! output file too large");

  // A layout that sets the sheet's paper leaves out the input's own.
  if (!Layout.PaperSpecial.empty())
    State.SetSheetPaper();
  // The order decides how the state each page starts with is found; where
  // pages go out of file order, a job that would carry too much is refused
  // before anything is written.
  State.PlanPages(Pages);

  Out.LimitWrites(true); // the post follows the sheets
  WritePreamble(Layout);
  auto Page = Pages.begin();
  for (std::int64_t Sheet = 0; Sheet < Sheets; ++Sheet) {
    Out.Listing("[");
    BeginSheet(Pages, Sheet);
    if (Sheet == 0 && !Layout.PaperSpecial.empty())
      Copier.WriteSpecialText(Layout.PaperSpecial); // the drivers read it as the sheet's
    if (Sheet == 0)
      State.BeginFirstSheet(Copier); // right after the first bop
    bool PlacedOnSheet = false;
    for (; Page != Pages.end() && Page->Sheet == Sheet; ++Page) {
      PlacedOnSheet = true;
      WritePlacedPage(*Page);
    }
    if (Sheet + 1 == Sheets)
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

void SheetAssembly::WritePlacedPage(const Placement& Page) {
  if (Page.Slot > 0) // by slot number alone, even when no earlier slot held a page
    Out.Listing(",");
  Out.PutByte(Dvi::push);
  if (Page.XOffset != 0) {
    Out.PutByte(Dvi::right4);
    Out.PutQuad(Page.XOffset);
  }
  if (Page.YOffset != 0) {
    Out.PutByte(Dvi::down4);
    Out.PutQuad(Page.YOffset);
  }
  State.StartPage(Page, Copier);
  Copier.CopyPage(Page.Index, State);
  State.EndPage(Page, Copier);
  Out.PutByte(Dvi::pop);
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
void SheetAssembly::BeginSheet(const Placements& Pages, std::int64_t Sheet) {
  Out.CheckOffset();
  const std::int64_t BopPos = Out.ByteCount();
  Out.PutByte(Dvi::bop);
  for (std::size_t j = 0; j < 10; ++j) {
    const std::int32_t Index = Pages.PageAt(Sheet, j);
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
