// One part of the driver state on its own, over a builder-made input: the
// specials of each page as the reading point meets them, handed to the part
// by the test, and what the part writes, recorded as bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driverstate/SpecialKinds.hpp"
#include "driverstate/StateOutput.hpp"
#include "driverstate/StatePart.hpp"
#include "support/Harness.hpp"

// What a part writes: its own bytes, input bytes copied, a form's commands
// copied as they stand (their input bytes) and font selections (fnt_num_k
// below 64, fnt1 k from there on).
class RecordedOutput final : public StateOutput {
public:
  explicit RecordedOutput(InputAccess& TheInput) : In(TheInput) {}
  void PutBytes(const std::uint8_t* From, std::int64_t n) override;
  void CopyInputBytes(InputPos p, std::int64_t Count) override;
  void CopyCommandsAsTheyStand(InputPos Begin, InputPos End) override;
  void SelectFont(std::int64_t k) override;
  // The commands written so far, one listing line each joined by " / ", and
  // forgotten.
  std::string Take();
  Bytes Written;

private:
  InputAccess& In;
};

struct PartSetup {
  explicit PartSetup(const Bytes& Input);
  // The specials of page Index (counted from 0), in page order.
  [[nodiscard]] std::vector<SpecialAt> SpecialsOf(std::int32_t Index) const;
  // Every special of page Index read by Part with Flags.
  void ReadPage(StatePart& Part, std::int32_t Index, unsigned Flags);
  // The pass before the first sheet out of file order: every page read with
  // Flags, the state kept at each page's start and at the end of the last.
  void KeepEveryPageStart(StatePart& Part, unsigned Flags);

  Bytes Input;
  InputSetup Setup;
  SpecialReader Specials{Setup.In};
  RecordedOutput Out{Setup.In};
};

// A placed page as the driver state describes it to the parts: from the
// samples kept at its start and at the next page's (Kept), or from the
// reading point.
PlacedPage Placed(std::int32_t Index, bool FirstOnSheet, bool Kept);
