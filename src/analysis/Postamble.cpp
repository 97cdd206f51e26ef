// Finding the trailer, checking the postamble and indexing its font definitions.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "analysis/InputAnalysis.hpp"
#include "common/Console.hpp"
#include "dvi/Commands.hpp"
#include "input/InputAccess.hpp"

void InputAnalysis::ReadPostamble() {
  const std::int64_t Size = In.InputSize();
  if (Size < 10)
    Con.Fatal("! DVI file too short", NotDvi());

  // The trailer: post_post q[4] i[1] and at least two 223s. The match nearest
  // the end wins; the byte at offset 0 is never examined. i is 2, or 3 in a
  // pTeX file with direction changes, or 6 or 7 in XDV. Bytes that only look
  // like such a trailer (in a file of another kind, or, for 3, without a
  // post_post before its pointer) are passed over, so that TeX's files find the
  // trailer they always found.
  std::int32_t PreambleId = -1; // read only when a candidate needs it
  const auto Preamble = [&] {
    if (PreambleId < 0)
      PreambleId = In.ReadByte(1);
    return PreambleId;
  };
  const auto IsTrailer = [&](std::int64_t At) {
    const std::uint8_t i = In.ReadByte(At);
    if (i != Dvi::id_byte && i != Dvi::id_byte_directions && i != Dvi::id_byte_xdv_old &&
        i != Dvi::id_byte_xdv)
      return false;
    if (In.ReadByte(At + 1) != Dvi::trailer_byte || In.ReadByte(At + 2) != Dvi::trailer_byte)
      return false;
    if (i == Dvi::id_byte)
      return true;
    if (i == Dvi::id_byte_directions)
      return At >= 10 && Preamble() == Dvi::id_byte && In.ReadByte(At - 5) == Dvi::post_post;
    return Preamble() == Dvi::id_byte_xdv_old || Preamble() == Dvi::id_byte_xdv;
  };
  std::int64_t q = Size - 3;
  while (q > 0 && !IsTrailer(q))
    --q;
  if (q < 10)
    Con.Fatal("! rather short DVI file, ain't it?", NotDvi());
  TrailerId = In.ReadByte(q);
  Dialect = TrailerId == Dvi::id_byte              ? DviDialect::Standard
            : TrailerId == Dvi::id_byte_directions ? DviDialect::Directions
                                                   : DviDialect::Xdv;
  PostamblePos = In.ReadPointer(q - 4);
  const InputPos Post = PostamblePos; // wide: a pointer near 2^31 plus a field offset

  // post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2]
  const std::string At = " (the postamble at byte " + std::to_string(Post) + ")";
  if (In.ReadQuad(Post + 5) != Dvi::tex_num || In.ReadQuad(Post + 9) != Dvi::tex_den)
    Con.Fatal("! non-TeX supported num/den values",
              In.Called() + " gives its units as " + std::to_string(In.ReadQuad(Post + 5)) + "/" +
                  std::to_string(In.ReadQuad(Post + 9)) + At + "; TeX's are " +
                  std::to_string(Dvi::tex_num) + "/" + std::to_string(Dvi::tex_den));
  Magnification = In.ReadQuad(Post + 13);
  if (Magnification < 1 || Magnification > 1000000)
    Con.Fatal("! impossible magnification value", In.Called() + " gives the magnification " +
                                                      std::to_string(Magnification) + At +
                                                      "; it must be 1 to 1000000");
  TotalPages = In.ReadPair(Post + 27); // t is unsigned 16-bit: 65535, never -1
  if (TotalPages == 0)
    Con.Fatal("! impossible page count value", In.Called() + " counts 0 pages" + At);
  if (TotalPages > static_cast<std::int32_t>(MaxPages))
    Con.Fatal("! too many pages in DVI file", In.Called() + " has " + std::to_string(TotalPages) +
                                                  " pages" + At + "; at most " +
                                                  std::to_string(MaxPages) + " can be read");

  IndexFonts(Post + 29);
  CheckPreamble();
  BuildPageDirectory();
}

