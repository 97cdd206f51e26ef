// The kinds of special by their text, as dvips, dvipdfmx, dvisvgm and dvipng
// read them.
#include "driverstate/SpecialKinds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "dvi/Commands.hpp"
#include "input/InputAccess.hpp"

namespace {
constexpr std::string_view SetPageDevice = "setpagedevice";

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr std::string_view SkipBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  return s;
}

// The word of lower-case letters at the start of s, taken off s.
constexpr std::string_view TakeWord(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] >= 'a' && s[n] <= 'z')
    ++n;
  const std::string_view Word = s.substr(0, n);
  s.remove_prefix(n);
  return Word;
}

// Against words of a length known when compiled: the comparison is a few
// loads, where a call of the library's for each would cost more than it.
template <std::size_t N> constexpr bool Equal(const char* a, const char (&b)[N]) {
  for (std::size_t k = 0; k + 1 < N; ++k)
    if (a[k] != b[k])
      return false;
  return true;
}

template <std::size_t N> constexpr bool HasPrefix(std::string_view s, const char (&Prefix)[N]) {
  return s.size() >= N - 1 && Equal(s.data(), Prefix);
}

template <std::size_t N> constexpr bool SameWord(std::string_view Word, const char (&w)[N]) {
  return Word.size() == N - 1 && Equal(Word.data(), w);
}

template <std::size_t... N>
constexpr bool OneOf(std::string_view Word, const char (&... Words)[N]) {
  return (SameWord(Word, Words) || ...);
}

// By a named object's name after its keyword ("@name ..."): the catalogue
// is the document's; the names that dvipdfmx resolves anew on every page are
// the page's own; every other name is a definition.
constexpr SpecialKind NamedObjectKind(std::string_view Rest) {
  Rest = SkipBlanks(Rest);
  if (!HasPrefix(Rest, "@"))
    return SpecialKind::Other;
  std::size_t n = 1;
  while (n < Rest.size() && !IsBlank(Rest[n]) && Rest[n] != '<' && Rest[n] != '(' &&
         Rest[n] != '[' && Rest[n] != '/')
    ++n;
  const std::string_view Name = Rest.substr(1, n - 1);
  if (SameWord(Name, "catalog"))
    return SpecialKind::Document;
  if (OneOf(Name, "thispage", "prevpage", "nextpage", "thisannot", "xpos", "ypos", "resources"))
    return SpecialKind::Other;
  if (HasPrefix(Name, "page") && Name.size() > 4 &&
      Name.substr(4).find_first_not_of("0123456789") == std::string_view::npos)
    return SpecialKind::Other;
  return SpecialKind::Definition;
}

// "@thispage << /Rotate n >>" and nothing more: a page that turns its own
// paper (pdfpages, pdflscape), as "pdf:pagesize" sizes it.
constexpr bool IsPageRotation(std::string_view Rest) {
  Rest = SkipBlanks(Rest);
  if (!HasPrefix(Rest, "@thispage"))
    return false;
  Rest = SkipBlanks(Rest.substr(9));
  if (!HasPrefix(Rest, "<<"))
    return false;
  Rest = SkipBlanks(Rest.substr(2));
  if (!HasPrefix(Rest, "/Rotate"))
    return false;
  Rest = SkipBlanks(Rest.substr(7));
  if (HasPrefix(Rest, "-") || HasPrefix(Rest, "+"))
    Rest.remove_prefix(1);
  const std::size_t Digits = Rest.find_first_not_of("0123456789");
  if (Digits == 0 || Digits == std::string_view::npos)
    return false;
  Rest = SkipBlanks(Rest.substr(Digits));
  return HasPrefix(Rest, ">>") && SkipBlanks(Rest.substr(2)).empty();
}

