// A page interpreted from its bop, with the registers, the stack and the font,
// to find the state a form relies on and the net movement of a form; and the
// forms of a page that end on it, found in one walk. Walking never stops the
// run: a command that cannot stand in a page, a read past the input or a push
// nesting deeper than MaxDepth leaves the walker lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "common/Dvi.hpp"
#include "driverstate/SpecialKinds.hpp"

class InputAccess;
class InputAnalysis;

class PageWalker {
public:
  // The DVI registers, and where the pen stands on the page (X right, Y
  // down): under pTeX's dir 1 a move right goes down the page and a move down
  // goes left; under dir 3 a move right goes up and a move down goes right.
  struct Registers {
    std::int64_t h = 0, v = 0, w = 0, x = 0, y = 0, z = 0;
    std::int64_t X = 0, Y = 0;
    std::uint8_t Dir = 0;
    // A character was set since the last pop to this level or the page's
    // start: where the pen stands depends on widths the walker does not know.
    bool AfterChars = false;
  };
  enum class Step : std::uint8_t { Move, Char, Special, Push, Pop, Font, End };
  // Deeper than TeX's pages go; the stack stays under 48 KB.
  static constexpr std::size_t MaxDepth = 1024;

  PageWalker(InputAccess& TheInput, const InputAnalysis& TheAnalysis, SpecialReader& TheSpecials)
      : In(TheInput), Analysis(TheAnalysis), Specials(TheSpecials) {}

  // At the first command after page Index's bop, with nothing set.
  void Start(std::int32_t Index);
  // Not on any page until started again.
  void Forget() { Pos = -1; }
  [[nodiscard]] bool Started() const { return Pos != -1; }
  // Interprets the command at Pos and moves past it. Kind, when given,
  // receives the kind of a special.
  Step Walk(SpecialKind* Kind);
  void WalkTo(InputPos Target);
  // What a form does beyond drawing: whether a character is set at its own
  // level, so that its net movement is unknown; the colour entries it leaves
  // pushed (ColourUnknown: it pops below its start or sets the base); and
  // whether it sets other state that lasts past it (a background, page code,
  // the paper, a link's start or end).
  struct FormEffect {
    bool CharsMove = false;
    std::int32_t ColourPushes = 0;
    bool ColourUnknown = false;
    bool SetsState = false;
    // Whether leaving the form out of its page loses more than its movement.
    [[nodiscard]] bool LeavesState() const {
      return ColourPushes != 0 || ColourUnknown || SetsState;
    }
  };
  // The position after the special that ends the form or fragment that begins
  // at Pos, walking through it; -1 when the page ends first or the form pops
  // below the level it began at.
  InputPos WalkForm(FormEffect& Effect);

  InputPos Pos = -1; // the next command
  Registers R;
  std::int64_t Font = INT64_MIN; // none selected yet
  std::vector<Registers> Stack;
  bool Lost = false;

private:
  // A move right (or down, Down) by Amount, on the registers and the page.
  void Advance(bool Down, std::int64_t Amount);

  InputAccess& In;
  const InputAnalysis& Analysis;
  SpecialReader& Specials;
};

// The moves that take the pen by Right and Down on the page, under direction
// Dir: right4 (first) and down4 (second) amounts.
struct PageMove {
  std::int64_t Right = 0, Down = 0;
};
[[nodiscard]] PageMove MoveInDirection(std::uint8_t Dir, std::int64_t Right, std::int64_t Down);

// Whether each form or fragment of a page ends on it as WalkForm finds it,
// for every form begun on the page, in one walk ahead of the questions: a page
// of thousands of forms that do not end (unclosed, or popping below the level
// they began at) costs one walk, not one for each. The questions come in page
// order; only the forms begun and not yet asked about are kept.
class FormEnds {
public:
  FormEnds(InputAccess& TheInput, const InputAnalysis& TheAnalysis, SpecialReader& TheSpecials)
      : Ahead(TheInput, TheAnalysis, TheSpecials) {}

  // Page Index's forms from now on.
  void Start(std::int32_t Index);
  // Whether the form that begins at Pos, a special of the page after those
  // asked about before, ends on its page at the level it began at.
  bool Ends(InputPos Pos);

private:
  // Compact, as a hostile page may hold a form in every dozen bytes.
  // A form begun: its position, and in the lowest two bits its verdict.
  using Begun = std::uint64_t;
  enum Verdict : std::uint64_t { Undecided = 0, Closes = 1, Fails = 2 };
  static InputPos PosOf(Begun B) { return static_cast<InputPos>(B >> 2); }
  struct OpenForm {
    std::uint32_t Entry;  // in Forms, counted from the first ever kept
    std::uint16_t Depth;  // the level it began at
    std::uint16_t Lowest; // the lowest level since
  };
  void WalkOn();
  void Decide(const OpenForm& F, bool Ends);

  PageWalker Ahead;
  bool Done = true;
  std::deque<Begun> Forms;    // begun on the page, in page order, not yet asked about
  std::size_t Dropped = 0;    // entries taken off the front of Forms
  std::vector<OpenForm> Open; // begun, their end not yet met
};
