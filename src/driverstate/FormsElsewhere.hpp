// Forms, dvisvgm fragments and named images, definitions whose DVI (for a
// form or a fragment, the commands between its two specials) is part of what
// they define. Written before another page, each stands where it stood on
// its page in the input: a form inside push and pop with the registers and
// the font it relies on, in the colour of its place; a fragment without what
// it draws; a named image inside a form that no page uses, so that its name is
// defined and nothing painted. Where its own page is copied, a form is moved
// by the page's offsets taken back around it, and on a page whose definitions
// the output has already, it is replaced by its net movement, or copied again
// where that cannot be told.
//
// Which pages hold them, and when a page's definitions are written, is
// DefinedOnce's and the driver state's; this part writes them. What it adds
// is not counted against the bound on carried bytes: a few bytes for each
// form where it is written before another page, at most once, and each time
// its page is placed, whose copy holds the form itself, so that it grows with
// the input and the output alike.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "driverstate/PageWalker.hpp"
#include "driverstate/StatePart.hpp"

class CarriedColour;
class InputAnalysis;

class FormsElsewhere final : public StatePart {
public:
  FormsElsewhere(InputAccess& TheInput, const InputAnalysis& TheAnalysis,
                 SpecialReader& TheSpecials, CarriedColour& TheColour);

  // Read with WriteDefinitions: a form, fragment or named image that stands
  // on its page outside any other form is written, before the page to come.
  // Read with NoteDefinitions (out of file order, in the pass before the
  // first sheet): the colour at a form's place is kept, which a page read
  // with KeptColours later writes its forms in.
  void Read(const SpecialAt& Special, unsigned Flags, StateOutput* Out) override;
  // The forms, fragments and named images, and the colour specials inside
  // forms, whose colours it pops after a form written elsewhere.
  [[nodiscard]] bool Follows(SpecialKind Kind) const override {
    return FollowsOutsideForms(Kind) || CarriedBy(Kind, StateRule::ColourStack);
  }
  // Where no form is open, the colour specials change nothing here: only the
  // kinds that begin, end or are definitions of their own are read to it.
  [[nodiscard]] bool FollowsOutsideForms(SpecialKind Kind) const override {
    return IsFormBegin(Kind) || IsFormEnd(Kind) || Kind == SpecialKind::Image;
  }
  [[nodiscard]] bool InsideForm() const { return FormDepth > 0; }
  // Out of file order only, before the pass.
  void Reserve(std::size_t Pages) override;

  // Before a page is read: no form is open.
  void StartReading();

  // Placed page Index begins, at offsets X, Y on its sheet; true when the
  // offsets differ from the last page's.
  bool EnterPage(std::int32_t Index, std::int32_t X, std::int32_t Y);
  // The placed page's definitions are in the output already (its forms are
  // left out or copied again), or not; and whether the page itself was
  // copied before, which alone defines a fragment after characters.
  void DefinedAlready(bool Already, bool CopiedBefore) {
    Skip = Already;
    PageCopiedBefore = CopiedBefore;
  }
  // After the last page: what is written next stands at the sheet's origin,
  // outside every page, and forms, which draw in some drivers where they
  // stand, are left out: no placed page comes after them to use them.
  void AfterLastPage() {
    SlotX = SlotY = 0;
    FormsLeftOut = true;
  }
  [[nodiscard]] bool Shifted() const { return SlotX != 0 || SlotY != 0; }
  // A form's special of the placed page, handed over by the copier: a form
  // replaced (returns where the copier goes on), or copied with the moves
  // around it that the offsets ask for (returns -1).
  InputPos PlacedSpecial(const SpecialAt& Special, StateOutput& Out);
  // The special at Pos of the placed page is inside a form copied again,
  // whose specials are followed as on a page whose definitions are not in the
  // output.
  [[nodiscard]] bool CopiedAgain(InputPos Pos) const { return Pos < CopyAgainUntil; }
  // A form went before another page, inside one more push.
  [[nodiscard]] bool WroteElsewhere() const { return Elsewhere; }

private:
  // The colour at the place of the form at Form: the text of the entry on
  // top of the colour stack there, Length bytes at Pos, or Pos -1 for black
  // (the stack was empty); Form -1 where it is not known. Offsets of the
  // input, which fit in 32 bits.
  struct FormColour {
    std::int32_t Form = -1;
    std::int32_t Pos = -1;
    std::int32_t Length = 0;
  };
  // The colour at the place of the form that begins with Special, as the
  // page's reading (Flags) or the pass before the first sheet gives it.
  [[nodiscard]] FormColour ColourAtForm(const SpecialAt& Special, unsigned Flags) const;
  // Out of order, in the pass: the colour at a form's place.
  void KeepFormColour(const FormColour& AtPlace);