// The word after "pdf:", by its first letter and then whole.
constexpr SpecialKind ClassifyPdf(std::string_view Rest) {
  Rest = SkipBlanks(Rest);
  const std::string_view Word = TakeWord(Rest);
  const auto Object = [&Rest] { return NamedObjectKind(Rest); };
  switch (Word.empty() ? '\0' : Word[0]) {
  case 'b':
    if (OneOf(Word, "bann", "bannot", "beginann"))
      return SpecialKind::LinkBegin;
    if (OneOf(Word, "bxobj", "beginxobj"))
      return SpecialKind::FormBegin;
    if (SameWord(Word, "bop"))
      return SpecialKind::PageCode;
    if (OneOf(Word, "bgcolor", "bgc", "bbc", "bbg")) // dvipdfmx's background
      return SpecialKind::Background;
    break;
  case 'e':
    if (OneOf(Word, "eann", "eannot", "endann"))
      return SpecialKind::LinkEnd;
    if (OneOf(Word, "exobj", "endxobj"))
      return SpecialKind::FormEnd;
    break;
  case 'o':
    if (OneOf(Word, "obj", "object"))
      return Object();
    if (OneOf(Word, "outline", "out"))
      return SpecialKind::Document;
    break;
  case 'p':
  case 's':
  case 'f':
  case 'i':
    if (OneOf(Word, "image", "img"))
      return Object() == SpecialKind::Definition ? SpecialKind::Image : Object();
    if (SameWord(Word, "put") && IsPageRotation(Rest))
      return SpecialKind::PdfPageSize;
    if (OneOf(Word, "put", "stream", "fstream"))
      return Object();
    if (SameWord(Word, "pagesize"))
      return SpecialKind::PdfPageSize;
    break;
  case 'a':
    if (OneOf(Word, "ann", "annot", "annotation") && HasPrefix(SkipBlanks(Rest), "@"))
      return SpecialKind::Name;
    break;
  case 'd':
    if (SameWord(Word, "dest"))
      return SpecialKind::Name;
    [[fallthrough]];
  case 'm':
  case 't':
    if (OneOf(Word, "docinfo", "docview"))
      return SpecialKind::Document;
    if (OneOf(Word, "majorversion", "minorversion", "tounicode"))
      return SpecialKind::FirstPageDefinition;
    if (OneOf(Word, "mapline", "mapfile"))
      return SpecialKind::Definition;
    break;
  default:
    break;
  }
  return SpecialKind::Other;
}

// hyperref's pdfmarks for the whole document, as dvips passes them on:
// "... /DOCINFO pdfmark", "/DOCVIEW", "/OUT", and "{Catalog} ... /PUT". Most
// of hyperref's PostScript ("SDict begin H.S end") is no pdfmark at all, told
// by the word that every mark ends with.
constexpr std::string_view PdfmarkWord = " pdfmark";
constexpr std::string_view DocumentMarks[] = {"/DOCINFO pdfmark", "/DOCVIEW pdfmark",
                                              "/OUT pdfmark"};
constexpr std::string_view CatalogMark = "/PUT pdfmark";
static_assert(std::ranges::all_of(DocumentMarks,
                                  [](std::string_view Mark) {
                                    return Mark.ends_with(PdfmarkWord);
                                  }) &&
              CatalogMark.ends_with(PdfmarkWord));
constexpr bool IsDocumentPdfmark(std::string_view Head, std::string_view Tail) {
  while (!Tail.empty() && IsBlank(Tail.back()))
    Tail.remove_suffix(1);
  if (Tail.ends_with(" end"))
    Tail.remove_suffix(4);
  while (!Tail.empty() && IsBlank(Tail.back()))
    Tail.remove_suffix(1);
  if (!Tail.ends_with(PdfmarkWord))
    return false;
  for (const std::string_view Mark : DocumentMarks)
    if (Tail.ends_with(Mark))
      return true;
  return Tail.ends_with(CatalogMark) && Head.find("{Catalog}") != std::string_view::npos;
}

// The first letters of the kinds' texts: a text that starts with no other
// is of no kind.
constexpr std::array<std::uint8_t, 256> KindLetters = StopLetters(true);

