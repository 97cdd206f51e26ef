// The first argument as a whole: the fraction, the selection, the modulo and the
// page specifications with their offsets.
#include <algorithm>
#include <cmath>

#include "analysis/InputAnalysis.hpp"
#include "common/Console.hpp"
#include "pagespec/LayoutSettings.hpp"

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// 50in in scaled points: an offset beyond it sends its page off any sheet.
constexpr std::int64_t FarOffset = 50 * std::int64_t{4736286};

// What an offset pair needed where reading stopped after a length: Next (the
// separator or the ")"), a unit where a letter follows a length without one,
// or a length where there was none.
std::string OffsetExpectation(const SpecText& S, std::string_view Next) {
  std::string What;
  if (S.AtEnd()) {
    What = "the text ends where ";
    What += Next;
    What += " was expected";
  } else if (!S.LengthHadDigits) {
    What = "a length was expected here";
  } else if (!S.LengthHadUnit && IsLetter(S.Peek())) {
    What = "a unit (";
    What += UnitNames();
    What += ", in lower case) was expected here";
  } else {
    What = Next;
    What += " was expected here";
  }
  return What;
}

// An offset without a unit that comes to more than 50in is likely a length in
// millimetres or points written without its unit: a warning, with the first
// of these units in which the number fits a sheet.
void WarnFarOffset(const SpecText& S, std::int32_t Length, Console& Con) {
  if (S.LengthHadUnit || (Length < 0 ? -std::int64_t{Length} : Length) <= FarOffset)
    return;
  const std::string_view Typed = S.Text.substr(S.LengthStart, S.Pos - S.LengthStart);
  const std::string_view Unit = UnitName(S.LastUnit);
  std::string Detail = "the offset ";
  Detail += Typed;
  Detail += " has no unit and is read as ";
  Detail += Typed;
  Detail += Unit;
  if (S.UnitNamed)
    Detail += ", the unit of the length before it";
  Detail += ", more than 50in, off any sheet";
  const double Number = std::abs(static_cast<double>(Length)) / S.LastUnit;
  for (const std::string_view Likely : {"mm", "pt", "sp"}) {
    if (Likely != Unit && Number * UnitFactor(Likely) <= static_cast<double>(FarOffset)) {
      Detail += ": did you mean ";
      Detail += Typed;
      Detail += Likely;
      Detail += '?';
      Con.Warn(Detail);
      return;
    }
  }
  Detail += ": give it a unit";
  Con.Warn(Detail);
}

// A layout that takes pages both from the group and from its mirror group
// (a booklet written by hand) folds only on a whole number of pairs of
// groups; an odd number pairs the middle group with itself. The last group
// is filled with blanks already, so the blanks that make it fold are those
// that begin one group more.
void WarnUnfolded(const LayoutSettings& Layout, bool HadSelection, Console& Con) {
  bool Mirrored = false;
  bool Own = false;
  for (std::size_t j = 0; j < Layout.SlotCount; ++j)
    (Layout.SheetLayout[j].Reversed != 0 ? Mirrored : Own) = true;
  const std::int32_t Modulo = Layout.Modulo;
  const std::int32_t Groups = (Layout.SelectedCount + Modulo - 1) / Modulo;
  if (!Mirrored || !Own || Groups % 2 == 0)
    return;
  const std::int32_t Blanks = Groups * Modulo - Layout.SelectedCount + 1;
  std::string Stars;
  for (std::int32_t k = 0; k < Blanks && Blanks <= 8; ++k)
    Stars += ",*";
  std::string Detail = "the layout takes pages from the mirror group, but the ";
  Detail += IntToText(Layout.SelectedCount);
  Detail += Layout.SelectedCount == 1 ? " page selected makes " : " pages selected make ";
  Detail += IntToText(Groups);
  Detail += Groups == 1 ? " group of " : " groups of ";
  Detail += IntToText(Modulo);
  Detail += ", not a whole number of pairs: it folds with ";
  Detail += IntToText(Blanks);
  Detail += Blanks == 1 ? " blank page" : " blank pages";
  Detail += " added at the end of the selection";
  if (!Stars.empty()) {
    if (HadSelection) {
      Detail += " (";
      Detail += Stars;
      Detail += " before its ']')";
    } else {
      Detail += ", as in [1__-1";
      Detail += Stars;
      Detail += ']';
    }
  }
  Detail += "; --booklet lays out a booklet with its blanks itself";
  Con.Warn(Detail);
}
} // namespace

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
  bool Slash = false;
  std::size_t DenominatorStart = S.Pos;
  if (S.Peek() == '/') {
    Slash = true;
    ++S.Pos;
    DenominatorStart = S.Pos;
    Layout.ScaleDen = ParseNumber(S, Con);
  }
  if (S.Peek() != ')' || Layout.ScaleDen == 0) {
    std::string_view What =
        Slash ? "a digit or ')' was expected here" : "a digit, '/' or ')' was expected here";
    std::size_t At = S.Pos;
    if (S.AtEnd()) {
      What = "the text ends where the fraction's ')' was expected";
    } else if (S.Peek() == ')') {
      What = "the fraction's denominator is 0";
      At = DenominatorStart;
    }
    Con.Fatal("! illegal fracture specification", ArgumentDetail(S.Text, At, What));
  }
  ++S.Pos;
}

