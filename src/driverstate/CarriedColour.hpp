// The colour stack carried from page to page: every placed page starts with
// the fewest colour specials that turn the output's stack into the stack the
// page started with in the input.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "driverstate/ColourStack.hpp"
#include "driverstate/StatePart.hpp"

class InputAccess;

class CarriedColour final : public SampledPart<CarriedColour> {
public:
  CarriedColour(InputAccess& TheInput, SpecialReader& Specials) : In(TheInput), Stack(Specials) {}

  // A stack kept in the tree of recorded stacks, or the reading stack as it
  // stands (Live), which the output's stack, in file order, shares its bottom
  // with and follows.
  struct Sample {
    ColourState Kept;
    bool Live = false;
  };

  void Read(const SpecialAt& Special, unsigned Flags, StateOutput* Out) override;
  [[nodiscard]] bool Follows(SpecialKind Kind) const override {
    return CarriedBy(Kind, StateRule::ColourStack);
  }
  void Reserve(std::size_t Pages) override;
  void KeepPageStart(std::size_t At) override;

  [[nodiscard]] static Sample AtReadingPoint() { return {{}, true}; }
  // Out of order: the stack at page Page's start.
  [[nodiscard]] Sample KeptAt(std::size_t Page) const { return {PageStart[Page], false}; }
  // Before a placed page: the fewest colour specials that turn the output's
  // stack into Start; nothing where it is there already.
  void BringTo(const Sample& Start, bool, StateOutput& Out) { BringTo(Written, Start, Out); }
  // After it: the output's stack is End, where the page left the input's.
  void PageEnded(const Sample& End, bool) { PageEnded(Written, End); }
  // BringTo and PageEnded, written into a counting output from the output
  // stack counted so far.
  [[nodiscard]] std::int64_t Count(const Sample& Start, const Sample& End, bool);
  [[nodiscard]] static std::int64_t CountAtEnd() { return 0; }

  // Pages in file order: the reading point back at the output's state, after
  // a page was read only for the colour at its forms' places.
  void ReadFromOutput() { Stack.ReadFromOutput(); }
  // Set once the stacks kept for pages out of file order pass what is kept.
  [[nodiscard]] bool Full() const { return Stack.Full(); }
  // The colour on top of the stack at the point the input has been read to,
  // or null where the stack is empty: the drivers draw in black there.
  [[nodiscard]] const ColourEntry* ReadingTop() const { return Stack.ReadingTop(); }
  // Unless the output draws in it now, pushes the colour whose text is the
  // Length bytes at Pos, or black for Pos -1 (where the output's stack is
  // empty, it draws in black); true when it pushed.
  bool PushUnlessDrawn(InputPos Pos, std::int64_t Length, StateOutput& Out);
  // The bytes the specials of a move take.
  [[nodiscard]] static std::int64_t MoveBytes(const ColourMove& Move);

private:
  // The output's stack: a kept one, or, where it is the stack's own output
  // stack (Live), the one that follows the reading stack. The pages of a job
  // are all given kept samples or all live ones.
  using OutputState = Sample;
  void BringTo(OutputState& State, const Sample& Start, StateOutput& Out);
  void PageEnded(OutputState& State, const Sample& End);
  void Note(InputPos TextPos, std::int64_t TextLength);
  // What a move, and a push, write: PushUnlessDrawn and BringTo write
  // through them, MoveBytes counts a move.
  static void Write(const ColourMove& Move, StateOutput& Out);
  static void WritePush(InputPos Pos, std::int64_t Length, StateOutput& Out);
  static void WriteEntry(std::string_view Prefix, InputPos Pos, std::int64_t Length,
                         StateOutput& Out);

  InputAccess& In;
  ColourStack Stack;
  std::vector<ColourState> PageStart; // out of order: the stack at each page's start
  // The output's stack, and, out of order, counting, the one it will have:
  // the empty stack, a kept state, before the first page (the stack's own
  // output stack is empty too then).
  OutputState Written;
  OutputState Counted;
};
