// What a special means to the DVI drivers beyond the point where it stands:
// the kinds of special whose state the drivers carry from page to page in file
// order, and the definitions that later pages use.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/Dvi.hpp"
#include "driverstate/ColourStack.hpp"

class InputAccess;

enum class SpecialKind : std::uint8_t {
  Other,
  Colour,     // "color ...": the colour stack
  Background, // "background <colour>": the page colour from here on
  PageCode,   // "pdf:bop ...": code at the start of every page from this one on
  // The paper: "papersize=" (page 1's for the whole document; a later page's
  // for dvipdfmx from that page on), PostScript that calls setpagedevice
  // (for dvips and Ghostscript, from its page on) and "pdf:pagesize" (its
  // own page only), as which a page's own rotation counts ("pdf:put
  // @thispage <</Rotate 90>>", from pdfpages and pdflscape).
  PaperSize,
  PageDevice,
  PdfPageSize,
  // A name the output may hold once only: a destination ("pdf:dest") or a
  // named annotation ("pdf:ann @name"); a hypertext anchor ("html:<a
  // name=...>"), closed by an "html:</a>" (AnchorEnd). A link begun with a
  // name ("pdf:bann @name") is a LinkBegin that names too.
  Name,
  Anchor,
  AnchorEnd,
  LinkBegin, // "pdf:bann <<...>>": a link that stays open until its "pdf:eann"
  LinkEnd,
  // A definition that later pages may use, wherever it stands: named pdf
  // objects and streams; PostScript headers ("!", "header="); font maps
  // ("pdf:mapline", "pdf:mapfile"), which page 1's make the whole document's.
  Definition,
  // A named image ("pdf:image @name ..."), a definition that also paints
  // where it stands.
  Image,
  // Read by the drivers for the whole document on page 1 only: the paper,
  // the dvipdfmx configuration, the PDF version and the CMap for the
  // document's strings ("pdf:tounicode").
  FirstPageDefinition,
  // Read by the drivers for the whole document wherever it stands: the
  // document's information and view, its bookmarks, the catalogue's entries
  // ("pdf:put @catalog"), and hyperref's pdfmarks of these for dvips.
  Document,
  // A form ("pdf:bxobj @name" ... "pdf:exobj") or a dvisvgm fragment
  // ("dvisvgm:rawset <id>" ... "dvisvgm:endrawset"): the specials and the DVI
  // between the two are the definition.
  FormBegin,
  FormEnd,
  FragmentBegin,
  FragmentEnd,
  // Where the output sets the sheet's paper itself: every special of the
  // input's paper ("papersize=", "landscape", the page device, "pdf:pagesize"),
  // page 1's too, which the output leaves out.
  SheetPaper,
};
// The number of kinds: SheetPaper is the last.
inline constexpr std::size_t SpecialKindCount =
    static_cast<std::size_t>(SpecialKind::SheetPaper) + 1;

// The rule by which the drivers' state of a kind of special is carried from
// page to page, and the part of the driver state that carries it.
enum class StateRule : std::uint8_t {
  ColourStack, // the colour stack with its base (CarriedColour)
  Lasting,     // replaced by the next of its kind (LastingSpecial)
  OpenLink,    // a link open across a page break (OpenLinks)
  Definitions, // defined once, in input order, for every later page (DefinedOnce; forms,
               // fragments and named images written by FormsElsewhere)
  Document,    // the document's own, wherever they stand (DefinedOnce)
  OwnPage,     // its own page's only; what carries over is how it is copied
};

// What becomes of a special of a kind where its page is copied.
enum class WhenCopied : std::uint8_t {
  Kept,             // as it stands; the output's state follows it
  DefinedOnce,      // left out where the output defines it already
  DefinedOnPageOne, // so on page 1, which it holds for the whole document; kept elsewhere
  Paper,            // left out on sheets of several pages, whose size is the user's
  Named,            // on a page placed again, left out or written without its name
  DocumentOwn,      // out of file order, left out of its page and written at the end
  Shifted,          // a form: moved by its page's offsets, left out where written before
  OutputsOwn,       // left out: the output writes its own (the sheet's paper)
};

// How a special is found to be of a row's kind: by the row's text alone, as
// the start of the special's text, or by the classifier, which reads on (the
// word after "pdf:", the colour's blank, the PostScript's operators); or by
// the reader of specials, in place of the classifier's kind (the paper's
// specials where the output sets the sheet's paper itself).
enum class Matched : std::uint8_t { ByPrefix, ByClassifier, ByReader };