// The rows whose specials are known by the start of their text, and their
// first letters.
constexpr std::size_t PrefixRowCount = [] {
  std::size_t Count = 0;
  for (const SpecialKindRow& Row : SpecialKindTable)
    Count += Row.Match == Matched::ByPrefix ? 1 : 0;
  return Count;
}();
constexpr std::array<const SpecialKindRow*, PrefixRowCount> PrefixRows = [] {
  std::array<const SpecialKindRow*, PrefixRowCount> Rows{};
  std::size_t Count = 0;
  for (const SpecialKindRow& Row : SpecialKindTable)
    if (Row.Match == Matched::ByPrefix)
      Rows[Count++] = &Row;
  return Rows;
}();
constexpr std::array<std::uint8_t, 256> PrefixLetters = [] {
  std::array<std::uint8_t, 256> Letters{};
  for (const SpecialKindRow* Row : PrefixRows)
    Letters[static_cast<unsigned char>(Row->Prefix[0])] = 1;
  return Letters;
}();

constexpr SpecialKind ClassifyText(std::string_view Head, std::string_view Tail) {
  if (Head.empty() || KindLetters[static_cast<unsigned char>(Head[0])] == 0)
    return SpecialKind::Other;
  if (PrefixLetters[static_cast<unsigned char>(Head[0])] != 0)
    for (const SpecialKindRow* Row : PrefixRows)
      if (Row->Prefix[0] == Head[0] && Head.starts_with(Row->Prefix))
        return Row->Kind;
  switch (Head[0]) {
  case 'c':
    if (HasPrefix(Head, "color") && Head.size() > 5 && IsBlank(Head[5]))
      return SpecialKind::Colour;
    break;
  case 'b':
    if (HasPrefix(Head, "background") && (Head.size() == 10 || IsBlank(Head[10])))
      return SpecialKind::Background;
    break;
  case 'p':
    if (HasPrefix(Head, "pdf:"))
      return ClassifyPdf(Head.substr(4));
    if (HasPrefix(Head, "ps:")) {
      if (IsDocumentPdfmark(Head, Tail))
        return SpecialKind::Document;
      if (Head.find(SetPageDevice) != std::string_view::npos ||
          Tail.find(SetPageDevice) != std::string_view::npos)
        return SpecialKind::PageDevice;
    }
    break;
  case 'd':
    if (HasPrefix(Head, "dvisvgm:")) {
      std::string_view Rest = SkipBlanks(Head.substr(8));
      const std::string_view Word = TakeWord(Rest);
      if (SameWord(Word, "rawset"))
        return SpecialKind::FragmentBegin;
      if (SameWord(Word, "endrawset"))
        return SpecialKind::FragmentEnd;
    }
    break;
  default:
    break;
  }
  return SpecialKind::Other;
}

// Each row's text is of its kind, and every row of a kind has the same rule
// and the same fate where it is copied, as the row found for the kind says.
constexpr bool TableAgrees() {
  for (const SpecialKindRow& Row : SpecialKindTable) {
    const SpecialKindRow& First = RowOf(Row.Kind);
    const bool Classified =
        Row.Match == Matched::ByReader || ClassifyText(Row.Prefix, Row.Prefix) == Row.Kind;
    if (!Classified || First.Rule != Row.Rule || First.Copied != Row.Copied ||
        Row.Kind == SpecialKind::Other)
      return false;
  }
  return true;
}
static_assert(TableAgrees(), "a row of SpecialKindTable that the classifier reads otherwise");

