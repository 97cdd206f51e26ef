// The layout settings: which input pages go to the output and in which order,
// how many form one sheet, and where each is placed on the sheet.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/Dvi.hpp"

class Console;
class InputAnalysis;

// One page place on every sheet.
struct SheetSlot {
  std::int32_t PageInGroup = 0; // which position of its group the slot shows
  std::int32_t XOffset = 0;     // to the right; scaled points while parsing, then DVI units
  std::int32_t YOffset = 0;     // downwards
  std::uint8_t Reversed = 0;    // 1: the page comes from the mirror group
};

struct LayoutSettings {
  // Entries 0 to SelectedCount - 1: PageTable indices in output order, -1 for a blank.
  std::array<std::int16_t, MaxSelection> SelectionList{};
  std::int32_t SelectedCount = 0;
  std::int16_t Modulo = 1;
  std::array<SheetSlot, MaxSlots> SheetLayout{};
  std::uint16_t SlotCount = 1;
  std::int32_t ScaleNum = 1;
  std::int32_t ScaleDen = 1;
  // Set by the layouts by name and the paper and scale options: the output's
  // magnification in thousandths (0: the input's, copied as it stands), and
  // the paper special written right after the first sheet's bop ("" for
  // none), which makes the input's own paper specials be left out.
  std::int64_t OutputMagnification = 0;
  std::string PaperSpecial;

  // Every input page once, in file order.
  void SelectAllPages(std::int32_t TotalPages);
  // The settings of an empty argument: every page on a sheet of its own.
  void SetDefaults(std::int32_t TotalPages);
};

// The first command-line argument, read left to right. Pos is 0-based; past the
// end of the text there is no character, and Peek gives '\0', which matches
// nothing in the grammar. LastUnit is the unit of a length written without one.
struct SpecText {
  std::string_view Text;
  std::size_t Pos = 0;
  std::int32_t LastUnit = 4736286; // one inch
  bool UnitNamed = false;          // whether LastUnit was named, or is the inch by default
  // The last length read: where it began, and whether it held a digit and
  // named its unit, for the messages and warnings about it.
  std::size_t LengthStart = 0;
  bool LengthHadDigits = false;
  bool LengthHadUnit = false;

  [[nodiscard]] bool AtEnd() const { return Pos >= Text.size(); }
  [[nodiscard]] char Peek(std::size_t Ahead = 0) const {
    return Pos + Ahead < Text.size() ? Text[Pos + Ahead] : '\0';
  }
};

// Numbers and lengths.
std::int32_t ParseNumber(SpecText& S, Console& Con);
std::int32_t ParseDimension(SpecText& S, Console& Con);
std::int32_t ScaleDimension(SpecText& S, Console& Con, std::int32_t Integer, std::int32_t Fraction,
                            std::int32_t Scale, std::int32_t Unit);
std::string IntToText(std::int32_t Value);
// The units: the name of the unit of Factor scaled points ("in", "cm", ...),
// the factor of a unit's name (0 for none), and all the names, for messages.
std::string_view UnitName(std::int32_t Factor);
std::int32_t UnitFactor(std::string_view Name);
std::string UnitNames();

// The detail line of a fault in the first argument: "in the first argument, ",
// What (what was expected, or what is wrong, "here"), then on two lines more
// the argument and a marker under its byte At (At may be its length: the end).
std::string ArgumentDetail(std::string_view Text, std::size_t At, std::string_view What);
// The page numbers the document has, run by run, as "numbers 1-4 (run 1),
// 1-9 (run 2)", for a '#' reference that names no page.
std::string PageNumberRuns(const InputAnalysis& Analysis);

// The selection in brackets.
void ParseSelection(SpecText& S, const InputAnalysis& Analysis, LayoutSettings& Layout,
                    Console& Con);
std::uint16_t ParsePageRef(SpecText& S, const InputAnalysis& Analysis, Console& Con);

// The whole argument: fraction, selection, modulo and page specifications.
void ParseFraction(SpecText& S, LayoutSettings& Layout, Console& Con);
// The offsets end in DVI units at the input's magnification, or, with
// InScaledPoints, stay as read.
void ParseSpecification(std::string_view Argument, const InputAnalysis& Analysis,
                        LayoutSettings& Layout, Console& Con, bool InScaledPoints = false);
// With a layout by name the argument holds a bracketed selection alone:
// anything else is refused, with Option named in the message.
void ParseSelectionOnly(std::string_view Argument, std::string_view Option,
                        const InputAnalysis& Analysis, LayoutSettings& Layout, Console& Con);
