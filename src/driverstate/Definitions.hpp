// The definitions that pages make for later ones: named pdf objects, images
// and streams, PostScript headers, page 1's document-wide specials, and forms
// and dvisvgm fragments, whose DVI between their two specials is part of the
// definition. Each is written once, in input order, before the first placed
// page that comes after it in the input; a placed page whose definitions the
// output has already leaves them out, and a form on it is replaced by its net
// movement. A form is defined where it stood on its page in the input, the
// page's offsets on its sheet taken back around it.
#pragma once

#include <bitset>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "driverstate/PageWalker.hpp"
#include "driverstate/StatePart.hpp"

class CarriedColour;
class InputAnalysis;

class Definitions final : public StatePart {
public:
  Definitions(InputAccess& TheInput, const InputAnalysis& TheAnalysis, SpecialReader& TheSpecials);

  // Notes or writes the definitions of a page read for NoteDefinitions or
  // WriteDefinitions; StartReading comes first for each page.
  void Read(const SpecialAt& Special, unsigned Flags, StateOutput* Out) override;
  // What is defined, the forms, and every special the copier may change or
  // leave out, which it marks; the colour specials inside forms, whose
  // colours it pops after a form written elsewhere.
  [[nodiscard]] bool Follows(SpecialKind Kind) const override {
    return CarriedBy(Kind, StateRule::ColourStack) || RowOf(Kind).Copied != WhenCopied::Kept;
  }
  void StartReading();
  // The colour part, whose reading stack gives the colour at a form's place
  // where the pages are read for their colour.
  void FollowColour(CarriedColour& TheColour) { Colour = &TheColour; }
  void Reserve(std::size_t Pages) override;
  // The pages read for NoteDefinitions are read in file order, from page 0 on.
  void StartMarking();
  void KeepPageStart(std::size_t) override {}
  std::int64_t CountPage(const PlacedPage& Page) override;
  std::int64_t CountEnd() override { return 0; }
  // The page's definitions are left out when the output has them already.
  void BeforePage(const PlacedPage& Page, StateOutput& Out) override;
  void AfterPage(const PlacedPage&) override {}
  void EndSheet(StateOutput&) override {}

  // Out of file order, in the pass before the first sheet: what writing page
  // Index's definitions elsewhere may take, its bytes up to End, where its
  // reading stopped, and each form's extra bytes.
  [[nodiscard]] std::int64_t PassBytes(std::int32_t Index, InputPos End) const;
  // Out of file order: the page holds definitions.
  [[nodiscard]] bool Holds(std::int32_t Index) const {
    return Has[static_cast<std::size_t>(Index)];
  }

  // Out of file order, the pass before the first sheet keeps where each
  // page's definitions and the specials that begin and end its forms stand,
  // up to MaxMarks of them: then no page is read again for its definitions,
  // and the copier needs to hand over only those specials. Without them (too
  // many) the pages are read again and the copier hands over every special
  // that may be one.
  static constexpr std::size_t MaxMarks = 131072;
  [[nodiscard]] bool Marked() const { return Marking && !MarksFull; }
  // A test may keep fewer.
  void LimitMarks(std::size_t Limit) { MarkLimit = Limit; }
  // Writes page Index's definitions from its marks, as reading it for
  // WriteDefinitions would.
  void WriteMarkedDefinitions(std::int32_t Index, StateOutput& Out);
  // The first marked special of the placed page at Pos or after it, or -1.
  [[nodiscard]] InputPos NextMark(InputPos Pos);
  // The definitions of the pages up to this one are in the output.
  [[nodiscard]] std::int32_t WrittenThrough() const { return Through; }
  void MarkWrittenThrough(std::int32_t Index) { Through = Index; }

  // Placed page Index begins, at offsets X, Y on its sheet; true when the
  // offsets differ from the last page's.
  bool EnterPage(std::int32_t Index, std::int32_t X, std::int32_t Y);
  // After the last page: what is written next stands at the sheet's origin,
  // outside every page, and forms, which draw in some drivers where they
  // stand, are left out: no placed page comes after them to use them.
  void AfterLastPage() {
    SlotX = SlotY = 0;
    FormsLeftOut = true;
  }
  [[nodiscard]] bool Skipping() const { return Skip; }
  [[nodiscard]] bool Shifted() const { return SlotX != 0 || SlotY != 0; }
  // A special of the placed page, handed over by the copier: left out, or a
  // form replaced (returns where the copier goes on), or copied with the
  // moves around a form that the offsets ask for (returns -1).
  InputPos PlacedSpecial(const SpecialAt& Special, StateOutput& Out);
  // A form went before another page, inside one more push.
  [[nodiscard]] bool FormsWrittenElsewhere() const { return FormsElsewhere; }
  // A form that stands after characters was kept on its own page since the
  // last call.
  [[nodiscard]] bool TakeFormsKeptOnPage() { return std::exchange(FormsKeptOnPage, false); }

private:
  // The marks of page Index, first and end in Marks.
  [[nodiscard]] std::pair<std::size_t, std::size_t> MarksOf(std::int32_t Index) const;
  // A form or fragment of an earlier page written before a placed page: inside
  // push and pop, where it stood on its page in the input, with the registers
  // and the font it relies on set first. Nothing when it does not end on its
  // page.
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
  // page's reading (Flags) or the marks give it.
  [[nodiscard]] FormColour ColourAtForm(const SpecialAt& Special, unsigned Flags) const;
  void KeepFormColour(const FormColour& AtPlace, std::int64_t& Bytes);
  void WriteElsewhere(PageWalker& W, SpecialKind Kind, const FormColour& AtPlace, StateOutput& Out);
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

  // The pages read for their definitions: the forms open on the page being
  // read, and the walker that finds the state of a form written elsewhere.
  std::int32_t FormDepth = 0;
  PageWalker ReadWalker;
  std::bitset<MaxPages> Has;          // out of order: pages that hold definitions
  std::vector<std::uint32_t> FormsOn; // out of order: the forms on each page
  // Out of order: what writing each page's definitions elsewhere adds beyond
  // its bytes and its forms (colour pops after forms, images' forms).
  std::vector<std::int64_t> ExtraBytes;
  std::int32_t Through = -1;
  bool Marking = false;
  bool MarksFull = false;
  std::size_t MarkLimit = MaxMarks;
  std::deque<InputPos> Marks; // in pieces: no copy of the whole as it grows
  // Out of order: the colour at each form's place, in file order, kept by the
  // pass before the first sheet for up to MaxFormColours forms (12 bytes
  // each); past them no form is given its colour.
  static constexpr std::size_t MaxFormColours = 65536;
  std::deque<FormColour> FormColours;
  bool FormColoursKept = false;
  CarriedColour* Colour = nullptr;
  std::vector<std::uint32_t> FirstMark; // by page: its first mark in Marks
  std::size_t MarkCursor = 0;           // the placed page's next mark

  // The placed page being copied.
  std::int32_t CopyingIndex = -1;
  bool Skip = false; // its definitions are left out
  std::int32_t SlotX = 0, SlotY = 0;
  std::int32_t ShiftedFormDepth = 0; // forms begun and not ended on it
  PageWalker CopierWalker;           // follows the copier where a form is left out
  std::pair<InputPos, std::uint8_t> KnownDirection{-1, 0}; // at a form met again
  FormEnds Ends;                                           // which forms of it end on it
  bool EndsStarted = false;
  InputPos CopyAgainUntil = -1; // a form copied again runs up to here
  bool RenameAgain = false;     // its forms are defined in the output already
  bool FormsElsewhere = false;
  bool FormsLeftOut = false;
  bool FormsKeptOnPage = false;
};
