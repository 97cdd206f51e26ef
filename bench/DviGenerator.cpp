// The DVI generator: pages of text lines in a dozen Computer Modern fonts, with
// the movements, rules, boxes and specials that TeX and its macro packages
// write, and each font defined inside the page of its first use as well as in
// the postamble.
#include "DviGenerator.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <utility>

#include "common/Dvi.hpp"

namespace {
// Fonts as TeX defines them: check sums and design sizes from the TFM files,
// sizes in DVI units (sp). Every one has characters 0 to 127. Numbers below 64
// are selected with fnt_num_k, the others with fnt1 k.
struct GeneratedFont {
  std::uint8_t Number;
  std::string_view Name;
  std::uint32_t CheckSum;
  std::int32_t Scale;
  std::int32_t DesignSize;
  std::uint32_t Weight; // how often a font switch picks it
};

constexpr std::array<GeneratedFont, 12> Fonts{{
    {0, "cmr10", 0x4BF16079, 655360, 655360, 0}, // the text font: every line returns to it
    {1, "cmti10", 0xFD00273A, 655360, 655360, 30},
    {2, "cmbx10", 0x1AF22256, 655360, 655360, 20},
    {3, "cmsl10", 0x70AE304A, 655360, 655360, 8},
    {7, "cmmi10", 0x0BA0623E, 655360, 655360, 20},
    {13, "cmsy10", 0x21222C9A, 655360, 655360, 12},
    {40, "cmtt10", 0xDFEA3C78, 655360, 655360, 10},
    {63, "cmr7", 0xD993A052, 458752, 458752, 10},
    {64, "cmex10", 0xFAB17512, 655360, 655360, 6},
    {65, "cmr12", 0x58AB510B, 786432, 786432, 4},
    {100, "cmbx12", 0xC2D64EA0, 786432, 786432, 3},
    {200, "cmr10", 0x4BF16079, 786432, 655360, 1}, // cmr10 at 12pt: same name, other size
}};
constexpr std::size_t TextFont = 0;

// splitmix64: a fixed sequence for a seed on every platform and library, so
// that one seed always gives the same file.
class Random {
public:
  explicit Random(std::uint64_t Seed) : State(Seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (State += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A number from 0 to n - 1.
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }
  std::int32_t Between(std::int32_t Low, std::int32_t High) {
    return Low + static_cast<std::int32_t>(Below(static_cast<std::uint32_t>(High - Low + 1)));
  }
  // A movement that needs exactly 1, 2, 3 or 4 parameter bytes, either sign.
  std::int32_t AnySize() {
    static constexpr std::array<std::int32_t, 5> Limit{0, 0x80, 0x8000, 0x800000, 0x1400000};
    const std::uint32_t n = 1 + Below(4);
    const std::int32_t a = Between(Limit[n - 1], Limit[n] - 1);
    return OneIn(2) ? a : -a;
  }
  // True with probability 1 in n.
  bool OneIn(std::uint32_t n) { return Below(n) == 0; }

private:
  std::uint64_t State;
};

// The bytes of a movement of the smallest form that holds a, as TeX chooses.
int ParameterBytes(std::int32_t a) {
  if (a >= -0x80 && a < 0x80)
    return 1;
  if (a >= -0x8000 && a < 0x8000)
    return 2;
  if (a >= -0x800000 && a < 0x800000)
    return 3;
  return 4;
}

class Generator {
public:
  explicit Generator(const GeneratorSettings& TheSettings)
      : Settings(TheSettings), Rng(TheSettings.Seed ^ 0x51A7E5EEDULL) {}

  std::vector<std::uint8_t> Run();

private:
  void PutByte(std::uint8_t b) { Out.push_back(b); }
  // Big-endian, two's complement, in n bytes.
  void PutSigned(std::int64_t Value, int n) {
    for (int Shift = 8 * (n - 1); Shift >= 0; Shift -= 8)
      PutByte(static_cast<std::uint8_t>((Value >> Shift) & 0xFF));
  }
  // op a[n] where op is the 1-byte form of its run (right1, w1, ..., set1).
  void PutMovement(std::uint8_t First, std::int32_t a) {
    const int n = ParameterBytes(a);
    PutByte(static_cast<std::uint8_t>(First + n - 1));
    PutSigned(a, n);
  }
  void Push() {
    PutByte(Dvi::push);
    ++Depth;
    MaxDepth = std::max(MaxDepth, Depth);
  }
  void Pop() {
    PutByte(Dvi::pop);
    --Depth;
  }

