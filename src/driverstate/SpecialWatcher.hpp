// How the page copier hands the specials of a page that the driver state
// watches over to it, and nothing else: the driver state implements it, the
// copier calls it while it copies a page. The copier asks once per page which
// specials to stop at, and once per stop where the next one is; the commands
// between the stops go through its pass as they would without a watcher.
#pragma once

#include <array>
#include <cstdint>

#include "common/Dvi.hpp"

class StateOutput;

class SpecialWatcher {
public:
  // Asked before a page's commands: while Watching, the xxx1 whose first text
  // byte is marked in SpecialStops, and every longer special, are handed over.
  [[nodiscard]] virtual const std::array<std::uint8_t, 256>& SpecialStops() const = 0;
  [[nodiscard]] virtual bool Watching() const = 0;
  // The next special of the page being copied at Pos or after it that the
  // copier must stop at and hand over, whatever its first byte; -1 for none.
  [[nodiscard]] virtual InputPos NextStop(InputPos Pos) = 0;
  // The special at Pos, handed over whole: copied, left out or replaced
  // through Out; returns where the copier goes on.
  virtual InputPos PlacedSpecial(InputPos Pos, StateOutput& Out) = 0;

protected:
  SpecialWatcher() = default;
  ~SpecialWatcher() = default;
  SpecialWatcher(const SpecialWatcher&) = default;
  SpecialWatcher& operator=(const SpecialWatcher&) = default;
};
