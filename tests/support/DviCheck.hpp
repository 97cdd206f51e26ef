// Structural checks of a DVI file in the manner of dvitype, run on every output the tests produce,
// and a parse into pages for comparing page bodies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/DviBuilder.hpp"

/// "" for a well-formed file, otherwise a description of the first problem found, with its byte
/// offset. Checked: the preamble; the trailer (at least four 223s, length a multiple of 4, id 2,
/// or 3 after a preamble with 2 in pTeX's files with dir, or XDV's 6 or 7 in both places);
/// the post and post_post pointers; the postamble (only fnt_defs and nops, each font once); the
/// pages in file order (bop ... eop, nops and fnt_defs between them, no pre, post, post_post, bop
/// or 250..255 inside); each bop's back pointer and the count t; push/pop balance and depth <= s;
/// characters only with a font selected in the page; every font selected after its fnt_def; every
/// fnt_def equal to the postamble's in check sum, scale, design size and name; xxx lengths. In
/// pTeX's files dir may stand in pages; in XDV native_font_def stands like fnt_def and
/// glyph runs need a font selected in the page.
std::string CheckDvi(const Bytes& Dvi);

/// EXPECT_EQ("", CheckDvi(Dvi)).
void ExpectWellFormedDvi(const Bytes& Dvi);

/// A page of the file: bop c0[4] ... c9[4] p[4], then Body, then eop.
struct DviPage {
  std::size_t BopPos = 0;
  std::array<std::int32_t, 10> Counts{};
  std::int32_t Prev = -1; // the bop's back pointer p
  Bytes Body;             // the bytes after the 45 of bop, up to but not including eop
};

/// The pages in file order (decoded in the file's kind, DialectOf), read from after the preamble;
/// nops and fnt_defs between pages are skipped. Reading stops quietly at the first thing that is
/// not a complete page.
std::vector<DviPage> DviPages(const Bytes& Dvi);

/// A page body as the program copies it: fnt_def1..fnt_def4 (and XDV's native_font_def) removed
/// (the output defines its fonts itself), and fnt1..fnt4 k written as fnt_num_k (k < 64) or in the
/// shortest of fnt1..fnt4. Everything else stays byte for byte.
Bytes NormalizedBody(const Bytes& Body, DviDialect Dialect = DviDialect::Standard);

/// The pages placed on a sheet of the program's output: for each top-level push ... pop of the
/// sheet's body, the commands between them (its offsets, right4 and down4, then the page's own
/// commands), with font definitions dropped as NormalizedBody does. A body that does not decode,
/// or does not nest, is a test failure.
std::vector<Bytes> PlacedPages(const Bytes& SheetBody, DviDialect Dialect = DviDialect::Standard);
