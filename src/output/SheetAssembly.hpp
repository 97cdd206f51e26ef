// Sheet assembly: the preamble, one sheet per group of selected positions with
// every placed page inside push and pop at its offsets, the postamble with the
// fonts used, the trailer, and the sheet listing on the console. For each
// placed page it asks the driver state and the page copier in turn: the state
// before the page, the copier for its commands, the state for each special the
// copier hands over, the state again after the page and at the sheet's end.
#pragma once

#include <array>
#include <cstdint>

#include "common/Dvi.hpp"

class Console;
class InputAccess;
class InputAnalysis;
class OutputFile;
class PageCopier;
class DriverState;
struct LayoutSettings;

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
  void BeginSheet(const std::array<std::int32_t, MaxSlots>& SlotPages);
  // Page Index's body, the specials the copier hands over given to the state.
  void CopyPage(std::int32_t Index);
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