// One row of the kinds of special: a text that the kind begins with (the
// classifier finds the kind for it), the kind, the rule that carries it, what
// becomes of it where it is copied, and how its specials are found.
struct SpecialKindRow {
  std::string_view Prefix;
  SpecialKind Kind;
  StateRule Rule;
  WhenCopied Copied;
  Matched Match = Matched::ByClassifier;
};

// The kinds of special that the drivers carry beyond their page, by text.
// The first letters that the reading of pages stops at are computed from it,
// and so are the kinds marked for the copier out of file order; the
// classifier finds no kind for a text whose first letter no row has. A kind
// that follows an existing rule and is known by the start of its text is one
// more row here, and nothing else.
inline constexpr SpecialKindRow SpecialKindTable[] = {
    {"color push", SpecialKind::Colour, StateRule::ColourStack, WhenCopied::Kept},
    {"background", SpecialKind::Background, StateRule::Lasting, WhenCopied::Kept},
    {"pdf:bgcolor", SpecialKind::Background, StateRule::Lasting, WhenCopied::Kept},
    {"pdf:bop", SpecialKind::PageCode, StateRule::Lasting, WhenCopied::Kept},
    {"papersize=", SpecialKind::PaperSize, StateRule::Lasting, WhenCopied::Paper,
     Matched::ByPrefix},
    {"ps: setpagedevice", SpecialKind::PageDevice, StateRule::Lasting, WhenCopied::Paper},
    {"pdf:pagesize", SpecialKind::PdfPageSize, StateRule::OwnPage, WhenCopied::Paper},
    {"pdf:dest", SpecialKind::Name, StateRule::OwnPage, WhenCopied::Named},
    {"pdf:ann @", SpecialKind::Name, StateRule::OwnPage, WhenCopied::Named},
    {"html:<a name=", SpecialKind::Anchor, StateRule::OwnPage, WhenCopied::Named,
     Matched::ByPrefix},
    {"html:</a>", SpecialKind::AnchorEnd, StateRule::OwnPage, WhenCopied::Named, Matched::ByPrefix},
    {"pdf:bann", SpecialKind::LinkBegin, StateRule::OpenLink, WhenCopied::Named},
    {"pdf:eann", SpecialKind::LinkEnd, StateRule::OpenLink, WhenCopied::Kept},
    {"!", SpecialKind::Definition, StateRule::Definitions, WhenCopied::DefinedOnce,
     Matched::ByPrefix},
    {"header=", SpecialKind::Definition, StateRule::Definitions, WhenCopied::DefinedOnce,
     Matched::ByPrefix},
    {"pdf:obj @", SpecialKind::Definition, StateRule::Definitions, WhenCopied::DefinedOnce},
    {"pdf:mapline", SpecialKind::Definition, StateRule::Definitions, WhenCopied::DefinedOnce},
    {"pdf:image @", SpecialKind::Image, StateRule::Definitions, WhenCopied::DefinedOnce},
    {"landscape", SpecialKind::FirstPageDefinition, StateRule::Definitions,
     WhenCopied::DefinedOnPageOne, Matched::ByPrefix},
    {"dvipdfmx:config", SpecialKind::FirstPageDefinition, StateRule::Definitions,
     WhenCopied::DefinedOnPageOne, Matched::ByPrefix},
    {"pdf:tounicode", SpecialKind::FirstPageDefinition, StateRule::Definitions,
     WhenCopied::DefinedOnPageOne},
    {"pdf:docinfo", SpecialKind::Document, StateRule::Document, WhenCopied::DocumentOwn},
    {"pdf:bxobj", SpecialKind::FormBegin, StateRule::Definitions, WhenCopied::Shifted},
    {"pdf:exobj", SpecialKind::FormEnd, StateRule::Definitions, WhenCopied::Shifted},
    {"dvisvgm:rawset", SpecialKind::FragmentBegin, StateRule::Definitions, WhenCopied::Shifted},
    {"dvisvgm:endrawset", SpecialKind::FragmentEnd, StateRule::Definitions, WhenCopied::Shifted},
    {"papersize=", SpecialKind::SheetPaper, StateRule::OwnPage, WhenCopied::OutputsOwn,
     Matched::ByReader},
    {"landscape", SpecialKind::SheetPaper, StateRule::OwnPage, WhenCopied::OutputsOwn,
     Matched::ByReader},
};

