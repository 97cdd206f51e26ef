// What the program learns about the input before it writes anything: the
// postamble's values, where each font is defined, and the directory of pages in
// file order and in page-number order.
#pragma once

#include <string>

#include <array>
#include <cstdint>
#include <vector>

#include "common/Dvi.hpp"

class Console;
class InputAccess;

class InputAnalysis {
public:
  InputAnalysis(Console& TheConsole, InputAccess& TheInput) : Con(TheConsole), In(TheInput) {}

  // Finds the trailer, checks the postamble, indexes its font definitions and
  // ends by building the page directory.
  void ReadPostamble();
  // Walks the chain of bops from the last page back, numbers the runs of page
  // numbers and sorts the page order.
  void BuildPageDirectory();

  // True when page a comes before page b: by run, then by page number. Pages the
  // chain did not reach (run -1) come first, in file order among themselves.
  [[nodiscard]] bool ComparePages(std::uint16_t a, std::uint16_t b) const;
  void SortPages(std::int32_t lo, std::int32_t hi);

  // A length in scaled points as DVI units at the input's magnification, rounded.
  [[nodiscard]] std::int32_t ToDviUnits(std::int32_t x) const;

  // The place of font k in Fonts, or -1 when the postamble does not define it.
  [[nodiscard]] std::int32_t FindFont(std::int64_t k) const;
  // The input offset of font k's definition in the postamble; 0 when there is none.
  [[nodiscard]] std::int32_t FontDefPos(std::int64_t k) const;

  std::int32_t PostamblePos = 0;
  std::int32_t Magnification = 1000;
  std::int32_t TotalPages = 0;
  DviDialect Dialect = DviDialect::Standard;
  std::uint8_t TrailerId = Dvi::id_byte; // the identification byte after post_post
  // One font that the postamble defines: its number and the input offset of its
  // definition (fnt_def1..fnt_def4, or native_font_def in XDV).
  struct FontEntry {
    std::int32_t Number = 0;
    std::int32_t DefPos = 0;
  };
  // Ascending by number, each number once, with the later definition where the
  // postamble repeats a number. Font numbers can be anything the format allows,
  // so they are looked up, not used as indices, except the first 256.
  std::vector<FontEntry> Fonts;
  std::array<std::int32_t, 256> SmallFontIndex{};  // place in Fonts of fonts 0..255, -1 = none
  std::array<PageEntry, MaxPages> PageTable{};     // file order, counted by index
  std::array<std::uint16_t, MaxPages> PageOrder{}; // sorted order, counted by position

private:
  // The preamble: pre, the identification byte, and the postamble's units and
  // magnification.
  void CheckPreamble();
  // The detail of a message that the input is no DVI file: what it looks like
  // where that can be told, and what to give instead.
  [[nodiscard]] std::string NotDvi() const;
  // The font walk of the postamble: the definitions and nops up to post_post.
  void IndexFonts(InputPos First);
  void NumberRuns(std::int32_t First);

  Console& Con;
  InputAccess& In;
};