// The kinds by their rules: the lasting specials are those of the lasting
// rule, and the copier is stopped, out of file order, at every definition and
// form and at every special that the copier leaves out or changes.
constexpr bool RulesAgree() {
  for (std::size_t k = 0; k < SpecialKindCount; ++k) {
    const auto Kind = static_cast<SpecialKind>(k);
    const SpecialKindRow& Row = RowOf(Kind);
    if (IsLasting(Kind) != CarriedBy(Kind, StateRule::Lasting))
      return false;
    for (const std::int32_t Page : {0, 1}) {
      const bool Changed = IsFormBegin(Kind) || IsFormEnd(Kind) || IsDefinition(Kind, Page) ||
                           ChangesSheetSize(Kind, Page) || Row.Copied == WhenCopied::Named ||
                           Row.Copied == WhenCopied::DocumentOwn;
      if (IsMarkedForCopier(Kind, Page) != Changed)
        return false;
    }
  }
  return true;
}
static_assert(RulesAgree(), "a kind's rules that the table of kinds says otherwise");

// What is defined once for the whole document, and the document's own
// specials, are found wherever pages are read.
constexpr bool DefinitionsReadEverywhere() {
  for (const SpecialKindRow& Row : SpecialKindTable)
    if ((Row.Rule == StateRule::Definitions || Row.Rule == StateRule::Document) &&
        !ReadByEveryReading(Row))
      return false;
  return true;
}
static_assert(DefinitionsReadEverywhere(), "a definition that some reading of pages passes over");
// Whether Text holds "setpagedevice" from From on, found by its 'v', the
// rarest of its letters in the PostScript of real documents: a search for its
// first letter would stop at nearly every word.
constexpr bool HoldsSetPageDevice(std::string_view Text, std::size_t From) {
  constexpr std::size_t V = SetPageDevice.find('v');
  for (std::size_t At = Text.find('v', From + V); At != std::string_view::npos;
       At = Text.find('v', At + 1))
    if (Text.substr(At - V).starts_with(SetPageDevice))
      return true;
  return false;
}
static_assert(HoldsSetPageDevice("ps:<< >> setpagedevice", 3) &&
              !HoldsSetPageDevice("ps:setpagedevic", 3) &&
              !HoldsSetPageDevice("setpagedevice", 3) &&
              HoldsSetPageDevice("ps:vv setpagedevicev", 3));

// The kind of a special whose text is at hand whole, before the sheet's
// paper is looked at. For PostScript one search covers the head and the tail;
// the "ps:" before it can be no part of the word.
[[gnu::always_inline]] inline SpecialKind ClassifyWhole(std::string_view Text) {
  const std::string_view Head = Text.substr(0, static_cast<std::size_t>(SpecialHeadLength));
  if (!HasPrefix(Text, "ps:"))
    return ClassifyText(Head, {});
  const std::size_t t = std::min(Text.size(), static_cast<std::size_t>(SpecialTailLength));
  if (IsDocumentPdfmark(Head, Text.substr(Text.size() - t)))
    return SpecialKind::Document;
  if (HoldsSetPageDevice(Text, 3))
    return SpecialKind::PageDevice;
  return SpecialKind::Other;
}
} // namespace

SpecialKind ClassifySpecial(std::string_view Head, std::string_view Tail) {
  return ClassifyText(Head, Tail);
}

// The text is looked at where it lies whole in the blocks that hold it, as
// nearly every special's does; else what the classification needs is copied
// first: the head, or for PostScript the text to be searched whole. The same
// blocks are read either way.
SpecialKind SpecialReader::KindAt(InputPos TextPos, std::int64_t TextLength) {
  if (std::min(TextLength, SpecialHeadLength) == 0)
    return SpecialKind::Other;
  // PostScript that sets the page device may call it anywhere in its text
  // (typearea's stands past the head): a text of up to LongestSearched bytes
  // is searched whole.
  std::int64_t Got = 0;
  const std::uint8_t* Bytes = In.BytesAt(TextPos, std::min(TextLength, LongestSearched), Got);
  if (Got != TextLength)
    return KindAcrossBlocks(TextPos, TextLength, Bytes, Got);
  const std::string_view Text(reinterpret_cast<const char*>(Bytes), static_cast<std::size_t>(Got));
  const SpecialKind Kind = ClassifyWhole(Text);
  if (PaperIsTheSheets && OfTheSheetsPaper(Kind, Text))
    return SpecialKind::SheetPaper;
  return Kind;
}