// The definitions and nops of the postamble, up to post_post. A font defined
// twice keeps its later definition.
void InputAnalysis::IndexFonts(InputPos First) {
  std::array<std::int32_t, 256> Small{}; // fonts 0..255: definition offset, 0 = none
  std::size_t SmallCount = 0;
  // The other numbers in the order of their definitions, sorted and cut to
  // one entry per number (the later one) whenever they fill twice the limit,
  // so that memory stays within a megabyte whatever the postamble repeats.
  std::vector<FontEntry> Large;
  const auto Compact = [&] {
    // Definitions lie at rising offsets: the later one of a number sorts last.
    std::sort(Large.begin(), Large.end(), [](const FontEntry& A, const FontEntry& B) {
      return A.Number < B.Number || (A.Number == B.Number && A.DefPos < B.DefPos);
    });
    std::size_t Kept = 0;
    for (std::size_t j = 0; j < Large.size(); ++j) {
      if (j + 1 < Large.size() && Large[j + 1].Number == Large[j].Number)
        continue; // a later definition of the same number follows
      Large[Kept++] = Large[j];
    }
    Large.resize(Kept);
    if (SmallCount + Large.size() > MaxFonts)
      Con.Fatal("! too many fonts in DVI file");
  };
  for (InputPos r = First;;) {
    const std::uint8_t op = In.ReadByte(r);
    if (op == Dvi::post_post)
      break;
    std::int64_t k = 0;
    InputPos Next = r + 1;
    if (op == Dvi::nop) {
      r = Next;
      continue;
    }
    if (DviCommands::IsFontDef(op)) {
      k = DviCommands::FontDefNumber(In, r);
      Next = r + DviCommands::FontDefLength(In, r, INT64_MAX);
    } else if (op == Dvi::native_font_def && Dialect == DviDialect::Xdv) {
      k = DviCommands::FontDefNumber(In, r);
      Next = r + DviCommands::DialectLength(In, Dialect, op, r, INT64_MAX);
    } else {
      Con.Fatal("! only nop's and font def's allowed in postamble");
    }
    const auto Pos = static_cast<std::int32_t>(r);
    if (k >= 0 && k < 256) {
      SmallCount += Small[static_cast<std::size_t>(k)] == 0;
      Small[static_cast<std::size_t>(k)] = Pos;
    } else {
      Large.push_back({static_cast<std::int32_t>(k), Pos});
      if (Large.size() == 2 * MaxFonts)
        Compact();
    }
    r = Next;
  }
  Compact();
  Fonts.clear();
  Fonts.reserve(SmallCount + Large.size());
  const auto Positive = std::find_if(Large.begin(), Large.end(),
                                     [](const FontEntry& Font) { return Font.Number >= 0; });
  Fonts.insert(Fonts.end(), Large.begin(), Positive);
  SmallFontIndex.fill(-1);
  for (std::size_t k = 0; k < Small.size(); ++k)
    if (Small[k] != 0) {
      SmallFontIndex[k] = static_cast<std::int32_t>(Fonts.size());
      Fonts.push_back({static_cast<std::int32_t>(k), Small[k]});
    }
  Fonts.insert(Fonts.end(), Positive, Large.end());
}

std::int32_t InputAnalysis::FindFont(std::int64_t k) const {
  if (k >= 0 && k < 256)
    return SmallFontIndex[static_cast<std::size_t>(k)];
  const auto Font = std::lower_bound(
      Fonts.begin(), Fonts.end(), k,
      [](const FontEntry& Entry, std::int64_t Number) { return Entry.Number < Number; });
  if (Font == Fonts.end() || Font->Number != k)
    return -1;
  return static_cast<std::int32_t>(Font - Fonts.begin());
}

std::int32_t InputAnalysis::FontDefPos(std::int64_t k) const {
  const std::int32_t Index = FindFont(k);
  return Index < 0 ? 0 : Fonts[static_cast<std::size_t>(Index)].DefPos;
}

// pre i[1] num[4] den[4] mag[4] k[1] x[k]: the output's preamble is copied from
// these bytes, so they must say what the postamble says. Read in file order
// through the readers, so a file too short to hold them gets their message.
void InputAnalysis::CheckPreamble() {
  // The preamble's identification byte: 2, also in a file with direction
  // changes; in XDV the byte after post_post.
  const std::uint8_t Id = Dialect == DviDialect::Xdv ? TrailerId : Dvi::id_byte;
  if (In.ReadByte(0) == Dvi::pre && Dialect == DviDialect::Xdv && In.ReadByte(1) != Id)
    Con.Fatal("! DVI file malformed; identification bytes differ",
              In.Called() + " is damaged: its preamble's identification byte (byte 1) is " +
                  std::to_string(In.ReadByte(1)) + ", its trailer's " + std::to_string(Id));
  const bool Sound = In.ReadByte(0) == Dvi::pre && In.ReadByte(1) == Id &&
                     In.ReadQuad(2) == Dvi::tex_num && In.ReadQuad(6) == Dvi::tex_den &&
                     In.ReadQuad(10) == Magnification;
  if (!Sound)
    Con.Fatal("! DVI file malformed; bad preamble",
              In.ReadByte(0) != Dvi::pre
                  ? NotDvi()
                  : In.Called() + " is damaged: its preamble (byte 0) does not give the "
                                  "identification, units and magnification of its postamble");
}

std::string InputAnalysis::NotDvi() const {
  const std::int64_t Size = In.InputSize();
  if (Size == 0)
    return In.Called() + " is empty: TeX may have stopped before it wrote a page";
  std::string Start;
  for (std::int64_t k = 0; k < Size && k < 16; ++k)
    Start += static_cast<char>(In.ReadByte(k));
  std::string Looks;
  if (Start.starts_with("%PDF-"))
    Looks = "a PDF file: give the DVI file that latex (not pdflatex) writes";
  else if (Start.starts_with("%!") || Start.starts_with("\x04%!"))
    Looks = "a PostScript file: give the DVI file that dvips was given";
  else if (Start.starts_with("\\") || Start.starts_with("%"))
    Looks = "a TeX source: run latex or tex on it and give the .dvi file it writes";
  if (!Looks.empty())
    return In.Called() + " is no DVI file: it looks like " + Looks;
  return In.Called() + " is no DVI file, or is cut short: it " +
         (Start[0] == static_cast<char>(Dvi::pre) ? "begins as one but has no trailer at its end"
                                                  : "does not begin with a DVI preamble");
}

std::int32_t InputAnalysis::ToDviUnits(std::int32_t x) const {
  // a * 1000 / m rounded, halves away from zero; computed wide, so only a result
  // outside 32 bits (a small magnification and a huge length) is refused.
  const std::int64_t m = Magnification;
  const std::int64_t a = std::llabs(std::int64_t{x});
  const std::int64_t r = ((a % m) * 2000 + m) / (2 * m);
  std::int64_t Result = (a / m) * 1000 + r;
  if (x < 0)
    Result = -Result;
  if (Result < INT32_MIN || Result > INT32_MAX)
    Con.Fatal("! arithmetic overflow in parameter");
  return static_cast<std::int32_t>(Result);
}