// The place in the table of each kind's row, the first that names it; none
// for SpecialKind::Other. Places, not pointers: a pointer into the table
// compared with none is no constant expression where the compiler checks for
// undefined behaviour (GCC with -fsanitize=undefined).
inline constexpr std::uint8_t NoRowIndex = 255;
static_assert(std::size(SpecialKindTable) < NoRowIndex);
inline constexpr std::array<std::uint8_t, SpecialKindCount> RowIndexByKind = [] {
  std::array<std::uint8_t, SpecialKindCount> Index{};
  Index.fill(NoRowIndex);
  for (std::size_t k = 0; k < std::size(SpecialKindTable); ++k)
    if (Index[static_cast<std::size_t>(SpecialKindTable[k].Kind)] == NoRowIndex)
      Index[static_cast<std::size_t>(SpecialKindTable[k].Kind)] = static_cast<std::uint8_t>(k);
  return Index;
}();
// The row of a kind with none: carried by no rule of its own, kept as it
// stands where it is copied.
inline constexpr SpecialKindRow NoRow{"", SpecialKind::Other, StateRule::OwnPage, WhenCopied::Kept};

[[nodiscard]] constexpr bool HasRow(SpecialKind Kind) {
  return RowIndexByKind[static_cast<std::size_t>(Kind)] != NoRowIndex;
}
// The row of a kind, or NoRow.
[[nodiscard]] constexpr const SpecialKindRow& RowOf(SpecialKind Kind) {
  return HasRow(Kind) ? SpecialKindTable[RowIndexByKind[static_cast<std::size_t>(Kind)]] : NoRow;
}

// Whether the specials of Kind are carried by Rule.
[[nodiscard]] constexpr bool CarriedBy(SpecialKind Kind, StateRule Rule) {
  return HasRow(Kind) && RowOf(Kind).Rule == Rule;
}

// Whether every reading of pages stops at the specials of a row: those that
// the copier leaves out or changes, which is what the definitions and the
// document's own specials are read for. The colour, the lasting specials and
// the open link are read only where the state at the pages' starts is.
[[nodiscard]] constexpr bool ReadByEveryReading(const SpecialKindRow& Row) {
  return Row.Copied != WhenCopied::Kept;
}

// Which first text bytes the readings of pages stop at: every row's
// (AllReads), or those of the rows that every reading stops at.
[[nodiscard]] constexpr std::array<std::uint8_t, 256> StopLetters(bool AllReads) {
  std::array<std::uint8_t, 256> Letters{};
  for (const SpecialKindRow& Row : SpecialKindTable)
    if (AllReads || ReadByEveryReading(Row))
      Letters[static_cast<unsigned char>(Row.Prefix[0])] = 1;
  return Letters;
}

// Where the output sets the sheet's paper itself: whether a special of Kind
// whose text begins with Text is of the sheet's paper, that is of a kind left
// out of sheets of several pages or with the text of a row of the sheet's
// paper ("landscape").
[[nodiscard]] constexpr bool OfTheSheetsPaper(SpecialKind Kind, std::string_view Text) {
  if (RowOf(Kind).Copied == WhenCopied::Paper)
    return true;
  for (const SpecialKindRow& Paper : SpecialKindTable)
    if (Paper.Kind == SpecialKind::SheetPaper && Text.starts_with(Paper.Prefix))
      return true;
  return false;
}

// The first letters of the specials of the sheet's paper.
[[nodiscard]] constexpr std::array<std::uint8_t, 256> SheetPaperLetters() {
  std::array<std::uint8_t, 256> Letters{};
  for (const SpecialKindRow& Row : SpecialKindTable)
    if (Row.Copied == WhenCopied::Paper || Row.Kind == SpecialKind::SheetPaper)
      Letters[static_cast<unsigned char>(Row.Prefix[0])] = 1;
  return Letters;
}

// Whether a special of this kind on page Index may be changed or left out
// where its page is copied out of file order: the copier is then stopped at
// it by its place, which the reading of the pages before the first sheet
// marks.
[[nodiscard]] constexpr bool IsMarkedForCopier(SpecialKind Kind, std::int32_t Index) {
  const SpecialKindRow& Row = RowOf(Kind);
  return Row.Copied != WhenCopied::Kept &&
         (Row.Copied != WhenCopied::DefinedOnPageOne || Index == 0);
}

// How much of a special's text the classification needs: its first
// SpecialHeadLength bytes and, for PostScript specials, its last
// SpecialTailLength bytes.
inline constexpr std::int64_t SpecialHeadLength = 64;
inline constexpr std::int64_t SpecialTailLength = 32;

// Head: the special's text, or its first SpecialHeadLength bytes; Tail: its last
// SpecialTailLength bytes (or the whole text when shorter).
[[nodiscard]] SpecialKind ClassifySpecial(std::string_view Head, std::string_view Tail);