// A text that the block at TextPos holds only in part (Got bytes at Bytes).
SpecialKind SpecialReader::KindAcrossBlocks(InputPos TextPos, std::int64_t TextLength,
                                            const std::uint8_t* Bytes, std::int64_t Got) {
  const std::int64_t h = std::min(TextLength, SpecialHeadLength);
  std::string_view Text(reinterpret_cast<const char*>(Bytes), static_cast<std::size_t>(Got));
  std::array<char, LongestSearched> Copy;
  if (Got < h)
    Text = CopyText(TextPos, h, Copy.data());
  const bool PostScript = HasPrefix(Text, "ps:");
  // The tail's read may drop the block that holds the rest.
  if (PostScript && std::ssize(Text) < TextLength)
    Text = CopyText(TextPos, TextLength <= LongestSearched ? TextLength : h, Copy.data());
  std::array<char, SpecialTailLength> TailCopy;
  std::string_view Tail;
  if (PostScript && std::ssize(Text) < TextLength) {
    const std::int64_t t = std::min(TextLength, SpecialTailLength);
    Tail = CopyText(TextPos + TextLength - t, t, TailCopy.data());
  }
  const SpecialKind Kind = std::ssize(Text) == TextLength
                               ? ClassifyWhole(Text)
                               : ClassifyText(Text.substr(0, static_cast<std::size_t>(h)), Tail);
  if (PaperIsTheSheets && OfTheSheetsPaper(Kind, Text))
    return SpecialKind::SheetPaper;
  return Kind;
}

std::string_view SpecialReader::CopyText(InputPos TextPos, std::int64_t Length, char* To) {
  for (std::int64_t Done = 0; Done < Length;) {
    std::int64_t n = 0;
    const std::uint8_t* From = In.BytesAt(TextPos + Done, Length - Done, n);
    std::memcpy(To + Done, From, static_cast<std::size_t>(n));
    Done += n;
  }
  return {To, static_cast<std::size_t>(Length)};
}

std::int64_t SpecialReader::Length(InputPos Pos) {
  return DviCommands::SpecialLength(In, Pos, INT64_MAX);
}

InputPos SpecialReader::TextPos(InputPos Pos) {
  return DviCommands::SpecialTextPos(In.ReadByte(Pos), Pos);
}

SpecialAt SpecialReader::At(InputPos Pos, std::int32_t Page) {
  SpecialAt Special;
  Special.Pos = Pos;
  Special.TextPos = TextPos(Pos);
  Special.TextLength = Pos + Length(Pos) - Special.TextPos;
  Special.Kind = KindAt(Special.TextPos, Special.TextLength);
  Special.Page = Page;
  return Special;
}

bool SpecialReader::SameSpecialText(InputPos a, InputPos b) {
  if (a == b)
    return true;
  if (a == -1 || b == -1)
    return false;
  const std::int64_t n = Length(a);
  if (n > LongestCompared)
    return false;
  const InputPos TextA = TextPos(a);
  const InputPos TextB = TextPos(b);
  if (b + Length(b) - TextB != a + n - TextA)
    return false;
  return SameText(TextA, TextB, a + n - TextA);
}

// A piece at a time, since reading one run may drop the other's block from
// the cache.
bool SpecialReader::SameText(std::int64_t PosA, std::int64_t PosB, std::int64_t Length) {
  std::array<std::uint8_t, 4096> Piece;
  for (std::int64_t Done = 0; Done < Length;) {
    std::int64_t n = 0;
    const std::uint8_t* A =
        In.BytesAt(PosA + Done, std::min<std::int64_t>(Length - Done, Piece.size()), n);
    std::memcpy(Piece.data(), A, static_cast<std::size_t>(n));
    for (std::int64_t Checked = 0; Checked < n;) {
      std::int64_t m = 0;
      const std::uint8_t* B = In.BytesAt(PosB + Done + Checked, n - Checked, m);
      if (std::memcmp(Piece.data() + Checked, B, static_cast<std::size_t>(m)) != 0)
        return false;
      Checked += m;
    }
    Done += n;
  }
  return true;
}