  void WritePreamble();
  void WritePage(std::int32_t Count0);
  void WritePostamble(std::int64_t PostPos);
  void WriteFontDef(const GeneratedFont& Font);
  void SelectFont(std::size_t Font);
  std::size_t PickFont();
  void WriteWord(std::int32_t Length);
  void WriteText(std::string_view Text);
  void WriteSpecial(std::string_view Text, int LengthBytes);
  void WriteShortSpecial();
  void PushColour();
  void WriteLongSpecial(int LengthBytes, std::int32_t Length);
  void WriteLine(bool FirstOfParagraph);
  void WriteInlineBox();
  void WriteNestedBoxes();
  void WriteRule();
  void WriteInterwordSpace();
  void WritePageNumber(std::int32_t Count0);

  const GeneratorSettings& Settings;
  Random Rng;
  std::vector<std::uint8_t> Out;
  std::array<bool, Fonts.size()> Defined{};
  std::size_t CurrentFont = Fonts.size(); // none selected since the bop
  bool ColourOpen = false;                // a colour pushed on the last page waits for its pop
  std::int32_t Depth = 0;
  std::int32_t MaxDepth = 0;
  std::int64_t LastBop = -1;
  std::int32_t InterwordSpace = 218453; // w: 3.33pt, cmr10's space
  std::int32_t SentenceSpace = 291271;  // x: the stretched space after a full stop
};

std::vector<std::uint8_t> Generator::Run() {
  const std::int32_t Pages = std::max(Settings.Pages, 1);
  Out.reserve(static_cast<std::size_t>(Pages) * static_cast<std::size_t>(Settings.PageBytes + 600));
  WritePreamble();
  // Front matter numbered i, ii, ... (TeX's count0 -1, -2, ...), then 1, 2, ...
  const std::int32_t FrontMatter = Pages < 2 ? 0 : std::clamp(Pages / 200, 1, 24);
  for (std::int32_t Page = 0; Page < Pages; ++Page)
    WritePage(Page < FrontMatter ? -(Page + 1) : Page - FrontMatter + 1);
  WritePostamble(static_cast<std::int64_t>(Out.size()));
  return std::move(Out);
}

// pre i[1] num[4] den[4] mag[4] k[1] x[k]
void Generator::WritePreamble() {
  PutByte(Dvi::pre);
  PutByte(Dvi::id_byte);
  PutSigned(Dvi::tex_num, 4);
  PutSigned(Dvi::tex_den, 4);
  PutSigned(1000, 4);
  constexpr std::string_view Comment = " TeX output 1995.06.21:1200";
  PutByte(static_cast<std::uint8_t>(Comment.size()));
  for (const char c : Comment)
    PutByte(static_cast<std::uint8_t>(c));
}

// fnt_def1 k[1] c[4] s[4] d[4] a[1] l[1] n[a+l]: the same bytes in the page and
// in the postamble.
void Generator::WriteFontDef(const GeneratedFont& Font) {
  PutByte(Dvi::fnt_def1);
  PutByte(Font.Number);
  PutSigned(Font.CheckSum, 4);
  PutSigned(Font.Scale, 4);
  PutSigned(Font.DesignSize, 4);
  PutByte(0);
  PutByte(static_cast<std::uint8_t>(Font.Name.size()));
  for (const char c : Font.Name)
    PutByte(static_cast<std::uint8_t>(c));
}

// The definition goes right before the font's first selection in the file, as
// TeX writes it.
void Generator::SelectFont(std::size_t Font) {
  if (Font == CurrentFont)
    return;
  if (!Defined[Font]) {
    WriteFontDef(Fonts[Font]);
    Defined[Font] = true;
  }
  const std::uint8_t k = Fonts[Font].Number;
  if (k < 64) {
    PutByte(static_cast<std::uint8_t>(Dvi::fnt_num_0 + k));
  } else {
    PutByte(Dvi::fnt1);
    PutByte(k);
  }
  CurrentFont = Font;
}

std::size_t Generator::PickFont() {
  std::uint32_t Total = 0;
  for (const GeneratedFont& Font : Fonts)
    Total += Font.Weight;
  std::uint32_t r = Rng.Below(Total);
  for (std::size_t f = 0; f < Fonts.size(); ++f) {
    if (r < Fonts[f].Weight)
      return f;
    r -= Fonts[f].Weight;
  }
  return TextFont;
}

// A run of set_char commands: mostly lower-case letters, some capitals, digits
// and punctuation, and now and then any character of the font (ligatures,
// accents, math symbols).
void Generator::WriteWord(std::int32_t Length) {
  for (std::int32_t i = 0; i < Length; ++i) {
    const std::uint32_t Kind = Rng.Below(100);
    std::uint32_t c = 0;
    if (Kind < 82)
      c = 'a' + Rng.Below(26);
    else if (Kind < 88)
      c = 'A' + Rng.Below(26);
    else if (Kind < 93)
      c = '0' + Rng.Below(10);
    else if (Kind < 96)
      c = static_cast<std::uint8_t>(",.;:-()'"[Rng.Below(8)]);
    else
      c = Rng.Below(128);
    PutByte(static_cast<std::uint8_t>(Dvi::set_char_0 + c));
  }
}

void Generator::WriteText(std::string_view Text) {
  for (const char c : Text)
    PutByte(static_cast<std::uint8_t>(Dvi::set_char_0 + static_cast<std::uint8_t>(c)));
}

// xxx k[n] x[k] in the given number of length bytes, even when fewer would do.
void Generator::WriteSpecial(std::string_view Text, int LengthBytes) {
  PutByte(static_cast<std::uint8_t>(Dvi::xxx1 + LengthBytes - 1));
  PutSigned(static_cast<std::int64_t>(Text.size()), LengthBytes);
  for (const char c : Text)
    PutByte(static_cast<std::uint8_t>(c));
}

void Generator::WriteShortSpecial() {
  constexpr std::array<std::string_view, 3> Texts{"ps: currentpoint", "ps: gsave",
                                                  "ps: grestore"};
  WriteSpecial(Texts[Rng.Below(Texts.size())], 1);
}

// Colour as TeX's colour package writes it: every push is matched by a pop,
// on the same page or, for text coloured across a page break, on the next.
void Generator::PushColour() {
  WriteSpecial(Rng.OneIn(2) ? "color push gray 0" : "color push rgb 0 0 1", 1);
}

// A special of Length bytes: PostScript or link commands, filled out with
// drawing operators as a picture's code would be.
void Generator::WriteLongSpecial(int LengthBytes, std::int32_t Length) {
  std::string Text = "ps: SDict begin [/Subtype /Link /Dest (section." +
                     std::to_string(Rng.Below(900) + 1) + ") /H /I /Border [0 0 1] /Rect";
  while (static_cast<std::int32_t>(Text.size()) < Length) {
    Text += ' ';
    Text += std::to_string(Rng.Below(60000));
    Text += Rng.OneIn(3) ? " moveto" : " lineto";
  }
  Text.resize(static_cast<std::size_t>(Length));
  WriteSpecial(Text, LengthBytes);
}

// The space between words: w0 and x0 repeat the last value; a new value comes
// with w or x of the smallest form.
void Generator::WriteInterwordSpace() {
  const std::uint32_t Kind = Rng.Below(100);
  if (Kind < 70) {
    PutByte(Dvi::w0);
  } else if (Kind < 80) {
    PutByte(Dvi::x0);
  } else if (Kind < 88) {
    InterwordSpace = Rng.Between(180000, 260000); // the next line's glue setting
    PutMovement(Dvi::w1, InterwordSpace);
  } else if (Kind < 93) {
    SentenceSpace = Rng.Between(250000, 400000);
    PutMovement(Dvi::x1, SentenceSpace);
  } else if (Kind < 96) {
    PutMovement(Dvi::w1, Rng.Between(-120, 120)); // a tiny correction
  } else if (Kind < 98) {
    PutMovement(Dvi::x1, Rng.Between(-30000, 30000));
  } else if (Kind < 99) {
    PutMovement(Dvi::right1, Rng.Between(-100, 100));
  } else {
    // A tab stop or a leader: 4-byte forms.
    PutMovement(Rng.OneIn(2) ? Dvi::w1 : Dvi::x1, Rng.Between(0x800000, 0x1000000));
  }
}

// A box set inside the line: a superscript, a fraction or an accent, one level
// below the line.
void Generator::WriteInlineBox() {
  Push();
  PutMovement(Dvi::down1, Rng.Between(-250000, 150000));
  SelectFont(Rng.OneIn(2) ? 4 : 7 + Rng.Below(5)); // cmmi10, a small or a large size
  WriteWord(Rng.Between(2, 6));
  if (Rng.OneIn(3)) {
    // A fraction bar under the numerator, then the denominator below it.
    PutByte(Dvi::put_rule);
    PutSigned(26214, 4);
    PutSigned(Rng.Between(200000, 900000), 4);
    PutMovement(Dvi::z1, Rng.Between(300000, 500000));
    WriteWord(Rng.Between(2, 5));
  }
  if (Rng.OneIn(4)) {
    PutByte(Dvi::put1);
    PutByte(static_cast<std::uint8_t>(Rng.Below(128))); // an accent over the next char
  }
  Pop();
}

// A table cell or a figure: boxes inside boxes, down to the deepest nesting
// the postamble declares.
void Generator::WriteNestedBoxes() {
  const std::int32_t Levels = Rng.Between(3, 8 - Depth);
  for (std::int32_t i = 0; i < Levels; ++i) {
    Push();
    // Each level moves once of every kind, in forms of every size: the pop
    // takes the position and w, x, y, z back.
    PutMovement(Dvi::right1, Rng.AnySize());
    PutMovement(Dvi::down1, Rng.AnySize());
    PutMovement(Dvi::w1, Rng.AnySize());
    PutMovement(Dvi::x1, Rng.AnySize());
    PutMovement(Rng.OneIn(2) ? Dvi::y1 : Dvi::z1, Rng.AnySize());
    WriteWord(Rng.Between(2, 12));
    PutByte(Rng.OneIn(2) ? Dvi::w0 : Dvi::x0);
  }
  for (std::int32_t i = 0; i < Levels; ++i) {
    PutMovement(Dvi::z1, Rng.Between(-200, 200));
    WriteWord(Rng.Between(2, 4));
    Pop();
  }
}

// set_rule a[4] b[4] (moves right) and put_rule (does not): underlines, struts
// and table rules.
void Generator::WriteRule() {
  PutByte(Rng.OneIn(2) ? Dvi::set_rule : Dvi::put_rule);
  PutSigned(Rng.Between(0, 4) == 0 ? -65536 : Rng.Between(26214, 52428),
            4); // height; <=0 draws nothing
  PutSigned(Rng.Between(65536, 20000000), 4);
}

void Generator::WriteLine(bool FirstOfParagraph) {
  // To the baseline: y0 repeats the baselineskip; y and z with a value set it.
  const std::uint32_t Down = Rng.Below(100);
  if (Down < 80)
    PutByte(Dvi::y0);
  else if (Down < 88)
    PutMovement(Dvi::y1, Rng.Between(786000, 800000));
  else if (Down < 93)
    PutByte(Dvi::z0);
  else if (Down < 97)
    PutMovement(Dvi::z1, Rng.Between(-100, 100) * (Rng.OneIn(2) ? 1 : 300));
  else
    PutMovement(Dvi::down1, Rng.Between(1000000, 3000000));
  Push();
  if (FirstOfParagraph)
    PutMovement(Dvi::right1, 1310720); // the paragraph indent
  const std::int32_t Words = Rng.Between(14, 22);
  for (std::int32_t w = 0; w < Words; ++w) {
    const bool Emphasis = Rng.OneIn(12);
    if (Emphasis)
      SelectFont(PickFont());
    const bool Coloured = Rng.OneIn(40);
    if (Coloured)
      PushColour();
    // Words of 2 to 30 characters, mostly short; kerns break some of them.
    const std::int32_t Length = Rng.OneIn(10) ? Rng.Between(10, 30) : Rng.Between(2, 9);
    WriteWord(Length);
    if (Rng.OneIn(6)) {
      PutMovement(Dvi::right1, Rng.OneIn(3) ? Rng.Between(-30000, -10000) : Rng.Between(-120, 120));
      WriteWord(Rng.Between(2, 6));
    }
    if (Rng.OneIn(60)) {
      PutByte(Dvi::set1);
      PutByte(static_cast<std::uint8_t>(Rng.Below(128)));
    }
    if (Coloured)
      WriteSpecial("color pop", 1);
    if (Emphasis)
      SelectFont(TextFont);
    if (Rng.OneIn(25))
      WriteInlineBox();
    if (Rng.OneIn(200))
      WriteRule();
    if (Rng.OneIn(300))
      WriteLongSpecial(1, Rng.Between(60, 255)); // a link
    if (CurrentFont != TextFont)
      SelectFont(TextFont);
    if (w + 1 < Words)
      WriteInterwordSpace();
  }
  Pop();
}

void Generator::WritePageNumber(std::int32_t Count0) {
  if (Count0 > 0) {
    WriteText(std::to_string(Count0));
    return;
  }
  // Roman numerals for the front matter, in lower case as plain TeX writes them.
  static constexpr std::array<std::pair<std::int32_t, std::string_view>, 13> Numerals{{{1000, "m"},
                                                                                       {900, "cm"},
                                                                                       {500, "d"},
                                                                                       {400, "cd"},
                                                                                       {100, "c"},
                                                                                       {90, "xc"},
                                                                                       {50, "l"},
                                                                                       {40, "xl"},
                                                                                       {10, "x"},
                                                                                       {9, "ix"},
                                                                                       {5, "v"},
                                                                                       {4, "iv"},
                                                                                       {1, "i"}}};
  std::int32_t n = -Count0;
  for (const auto& [Value, Text] : Numerals)
    for (; n >= Value; n -= Value)
      WriteText(Text);
}

// bop c0[4] ... c9[4] p[4], the body, eop.
void Generator::WritePage(std::int32_t Count0) {
  const auto BopPos = static_cast<std::int64_t>(Out.size());
  PutByte(Dvi::bop);
  PutSigned(Count0, 4);
  for (int i = 1; i < 10; ++i)
    PutSigned(0, 4);
  PutSigned(LastBop, 4);
  LastBop = BopPos;
  CurrentFont = Fonts.size(); // TeX selects the font again on every page

  if (ColourOpen) {
    WriteSpecial("color pop", 1);
    ColourOpen = false;
  }
  if (Rng.OneIn(3))
    WriteShortSpecial();
  // Specials too long for one length byte: TeX writes xxx4; other programs the
  // other forms.
  if (Rng.OneIn(10))
    WriteLongSpecial(4, Rng.Between(256, 3000));
  if (Rng.OneIn(10))
    WriteLongSpecial(2, Rng.Between(256, 1500));
  if (Rng.OneIn(150))
    WriteLongSpecial(3, Rng.Between(256, 2000));
  if (Rng.OneIn(5))
    WriteLongSpecial(1, Rng.Between(20, 255));

  PutMovement(Dvi::down1, Rng.Between(2000000, 3500000)); // the top margin
  // The running head.
  Push();
  SelectFont(Rng.OneIn(2) ? 3 : TextFont);
  WriteWord(Rng.Between(5, 20));
  PutMovement(Dvi::right1, Rng.Between(10000000, 20000000));
  WritePageNumber(Count0);
  Pop();
  PutMovement(Dvi::y1, 786432); // the baselineskip, repeated by y0

  Push(); // the page body
  SelectFont(TextFont);
  const std::int64_t Target = BopPos + Settings.PageBytes + Rng.Between(-1000, 1000);
  bool NewParagraph = true;
  while (static_cast<std::int64_t>(Out.size()) < Target) {
    WriteLine(NewParagraph);
    NewParagraph = Rng.OneIn(8);
    if (Rng.OneIn(30)) {
      Push();
      WriteNestedBoxes();
      Pop();
    }
    if (Rng.OneIn(40))
      WriteRule();
  }
  // Now and then a coloured paragraph runs over the page break.
  if (Rng.OneIn(20)) {
    PushColour();
    ColourOpen = true;
  }
  Pop();

  // The page number in the foot line.
  PutMovement(Dvi::down1, Rng.Between(1500000, 2500000));
  Push();
  PutMovement(Dvi::right1, Rng.Between(10000000, 15000000));
  SelectFont(TextFont);
  WritePageNumber(Count0);
  Pop();
  PutByte(Dvi::eop);
}

// post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2], the fonts used (TeX lists
// them from the last defined back), post_post q[4] i[1] and four to seven 223s
// up to a multiple of 4.
void Generator::WritePostamble(std::int64_t PostPos) {
  PutByte(Dvi::post);
  PutSigned(LastBop, 4);
  PutSigned(Dvi::tex_num, 4);
  PutSigned(Dvi::tex_den, 4);
  PutSigned(1000, 4);
  // l and u: the tallest page and the widest line. Larger than any position the
  // pages reach, so that a checker finds no position beyond them.
  PutSigned(1 << 30, 4);
  PutSigned(1 << 30, 4);
  PutSigned(MaxDepth, 2);
  PutSigned(std::max(Settings.Pages, 1), 2);
  for (std::size_t f = Fonts.size(); f-- > 0;)
    if (Defined[f])
      WriteFontDef(Fonts[f]);
  PutByte(Dvi::post_post);
  PutSigned(PostPos, 4);
  PutByte(Dvi::id_byte);
  for (int i = 0; i < 4; ++i)
    PutByte(Dvi::trailer_byte);
  while (Out.size() % 4 != 0)
    PutByte(Dvi::trailer_byte);
}
} // namespace

std::vector<std::uint8_t> GenerateDvi(const GeneratorSettings& Settings) {
  return Generator(Settings).Run();
}

bool WriteBytesToFile(const std::string& Name, const std::vector<std::uint8_t>& Bytes) {
  std::FILE* File = std::fopen(Name.c_str(), "wb");
  if (File == nullptr)
    return false;
  const bool Written = std::fwrite(Bytes.data(), 1, Bytes.size(), File) == Bytes.size();
  return std::fclose(File) == 0 && Written;
}
