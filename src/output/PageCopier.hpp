// The page copier: copies the commands between a page's bop and its eop
// through the pass over unchanged commands, shortening font selections,
// bringing each font's definition along before its first use, dropping font
// definitions found inside the page and copying specials whole. It stops at
// the specials that the driver state watches and hands them to it through
// SpecialWatcher, the one way the two meet while a page is copied; the state
// writes through the copier what it carries, since the DVI of a form written
// again needs the copier's fonts.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/Dvi.hpp"
#include "driverstate/SpecialWatcher.hpp"
#include "driverstate/StateOutput.hpp"
#include "dvi/UnchangedPass.hpp"

class Console;
class InputAccess;
class InputAnalysis;
class OutputFile;

class PageCopier final : public StateOutput {
public:
  PageCopier(Console& TheConsole, InputAccess& TheInput, const InputAnalysis& TheAnalysis,
             OutputFile& TheOutput);
  PageCopier(const PageCopier&) = delete;
  PageCopier& operator=(const PageCopier&) = delete;

  // Page Index's label on the console, then its commands up to its eop, the
  // specials Watcher watches handed to it.
  void CopyPage(std::int32_t Index, SpecialWatcher& Watcher);

  // The definition of the font at place Index of the analysis's Fonts.
  void WriteFontDef(std::size_t Index);
  // The definitions of every font whose definition has gone into the pages,
  // ascending by number, for the postamble.
  void WriteUsedFontDefs();
  [[nodiscard]] bool FontWasWritten(std::int64_t k) const;

  // What the driver state writes.
  void PutBytes(const std::uint8_t* From, std::int64_t n) override;
  void CopyInputBytes(InputPos p, std::int64_t Count) override;
  void CopyCommandsAsTheyStand(InputPos Begin, InputPos End) override;
  void SelectFont(std::int64_t k) override;

private:
  // Page Index's label on the console; returns where its commands begin.
  InputPos BeginPage(std::int32_t Index);
  // The commands from Pos on, up to the page's eop, the first special handed
  // over or, when End is not -1, up to End; returns where it stopped.
  InputPos CopyCommands(InputPos Pos, InputPos End);
  // Whether the copier stopped at Pos for the page's eop rather than a special.
  [[nodiscard]] bool AtEop(InputPos Pos);
  // The xxx1 specials whose first text byte Stops marks, and every longer
  // special, are handed over while Watching; none otherwise.
  void WatchSpecials(const std::array<std::uint8_t, 256>& Stops, bool Watching);
  // A special at Pos of Length bytes in all: copied, or handed over (returns
  // true) when the copier watches specials.
  bool CopySpecial(InputPos Pos, std::int64_t Length);
  // The opcode FirstOp + m - 1 and font number k in m bytes, m as small as k allows.
  void PutFontNumber(std::uint8_t FirstOp, std::int64_t k);
  void PrintLabel(const PageEntry& Entry);

  Console& Con;
  InputAccess& In;
  const InputAnalysis& Analysis;
  OutputFile& Out;
  // By place in the analysis's Fonts: set once the font's definition has gone
  // into the pages; the postamble repeats exactly these. All clear before any
  // page is copied.
  std::vector<std::uint8_t> FontWritten;
  // The length of each command that goes to the output exactly as it stands:
  // the fixed-length commands, and fnt_num_k once font k has been defined. An
  // xxx1 goes unchanged too unless the entry of its first text byte in
  // SpecialStops is set: then the copier hands it over. Entry k of
  // Fnt1Lengths is 2 once font k, from 64 on, has been defined: its fnt1
  // selection is then the shortest and goes unchanged.
  PassTable Unchanged = PlainPassTable();
  bool Watching = false;
};
