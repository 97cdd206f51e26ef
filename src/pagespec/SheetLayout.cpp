// The first argument as a whole: the fraction, the selection, the modulo and the
// page specifications with their offsets.
#include "analysis/InputAnalysis.hpp"
#include "common/Console.hpp"
#include "pagespec/LayoutSettings.hpp"

void LayoutSettings::SelectAllPages(std::int32_t TotalPages) {
  SelectedCount = TotalPages;
  for (std::int32_t k = 0; k < TotalPages; ++k)
    SelectionList[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(k);
}

void LayoutSettings::SetDefaults(std::int32_t TotalPages) {
  SelectAllPages(TotalPages);
  Modulo = 1;
  SheetLayout.fill(SheetSlot{});
  SlotCount = 1;
  ScaleNum = 1;
  ScaleDen = 1;
}

void ParseFraction(SpecText& S, LayoutSettings& Layout, Console& Con) {
  if (S.Peek() != '(')
    return;
  ++S.Pos;
  Layout.ScaleNum = ParseNumber(S, Con);
  if (S.Peek() == '/') {
    ++S.Pos;
    Layout.ScaleDen = ParseNumber(S, Con);
  }
  if (S.Peek() != ')' || Layout.ScaleDen == 0)
    Con.Fatal("! illegal fracture specification");
  ++S.Pos;
}

void ParseSpecification(std::string_view Argument, const InputAnalysis& Analysis,
                        LayoutSettings& Layout, Console& Con, bool InScaledPoints) {
  SpecText S{Argument};
  Layout.ScaleNum = 1;
  Layout.ScaleDen = 1;
  ParseFraction(S, Layout, Con);
  ParseSelection(S, Analysis, Layout, Con);

  Layout.Modulo = 1;
  if (!S.AtEnd()) {
    const std::int32_t Modulo = ParseNumber(S, Con);
    if (Modulo < 1 || Modulo > static_cast<std::int32_t>(MaxSlots))
      Con.Fatal("! modulo not in range [1.." + IntToText(static_cast<std::int32_t>(MaxSlots)) +
                "]");
    Layout.Modulo = static_cast<std::int16_t>(Modulo);
    if (S.Peek() == ':')
      ++S.Pos; // optional: "2-1" is modulo 2, then "-1"
  }

  Layout.SheetLayout.fill(SheetSlot{});
  Layout.SlotCount = 0;
  // Each pass yields one slot, even one that reads nothing, so a character that
  // no element takes ends in "too many sheet specifications".
  while (!S.AtEnd()) {
    if (Layout.SlotCount == MaxSlots)
      Con.Fatal("! too many sheet specifications");
    SheetSlot& Slot = Layout.SheetLayout[Layout.SlotCount];
    if (S.Peek() == '-') {
      Slot.Reversed = 1;
      ++S.Pos;
    }
    if (!S.AtEnd() && S.Peek() != '(' && S.Peek() != ',' && S.Peek() != '/')
      Slot.PageInGroup = ParseNumber(S, Con) % Layout.Modulo;
    if (S.Peek() == '(') {
      ++S.Pos;
      Slot.XOffset = ParseDimension(S, Con);
      if (S.Peek() != ',' && S.Peek() != '/')
        Con.ShowUsage();
      ++S.Pos;
      Slot.YOffset = ParseDimension(S, Con);
      if (S.Peek() != ')')
        Con.ShowUsage();
      ++S.Pos;
    }
    if (S.Peek() == ',' || S.Peek() == '/')
      ++S.Pos;
    ++Layout.SlotCount;
  }
  if (Layout.SlotCount == 0)
    Layout.SlotCount = 1;

  // Offsets were read in scaled points; the output needs DVI units at the input's
  // magnification, so that they come out at their given size on the page.
  if (InScaledPoints)
    return; // the caller scales them
  for (std::size_t j = 0; j < Layout.SlotCount; ++j) {
    Layout.SheetLayout[j].XOffset = Analysis.ToDviUnits(Layout.SheetLayout[j].XOffset);
    Layout.SheetLayout[j].YOffset = Analysis.ToDviUnits(Layout.SheetLayout[j].YOffset);
  }
}

void ParseSelectionOnly(std::string_view Argument, std::string_view Option,
                        const InputAnalysis& Analysis, LayoutSettings& Layout, Console& Con) {
  SpecText S{Argument};
  Layout.SetDefaults(Analysis.TotalPages);
  // A fraction, a modulo or page specifications would lay the pages out a
  // second time, over the layout the option makes.
  if (S.Peek() != '(') {
    ParseSelection(S, Analysis, Layout, Con);
    if (S.AtEnd())
      return;
  }
  Con.Fatal("! with " + std::string(Option) +
            " the first argument holds only a selection in brackets, such as [1..8]: \"" +
            std::string(Argument.substr(0, 40)) + (Argument.size() > 40 ? "..." : "") +
            "\" lays the pages out itself");
}
