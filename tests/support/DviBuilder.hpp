// Builds input DVI files for the tests from readable pieces: commands, pages and fonts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/Dvi.hpp"

using Bytes = std::vector<std::uint8_t>;

/// One command without parameters: Op(Dvi::push), Op('A') for set_char_65.
Bytes Op(std::uint8_t Opcode);
/// Opcode and a one-byte parameter: Op1(Dvi::fnt1, 64).
Bytes Op1(std::uint8_t Opcode, std::uint8_t k);
/// Opcode and a 2-, 3- or 4-byte big-endian parameter (two's complement): Op4(Dvi::right4,
/// 26049573).
Bytes Op2(std::uint8_t Opcode, std::int32_t a);
Bytes Op3(std::uint8_t Opcode, std::int32_t a);
Bytes Op4(std::uint8_t Opcode, std::int32_t a);
/// set_rule or put_rule a[4] b[4]: height a, width b.
Bytes Rule(std::uint8_t Opcode, std::int32_t a, std::int32_t b);

/// What a font definition says about its font besides number and name.
struct FontSpec {
  std::uint32_t CheckSum = 0;
  std::int32_t Scale = 655360;      // s, in DVI units (10pt)
  std::int32_t DesignSize = 655360; // d, in DVI units (10pt)
};
/// The check sum and sizes of cmr10, cmbx10, cmti10 and cmr7 as TeX writes them; for any other
/// name, check sum 0 (which means "do not compare") and 10pt.
FontSpec KnownFont(std::string_view Name);

/// fnt_def1 k[1] c[4] s[4] d[4] a[1]=0 l[1] n[l], with KnownFont(Name).
Bytes FntDef1(std::uint8_t k, std::string_view Name);
/// fnt_def1..fnt_def4 (KBytes 1..4 bytes of k), with KnownFont(Name) or the given values.
Bytes FntDefN(int KBytes, std::uint32_t k, std::string_view Name);
Bytes FntDefN(int KBytes, std::uint32_t k, std::string_view Name, const FontSpec& Spec);

/// XDV's native_font_def k[4] size[4]=10pt flags[2] l[1] name[l] index[4]=0, then the quads the
/// flags ask for (colour, extend, slant, embolden), each 0x01020304.
Bytes NativeFontDef(std::int32_t k, std::string_view Name, std::uint16_t Flags = 0);
/// XDV's glyphs w[4] n[2] xy[8n] g[2n], every glyph 1pt right of the one before; with Text,
/// text_and_glyphs l[2] t[2l] (each character one UTF-16 unit) and the same.
Bytes Glyphs(const std::vector<std::uint16_t>& Ids);
Bytes TextAndGlyphs(std::string_view Text, const std::vector<std::uint16_t>& Ids);

/// xxx1 k[1] x[k]; XxxN writes the length in 1..4 bytes (xxx1..xxx4).
Bytes Xxx(std::string_view Text);
Bytes XxxN(int LengthBytes, std::string_view Text);

/// Concatenation, so that page bodies read as a sequence: Op(Dvi::push) + Op('A') + Op(Dvi::pop).
Bytes operator+(Bytes A, const Bytes& B);

/// Overwrites a big-endian 32- or 16-bit value at Pos of a built file, to break one named field.
void PutQuadAt(Bytes& Input, std::size_t Pos, std::int32_t Value);
void PutPairAt(Bytes& Input, std::size_t Pos, std::uint16_t Value);

/// Byte offsets of the parts of a built file, for breaking one named byte afterwards.
struct DviLayout {
  std::vector<std::size_t> BopPos;      // one per page
  std::vector<std::size_t> EopPos;      // one per page
  std::vector<std::size_t> PostFontPos; // each fnt_def of the postamble
  std::size_t PostPos = 0;              // post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2]
  std::size_t PostPostPos = 0;          // post_post q[4] i[1]
  std::size_t TrailerPos = 0;           // first of the bytes 223
};

class DviBuilder {
public:
  /// bop c0 = Count0, c1..c9 = 0, the back pointer to the previous bop (-1 on the first), Body,
  /// eop.
  DviBuilder& Page(std::int32_t Count0, Bytes Body = {});
  DviBuilder& Page(const std::array<std::int32_t, 10>& Counts, Bytes Body = {});
  /// Bytes placed between the previous page (or the preamble) and the next bop or post:
  /// nops or font definitions, which the format allows there.
  DviBuilder& Between(Bytes Commands);
  /// fnt_def1 in the postamble, in call order; FontDef takes any definition (fnt_def1..4).
  DviBuilder& Font(std::uint8_t k, std::string_view Name);
  DviBuilder& FontDef(Bytes Definition);
  /// Magnification, in the preamble and the postamble (default 1000).
  DviBuilder& Mag(std::int32_t Value);
  /// The postamble's s. Default: the deepest push nesting of the pages.
  DviBuilder& MaxStack(std::uint16_t s);
  /// Preamble comment (default " TeX output").
  DviBuilder& Comment(std::string_view Text);
  /// nops after the postamble's font definitions, before post_post.
  DviBuilder& PostNops(std::size_t n);
  /// The identification bytes of the preamble and after post_post (default 2 and 2): 2 and 3
  /// for pTeX's pages with dir, 6 or 7 in both for XDV. The decoder for page bodies follows.
  DviBuilder& Ids(std::uint8_t Preamble, std::uint8_t Trailer);
  /// Exactly n bytes 223 at the end instead of the 4..7 that make the length a multiple of 4.
  DviBuilder& TrailerBytes(std::size_t n);

  /// pre i=2 num=25400000 den=473628672 mag k comment; pages; post p num den mag l u s t;
  /// font definitions; post_post q i=2; bytes 223.
  Bytes Build(DviLayout* Layout = nullptr) const;

private:
  struct PageParts {
    Bytes Before; // commands between pages, ahead of this page's bop
    std::array<std::int32_t, 10> Counts{};
    Bytes Body;
  };
  std::vector<PageParts> Pages;
  Bytes Pending; // Between() commands not yet attached to a page: they go ahead of post
  Bytes PostFonts;
  std::vector<std::size_t> PostFontOffsets; // within PostFonts
  std::int32_t Magnification = 1000;
  bool StackGiven = false;
  std::uint16_t StackDepth = 0;
  std::string PreambleComment = " TeX output";
  std::size_t PostNopCount = 0;
  std::uint8_t PreambleId = Dvi::id_byte;
  std::uint8_t TrailerId = Dvi::id_byte;
  bool TrailerGiven = false;
  std::size_t TrailerCount = 0;
};