// Whether a special of this kind begins, or ends, a form or a fragment.
[[nodiscard]] constexpr bool IsFormBegin(SpecialKind Kind) {
  return Kind == SpecialKind::FormBegin || Kind == SpecialKind::FragmentBegin;
}
[[nodiscard]] constexpr bool IsFormEnd(SpecialKind Kind) {
  return Kind == SpecialKind::FormEnd || Kind == SpecialKind::FragmentEnd;
}

// Whether a special of this kind sets what the drivers keep for a whole page
// until the next of its kind: the background, the page code, the paper.
[[nodiscard]] constexpr bool IsLasting(SpecialKind Kind) {
  return Kind == SpecialKind::Background || Kind == SpecialKind::PageCode ||
         Kind == SpecialKind::PaperSize || Kind == SpecialKind::PageDevice;
}

// Whether a special of this kind on page Index is a definition that every later
// page may rely on.
[[nodiscard]] constexpr bool IsDefinition(SpecialKind Kind, std::int32_t Index) {
  return Kind == SpecialKind::Definition || Kind == SpecialKind::Image ||
         ((Kind == SpecialKind::FirstPageDefinition || Kind == SpecialKind::PaperSize) &&
          Index == 0);
}

// Whether a special of this kind on page Index changes the size of the sheet
// it is printed on from its page on: every special of the paper but page 1's
// "papersize=", which is the document's.
[[nodiscard]] constexpr bool ChangesSheetSize(SpecialKind Kind, std::int32_t Index) {
  return (Kind == SpecialKind::PaperSize && Index > 0) || Kind == SpecialKind::PageDevice ||
         Kind == SpecialKind::PdfPageSize || Kind == SpecialKind::SheetPaper;
}

// The PostScript special that sets the page device to the paper of a
// "papersize=<width>,<height>" special's text, in whole big points, and
// starts dvips's page again (its eop would otherwise restore the old device),
// as typearea does; empty when the text gives no paper.
[[nodiscard]] std::string PageDeviceFor(std::string_view PaperSizeText);

// A special of the input: the command at Pos, its text of TextLength bytes at
// TextPos, on page Page (an index of the page table).
struct SpecialAt {
  InputPos Pos = 0;
  InputPos TextPos = 0;
  std::int64_t TextLength = 0;
  SpecialKind Kind = SpecialKind::Other;
  std::int32_t Page = 0;
};

// The specials of the input as the driver state reads them: their kind, their
// length and whether two of them hold the same text. Reads go through the
// block cache and never stop the run: every special asked about lies whole in
// the input.
class SpecialReader : public ColourTexts {
public:
  explicit SpecialReader(InputAccess& TheInput) : In(TheInput) {}

  // The special at Pos on page Page, whose whole text was found in the input
  // before.
  [[nodiscard]] SpecialAt At(InputPos Pos, std::int32_t Page);
  // The kind of the special whose text of TextLength bytes is at TextPos.
  [[nodiscard]] SpecialKind KindAt(InputPos TextPos, std::int64_t TextLength);
  // The whole length (opcode, length and text) of the special at Pos, and
  // where its text begins.
  [[nodiscard]] std::int64_t Length(InputPos Pos);
  [[nodiscard]] InputPos TextPos(InputPos Pos);
  // Whether the specials at a and b (-1: none) have the same text. Texts
  // longer than LongestCompared count as the same only at the same place,
  // which keeps the time bounded.
  [[nodiscard]] bool SameSpecialText(InputPos a, InputPos b);
  // The text of the special at Pos, or its first 255 bytes.
  [[nodiscard]] std::string ShortText(InputPos Pos);
  // Where the name ("@name") after the keyword of a pdf special stands in
  // its text, and where it ends; {-1, -1} for none.
  [[nodiscard]] std::pair<InputPos, InputPos> NameIn(const SpecialAt& Special);
  static constexpr std::int64_t LongestCompared = 1024;
  // PostScript specials up to this long are searched whole for setpagedevice.
  static constexpr std::int64_t LongestSearched = 4096;
  // Whether two runs of input bytes hold the same text.
  bool SameText(std::int64_t PosA, std::int64_t PosB, std::int64_t Length) override;
  // From now on every special of the paper is of the kind SheetPaper.
  void ClassPaperAsTheSheets() { PaperIsTheSheets = true; }

private:
  // The kind of a special whose text the block at TextPos holds only in
  // part, Got bytes at Bytes.
  [[gnu::noinline]] SpecialKind KindAcrossBlocks(InputPos TextPos, std::int64_t TextLength,
                                                 const std::uint8_t* Bytes, std::int64_t Got);
  // The Length bytes of text at TextPos, copied to To.
  std::string_view CopyText(InputPos TextPos, std::int64_t Length, char* To);

  InputAccess& In;
  bool PaperIsTheSheets = false;
};