  // A form or fragment of an earlier page written before a placed page: inside
  // push and pop, where it stood on its page in the input, with the registers
  // and the font it relies on set first. Nothing when it does not end on its
  // page.
  void WriteElsewhere(PageWalker& W, SpecialKind Kind, const FormColour& AtPlace, StateOutput& Out);
  // What goes before a form written elsewhere: push, the registers it found
  // (R) and the moves to where it stood, on a page at offsets X, Y; its
  // direction; its font (Font, unless INT64_MIN). And after it: pop, and
  // Pops colour entries taken off again.
  static void WriteFrameStart(const PageWalker::Registers& R, std::int32_t X, std::int32_t Y,
                              std::int64_t Font, StateOutput& Out);
  static void WriteFrameEnd(std::int32_t Pops, StateOutput& Out);
  static void WriteColourPops(std::int32_t Pops, StateOutput& Out);
  // The commands from Begin up to End as they stand, but for the specials that
  // set what the drivers keep for a whole page (a background, the page code,
  // the paper), which belong to the form's own page.
  void CopyWithoutLasting(InputPos Begin, InputPos End, StateOutput& Out);
  template <typename Predicate>
  void CopyLeavingOut(InputPos Begin, InputPos End, StateOutput& Out, Predicate LeftOut);
  static void WriteImageElsewhere(const SpecialAt& Special, StateOutput& Out);
  [[nodiscard]] std::int64_t CommandLength(InputPos Pos) const;
  bool CopyWithoutDrawing(InputPos Begin, InputPos End, StateOutput& Out);
  void DrawWithoutDefining(InputPos Begin, InputPos End, StateOutput& Out);
  // A form met again on a page whose definitions are written already: its
  // net movement instead, or the form again where that needs character
  // widths, which the program does not know.
  InputPos SkipForm(const SpecialAt& Form, StateOutput& Out);
  // The net movement of a form that found the registers Before and left them
  // After, and the font it leaves selected (INT64_MIN: none changed).
  static void WriteNetMovement(const PageWalker::Registers& Before,
                               const PageWalker::Registers& After, std::int64_t Font,
                               StateOutput& Out);
  // The first special of a form copied again, under a name of its own.
  void CopyUnderNameOfItsOwn(const SpecialAt& Special, StateOutput& Out);
  // The direction of writing at Pos on the page being copied, and a move of
  // the pen on the page written in it.
  std::uint8_t DirectionAt(InputPos Pos);
  static void WritePageMove(std::uint8_t Dir, std::int64_t Right, std::int64_t Down,
                            StateOutput& Out);

  InputAccess& In;
  const InputAnalysis& Analysis;
  SpecialReader& Specials;
  // The colour part, whose reading stack gives the colour at a form's place
  // where the pages are read for their colour.
  CarriedColour& Colour;

  // The pages read for their definitions: the forms open on the page being
  // read, and the walker that finds the state of a form written elsewhere.
  std::int32_t FormDepth = 0;
  PageWalker ReadWalker;

  // Out of order: the colour at each form's place, in file order, kept by the
  // pass before the first sheet for up to MaxFormColours forms (12 bytes
  // each); past them no form is given its colour.
  static constexpr std::size_t MaxFormColours = 65536;
  std::deque<FormColour> FormColours;
  bool FormColoursKept = false;

  // The placed page being copied.
  std::int32_t CopyingIndex = -1;
  bool Skip = false;             // its definitions are in the output already
  bool PageCopiedBefore = false; // it was copied before
  std::int32_t SlotX = 0, SlotY = 0;
  std::int32_t ShiftedFormDepth = 0; // forms begun and not ended on it
  PageWalker CopierWalker;           // follows the copier where a form is left out
  std::pair<InputPos, std::uint8_t> KnownDirection{-1, 0}; // at a form met again
  FormEnds Ends;                                           // which forms of it end on it
  bool EndsStarted = false;
  InputPos CopyAgainUntil = -1; // a form copied again runs up to here
  bool RenameAgain = false;     // its forms are defined in the output already
  bool Elsewhere = false;
  bool FormsLeftOut = false;
};
