// What is defined once, in input order, for every later page: named pdf
// objects and streams, PostScript headers, font maps, page 1's specials for
// the whole document, and the document's own specials (its information and
// view, bookmarks, the catalogue's entries), which the drivers read for the
// whole document wherever they stand. Forms, fragments and named images are
// definitions too; which pages hold them is known here, and what they write
// is FormsElsewhere's.
//
// Each definition reaches the output once and in input order, before the
// first placed page that comes after it in the input; a placed page whose
// definitions the output has already leaves them out. The document's own
// specials reach it once and in input order too, from pages that are not
// placed as well: where the placed pages go in file order, those of the pages
// passed over are written where the reading meets them, before the next
// placed page, and those of the pages after the last at the end of the last
// sheet; where they go out of file order, every one is left out of its page
// and all are written, in input order, at the end of the last sheet, so that
// bookmarks keep their order and depth.
//
// Out of file order, the pass before the first sheet keeps where each page's
// definitions, forms and the other specials the copier may change stand, up
// to MaxMarks of them: then no page is read again for its definitions, and
// the copier needs to hand over only those specials. Without them (too many)
// the pages are read again and the copier hands over every special that may
// be one.
#pragma once

#include <bitset>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "driverstate/StatePart.hpp"

class InputAccess;
class InputAnalysis;

class DefinedOnce final : public StatePart {
public:
  DefinedOnce(InputAccess& TheInput, const InputAnalysis& TheAnalysis, SpecialReader& TheSpecials)
      : In(TheInput), Analysis(TheAnalysis), Specials(TheSpecials) {}

  // Read with NoteDefinitions (out of file order, in the pass before the first
  // sheet): the page is noted as one that defines, and its marked specials
  // kept; with WriteDefinitions, a definition that is no form, fragment or
  // named image is written at once. The document's own specials are written
  // at once with WriteDocument, and kept with NoteDocument, their bytes
  // counted. The specials inside a form are part of it.
  void Read(const SpecialAt& Special, unsigned Flags, StateOutput* Out) override;
  // What is defined, the forms (to know what stands inside one), the
  // document's own, and every special the copier may change or leave out,
  // which it marks.
  [[nodiscard]] bool Follows(SpecialKind Kind) const override {
    return CarriedBy(Kind, StateRule::Definitions) || CarriedBy(Kind, StateRule::Document) ||
           RowOf(Kind).Copied != WhenCopied::Kept;
  }
  // Out of order the pages read for NoteDefinitions are read in file order,
  // from page 0 on.
  void Reserve(std::size_t Pages) override;
  std::int64_t CountEnd() override { return NotedBytes; }
  // The page's definitions are left out when the output has them already.
  void BeforePage(const PlacedPage& Page, StateOutput& Out) override;

  // Before a page is read: no form is open.
  void StartReading() { FormDepth = 0; }
  // After the last placed page: the forms of the pages read from now on are
  // left out (no placed page comes after them to use them), and so is every
  // definition that names one of them, or names what such a definition
  // defined, so that every name a written definition refers to is defined in
  // the output.
  void AfterLastPage() { AtEnd = true; }

  // Every placed page in output order, before the preamble.
  void NotePlacedPage(std::int32_t Index, bool OnFirstSheet) {
    if (OnFirstSheet && Index == 0)
      PageOneOnFirstSheet = true;
  }
  // Page 1's definitions go on the first sheet before its pages: page 1 is
  // not among them, and the chain of bops reached it.
  [[nodiscard]] bool PageOneWrittenFirst() const;

  // Out of file order: the page holds definitions.
  [[nodiscard]] bool Holds(std::int32_t Index) const {
    return Has[static_cast<std::size_t>(Index)];
  }
  // The definitions of the pages up to this one are in the output.
  [[nodiscard]] std::int32_t WrittenThrough() const { return Through; }
  void MarkWrittenThrough(std::int32_t Index) { Through = Index; }
  // The last of page 1's papersize= specials written as a definition, the
  // paper the output has reached; -1 for none.
  [[nodiscard]] InputPos PaperWrittenLast() const { return PaperWritten; }
  // The placed page's definitions are left out: the output has them.
  [[nodiscard]] bool Skipping() const { return Skip; }
  // A special of the placed page, handed over by the copier, that is left out
  // of it: a definition the output has already. A named image paints on its
  // page: there it is copied again, which dvipdfmx takes without a word.
  [[nodiscard]] bool LeftOut(const SpecialAt& Special) const {
    return Skip && IsDefinition(Special.Kind, Special.Page) && Special.Kind != SpecialKind::Image;
  }

  static constexpr std::size_t MaxMarks = 131072;
  [[nodiscard]] bool Marked() const { return Marking && !MarksFull; }
  // A test may keep fewer.
  void LimitMarks(std::size_t Limit) { MarkLimit = Limit; }
  // The marked specials of page Index, in page order, first and end in
  // MarkAt's numbering.
  [[nodiscard]] std::pair<std::size_t, std::size_t> MarksOf(std::int32_t Index) const;
  [[nodiscard]] InputPos MarkAt(std::size_t k) const { return Marks[k]; }
  // The first marked special of the placed page at Pos or after it, or -1.
  [[nodiscard]] InputPos NextMark(InputPos Pos);

  static constexpr std::size_t MaxNoted = 16384;
  // Out of file order: writes the noted document's own specials in input
  // order; false when there were more than MaxNoted, and every page must be
  // read again for them.
  bool WriteNoted(StateOutput& Out);

private:
  void Mark(const SpecialAt& Special);
  void Note(const SpecialAt& Special);
  // A definition, or one of the document's own specials, written as it stands.
  static void Write(const SpecialAt& Special, StateOutput& Out);
  // After the last placed page: a form's name noted as left out, and whether
  // a definition is left out with them, its own name noted then.
  void NoteFormLeftOut(const SpecialAt& Special);
  [[nodiscard]] bool NamesWhatIsLeftOut(const SpecialAt& Special);
  // The name ("@name", without the @) that the special at Pos defines or
  // changes, and the keyword before it; empty for none.
  [[nodiscard]] std::pair<std::string, std::string> NameOf(const SpecialAt& Special);

  InputAccess& In;
  const InputAnalysis& Analysis;
  SpecialReader& Specials;

  std::int32_t FormDepth = 0; // the forms open on the page being read
  std::bitset<MaxPages> Has;  // out of order: pages that hold definitions
  std::int32_t Through = -1;
  InputPos PaperWritten = -1;
  bool Marking = false;
  bool MarksFull = false;
  std::size_t MarkLimit = MaxMarks;
  std::deque<InputPos> Marks;           // in pieces: no copy of the whole as it grows
  std::vector<std::uint32_t> FirstMark; // by page: its first mark in Marks
  std::size_t MarkCursor = 0;           // the placed page's next mark
  std::int32_t CopyingIndex = -1;       // the placed page being copied
  bool Skip = false;                    // its definitions are left out

  bool AtEnd = false;
  std::set<std::string> LeftOutNames; // after the last placed page

  bool PageOneOnFirstSheet = false;
  std::vector<InputPos> Noted; // the document's own, out of order
  bool NotedFull = false;
  std::int64_t NotedBytes = 0;
};