std::string SpecialReader::ShortText(InputPos Pos) {
  const InputPos Text = TextPos(Pos);
  const std::int64_t n = std::min<std::int64_t>(Pos + Length(Pos) - Text, 255);
  std::string Result;
  for (std::int64_t i = 0; i < n; ++i)
    Result += static_cast<char>(In.ReadByte(Text + i));
  return Result;
}

namespace {
// A dimension as TeX writes it ("8.5in", "210mm", "597.50787pt"), in big
// points; a "true" before the unit changes nothing here. Negative when it is
// none.
double BigPoints(std::string_view s) {
  s = SkipBlanks(s);
  std::size_t n = 0;
  while (n < s.size() && ((s[n] >= '0' && s[n] <= '9') || s[n] == '.'))
    ++n;
  if (n == 0)
    return -1;
  const double Value = std::atof(std::string(s.substr(0, n)).c_str());
  std::string_view Unit = SkipBlanks(s.substr(n));
  if (HasPrefix(Unit, "true"))
    Unit = SkipBlanks(Unit.substr(4));
  constexpr double Pt = 72.0 / 72.27;
  const std::pair<std::string_view, double> Units[] = {{"pt", Pt},
                                                       {"bp", 1},
                                                       {"in", 72},
                                                       {"cm", 72 / 2.54},
                                                       {"mm", 7.2 / 2.54},
                                                       {"pc", 12 * Pt},
                                                       {"dd", 1238.0 / 1157 * Pt},
                                                       {"cc", 12 * 1238.0 / 1157 * Pt},
                                                       {"sp", Pt / 65536}};
  for (const auto& [Name, Factor] : Units)
    if (Unit.substr(0, 2) == Name)
      return Value * Factor;
  return -1;
}
} // namespace

std::string PageDeviceFor(std::string_view PaperSizeText) {
  if (!HasPrefix(PaperSizeText, "papersize="))
    return {};
  std::string_view Rest = PaperSizeText.substr(10);
  if (HasPrefix(Rest, "*"))
    Rest.remove_prefix(1);
  const std::size_t Comma = Rest.find(',');
  if (Comma == std::string_view::npos)
    return {};
  const double Width = BigPoints(Rest.substr(0, Comma));
  const double Height = BigPoints(Rest.substr(Comma + 1));
  if (Width <= 0 || Height <= 0 || Width > 1e6 || Height > 1e6)
    return {};
  return "ps::<< /PageSize [" + std::to_string(std::lround(Width)) + " " +
         std::to_string(std::lround(Height)) + "] >> setpagedevice 0 0 bop";
}

std::pair<InputPos, InputPos> SpecialReader::NameIn(const SpecialAt& Special) {
  const std::string Text = ShortText(Special.Pos);
  std::string_view Rest = Text;
  if (!HasPrefix(Rest, "pdf:"))
    return {-1, -1};
  Rest = SkipBlanks(Rest.substr(4));
  (void)TakeWord(Rest);
  Rest = SkipBlanks(Rest);
  if (!HasPrefix(Rest, "@"))
    return {-1, -1};
  std::size_t n = 1;
  while (n < Rest.size() && !IsBlank(Rest[n]) && Rest[n] != '<' && Rest[n] != '(' &&
         Rest[n] != '[' && Rest[n] != '/')
    ++n;
  const auto At = static_cast<InputPos>(Text.size() - Rest.size());
  return {Special.TextPos + At, Special.TextPos + At + static_cast<InputPos>(n)};
}
