// The kinds of special by their text, as dvips, dvipdfmx, dvisvgm and dvipng
// read them.
#include "driverstate/SpecialKinds.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "input/InputAccess.hpp"

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view SkipBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  return s;
}

// The word of lower-case letters at the start of s, taken off s.
std::string_view TakeWord(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] >= 'a' && s[n] <= 'z')
    ++n;
  const std::string_view Word = s.substr(0, n);
  s.remove_prefix(n);
  return Word;
}

bool OneOf(std::string_view Word, std::initializer_list<std::string_view> Words) {
  for (const std::string_view w : Words)
    if (Word == w)
      return true;
  return false;
}

// A named object's name after its keyword ("@name ..."): true when the name
// is not one of those that dvipdfmx resolves anew on every page.
bool NamesLastingObject(std::string_view Rest) {
  Rest = SkipBlanks(Rest);
  if (!Rest.starts_with('@'))
    return false;
  std::size_t n = 1;
  while (n < Rest.size() && !IsBlank(Rest[n]) && Rest[n] != '<' && Rest[n] != '(' &&
         Rest[n] != '[' && Rest[n] != '/')
    ++n;
  const std::string_view Name = Rest.substr(1, n - 1);
  if (OneOf(Name, {"thispage", "prevpage", "nextpage", "thisannot", "xpos", "ypos", "resources"}))
    return false;
  if (Name.starts_with("page") && Name.size() > 4 &&
      Name.substr(4).find_first_not_of("0123456789") == std::string_view::npos)
    return false;
  return true;
}

SpecialKind ClassifyPdf(std::string_view Rest) {
  Rest = SkipBlanks(Rest);
  const std::string_view Word = TakeWord(Rest);
  if (OneOf(Word, {"bann", "bannot", "beginann"}))
    return SpecialKind::LinkBegin;
  if (OneOf(Word, {"eann", "eannot", "endann"}))
    return SpecialKind::LinkEnd;
  if (OneOf(Word, {"bxobj", "beginxobj"}))
    return SpecialKind::FormBegin;
  if (OneOf(Word, {"exobj", "endxobj"}))
    return SpecialKind::FormEnd;
  if (OneOf(Word, {"obj", "object", "put", "stream", "fstream", "image", "img"}))
    return NamesLastingObject(Rest) ? SpecialKind::Definition : SpecialKind::Other;
  if (Word == "bop")
    return SpecialKind::Definition;
  if (OneOf(Word, {"outline", "out", "docinfo", "docview", "majorversion", "minorversion"}))
    return SpecialKind::FirstPageDefinition;
  return SpecialKind::Other;
}

// hyperref's pdfmarks for the whole document, as dvips passes them on:
// "... /DOCINFO pdfmark", "/DOCVIEW", "/OUT", and "{Catalog} ... /PUT".
bool IsDocumentPdfmark(std::string_view Head, std::string_view Tail) {
  while (!Tail.empty() && IsBlank(Tail.back()))
    Tail.remove_suffix(1);
  if (Tail.ends_with(" end"))
    Tail.remove_suffix(4);
  while (!Tail.empty() && IsBlank(Tail.back()))
    Tail.remove_suffix(1);
  for (const std::string_view Mark : {"/DOCINFO pdfmark", "/DOCVIEW pdfmark", "/OUT pdfmark"})
    if (Tail.ends_with(Mark))
      return true;
  return Tail.ends_with("/PUT pdfmark") && Head.find("{Catalog}") != std::string_view::npos;
}
} // namespace

SpecialKind ClassifySpecial(std::string_view Head, std::string_view Tail) {
  if (Head.starts_with("color") && Head.size() > 5 && IsBlank(Head[5]))
    return SpecialKind::Colour;
  if (Head.starts_with("background") && (Head.size() == 10 || IsBlank(Head[10])))
    return SpecialKind::Background;
  if (Head.starts_with("pdf:"))
    return ClassifyPdf(Head.substr(4));
  if (Head.starts_with("!") || Head.starts_with("header="))
    return SpecialKind::Definition;
  if (Head.starts_with("papersize=") || Head.starts_with("landscape") ||
      Head.starts_with("dvipdfmx:config"))
    return SpecialKind::FirstPageDefinition;
  if (Head.starts_with("ps:"))
    return IsDocumentPdfmark(Head, Tail) ? SpecialKind::FirstPageDefinition : SpecialKind::Other;
  if (Head.starts_with("dvisvgm:")) {
    std::string_view Rest = SkipBlanks(Head.substr(8));
    const std::string_view Word = TakeWord(Rest);
    if (Word == "rawset")
      return SpecialKind::FragmentBegin;
    if (Word == "endrawset")
      return SpecialKind::FragmentEnd;
  }
  return SpecialKind::Other;
}

// The text is taken from the block that holds it where it lies whole in one,
// else a byte at a time: the same blocks are read either way.
SpecialKind SpecialReader::KindAt(InputPos TextPos, std::int64_t TextLength) {
  char Head[SpecialHeadLength];
  char Tail[SpecialTailLength];
  const std::int64_t h = std::min(TextLength, SpecialHeadLength);
  const auto Take = [this](InputPos From, std::int64_t n, char* Into) {
    std::int64_t Got = 0;
    const std::uint8_t* Bytes = In.BytesAt(From, n, Got);
    if (Got == n) {
      std::memcpy(Into, Bytes, static_cast<std::size_t>(n));
      return;
    }
    for (std::int64_t i = 0; i < n; ++i)
      Into[i] = static_cast<char>(In.ReadByte(From + i));
  };
  if (h == 0)
    return SpecialKind::Other;
  Take(TextPos, h, Head);
  std::int64_t t = 0;
  if (h >= 3 && std::memcmp(Head, "ps:", 3) == 0) { // only PostScript specials need the tail
    t = std::min(TextLength, SpecialTailLength);
    Take(TextPos + TextLength - t, t, Tail);
  }
  return ClassifySpecial(std::string_view(Head, static_cast<std::size_t>(h)),
                         std::string_view(Tail, static_cast<std::size_t>(t)));
}

std::int64_t SpecialReader::Length(InputPos Pos) {
  const std::int64_t m = In.ReadByte(Pos) - Dvi::xxx1 + 1;
  std::int64_t k = 0;
  for (std::int64_t i = 1; i <= m; ++i)
    k = k << 8 | In.ReadByte(Pos + i);
  return 1 + m + k;
}

bool SpecialReader::SameSpecialText(InputPos a, InputPos b) {
  if (a == b)
    return true;
  if (a == -1 || b == -1)
    return false;
  const std::int64_t n = Length(a);
  if (n > LongestCompared)
    return false;
  const std::int64_t ma = In.ReadByte(a) - Dvi::xxx1 + 1;
  const std::int64_t mb = In.ReadByte(b) - Dvi::xxx1 + 1;
  if (Length(b) - mb != n - ma)
    return false;
  return SameText(a + 1 + ma, b + 1 + mb, n - 1 - ma);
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
