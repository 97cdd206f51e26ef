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

class CarriedColour final : public StatePart {
public:
  CarriedColour(InputAccess& TheInput, SpecialReader& Specials) : In(TheInput), Stack(Specials) {}

  void Read(const SpecialAt& Special, unsigned Flags, StateOutput* Out) override;
  [[nodiscard]] bool Follows(SpecialKind Kind) const override {
    return CarriedBy(Kind, StateRule::ColourStack);
  }
  void Reserve(std::size_t Pages) override;
  void KeepPageStart(std::size_t At) override;
  std::int64_t CountPage(const PlacedPage& Page) override;
  std::int64_t CountEnd() override { return 0; }
  void BeforePage(const PlacedPage& Page, StateOutput& Out) override;
  void AfterPage(const PlacedPage& Page) override;
  void EndSheet(StateOutput&) override {}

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
  // empty, it draws in black); true when it pushed. The bytes the push takes.
  bool PushUnlessDrawn(InputPos Pos, std::int64_t Length, StateOutput& Out);
  [[nodiscard]] static std::int64_t PushBytes(InputPos Pos, std::int64_t Length);
  // The bytes the specials of a move take.
  [[nodiscard]] static std::int64_t MoveBytes(const ColourMove& Move);

private:
  void Note(InputPos TextPos, std::int64_t TextLength);
  // What a move, and a push, write: PushUnlessDrawn and BeforePage write
  // through them, PushBytes and MoveBytes count them.
  static void Write(const ColourMove& Move, StateOutput& Out);
  static void WritePush(InputPos Pos, std::int64_t Length, StateOutput& Out);
  static void WriteEntry(std::string_view Prefix, InputPos Pos, std::int64_t Length,
                         StateOutput& Out);

  InputAccess& In;
  ColourStack Stack;
  std::vector<ColourState> PageStart; // out of order: the stack at each page's start
  ColourState OutputState;            // out of order: the output's stack
  ColourState CountedState;           // out of order: the output's stack, counting
};