void ParseSpecification(std::string_view Argument, const InputAnalysis& Analysis,
                        LayoutSettings& Layout, Console& Con, bool InScaledPoints) {
  SpecText S{Argument};
  Layout.ScaleNum = 1;
  Layout.ScaleDen = 1;
  ParseFraction(S, Layout, Con);
  const bool HadSelection = S.Peek() == '[';
  ParseSelection(S, Analysis, Layout, Con);

  Layout.Modulo = 1;
  if (!S.AtEnd()) {
    const std::size_t ModuloStart = S.Pos;
    const bool Digits = IsDigit(S.Peek());
    const std::int32_t Modulo = ParseNumber(S, Con);
    if (Modulo < 1 || Modulo > static_cast<std::int32_t>(MaxSlots)) {
      const std::string Bound = IntToText(static_cast<std::int32_t>(MaxSlots));
      std::string Message = "! modulo not in range [1..";
      Message += Bound;
      Message += ']';
      std::string What;
      if (Digits) {
        What = "the modulo ";
        What += S.Text.substr(ModuloStart, S.Pos - ModuloStart);
        What += " here is not from 1 to ";
        What += Bound;
      } else {
        What = "a modulo, a number from 1 to ";
        What += Bound;
        What += ", was expected here";
        // A file name first: the arguments in the wrong order.
        const std::string_view Tail =
            Argument.substr(Argument.size() - std::min<std::size_t>(4, Argument.size()));
        if (Tail == ".dvi" || Tail == ".DVI" || Tail == ".xdv")
          What += " (the first argument comes before the input and output names)";
      }
      Con.Fatal(Message, ArgumentDetail(S.Text, ModuloStart, What));
    }
    Layout.Modulo = static_cast<std::int16_t>(Modulo);
    if (S.Peek() == ':')
      ++S.Pos; // optional: "2-1" is modulo 2, then "-1"
  }

  Layout.SheetLayout.fill(SheetSlot{});
  Layout.SlotCount = 0;
  // Each pass yields one slot, even one that reads nothing, so a character that
  // no element takes ends in "too many sheet specifications".
  bool ReadNothing = false; // whether the last pass took no character
  while (!S.AtEnd()) {
    if (Layout.SlotCount == MaxSlots) {
      std::string What;
      if (ReadNothing) {
        What = "a page number, '-', '(', ',' or '/' was expected here";
      } else {
        What = "a page specification more than the ";
        What += std::to_string(MaxSlots);
        What += " a sheet holds begins here";
      }
      Con.Fatal("! too many sheet specifications", ArgumentDetail(S.Text, S.Pos, What));
    }
    const std::size_t PassStart = S.Pos;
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
        Con.ShowUsage(ArgumentDetail(S.Text, S.Pos, OffsetExpectation(S, "',' or '/'")));
      WarnFarOffset(S, Slot.XOffset, Con);
      ++S.Pos;
      Slot.YOffset = ParseDimension(S, Con);
      if (S.Peek() != ')')
        Con.ShowUsage(ArgumentDetail(S.Text, S.Pos, OffsetExpectation(S, "')'")));
      WarnFarOffset(S, Slot.YOffset, Con);
      ++S.Pos;
    }
    if (S.Peek() == ',' || S.Peek() == '/')
      ++S.Pos;
    ReadNothing = S.Pos == PassStart;
    ++Layout.SlotCount;
  }
  if (Layout.SlotCount == 0)
    Layout.SlotCount = 1;
  WarnUnfolded(Layout, HadSelection, Con);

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
  std::string What = "with ";
  What += Option;
  What += " it holds a selection in brackets alone; the layout begins here";
  Con.Fatal("! with " + std::string(Option) +
                " the first argument holds only a selection in brackets, such as [1..8]: \"" +
                std::string(Argument.substr(0, 40)) + (Argument.size() > 40 ? "..." : "") +
                "\" lays the pages out itself",
            ArgumentDetail(Argument, S.Pos, What));
}
