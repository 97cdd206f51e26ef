// Sheet assembly: the preamble, one sheet per group of selected positions with
// every placed page inside push and pop at its offsets, the postamble with the
// fonts used, the trailer, and the sheet listing on the console.
//
// The placed pages come from the layout (Placements), in output order. The
// driver state is given them once, before the preamble, to plan how the state
// at each page's start is found; then the sheets are written in one walk over
// the same order: for each sheet its bop, and for each page on it the state
// before the page, the copier for its commands (which hands the specials the
// state watches to the state itself), the state after the page; the state
// again at the first sheet's start, the last sheet's end and each sheet's eop.
#pragma once

#include <cstdint>

#include "common/Dvi.hpp"

class Console;
class InputAccess;
class InputAnalysis;
class OutputFile;
class PageCopier;
class DriverState;
struct LayoutSettings;
class Placements;
struct Placement;

class SheetAssembly {
public:
  SheetAssembly(Console& TheConsole, InputAccess& TheInput, const InputAnalysis& TheAnalysis,
                OutputFile& TheOutput, PageCopier& TheCopier, DriverState& TheState)
      : Con(TheConsole), In(TheInput), Analysis(TheAnalysis), Out(TheOutput), Copier(TheCopier),
        State(TheState) {}

  // The whole output: preamble, one sheet per group of selected pages,
  // postamble and trailer, with the sheet listing on the console; then the
  // output file is finished.
  void WriteSheets(const LayoutSettings& Layout);

  [[nodiscard]] std::int32_t PageCount() const { return OutputPageCount; }

private:
  void WritePreamble(const LayoutSettings& Layout);
  void BeginSheet(const Placements& Pages, std::int64_t Sheet);
  // A placed page inside push and pop, at its slot's offsets, with the state
  // before and after it.
  void WritePlacedPage(const Placement& Page);
  void EndSheet();
  void WritePostamble(const LayoutSettings& Layout);

  Console& Con;
  InputAccess& In;
  const InputAnalysis& Analysis;
  OutputFile& Out;
  PageCopier& Copier;
  DriverState& State;
  std::int64_t LastBopPos = -1;
  std::int32_t OutputPageCount = 0;
};
