// Turns DVI bytes into one text line per command, so that tests compare output as readable text.
// The command decoder is written from the DVI format itself and shares nothing with the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/DviBuilder.hpp"

/// Big-endian parameters of n = 1..4 bytes at Pos (the caller keeps Pos + n within Dvi).
std::uint32_t DviUnsigned(const Bytes& Dvi, std::size_t Pos, std::size_t n);
std::int32_t DviSigned(const Bytes& Dvi, std::size_t Pos, std::size_t n);

/// One decoded command.
struct DviCommand {
  std::size_t Pos = 0;    // offset of the opcode
  std::size_t Length = 0; // opcode, parameters, and the text of xxx or the name of fnt_def
  std::uint8_t Op = 0;
  std::string Line; // the listing line, without '\n'
};

/// The kind of DVI by its identification bytes: 2 and 3 is pTeX's with dir, 6 or 7 XDV.
DviDialect DialectOf(std::uint8_t PreambleId, std::uint8_t TrailerId);
/// The kind of a whole file: by its preamble's byte, and by the byte after post_post.
DviDialect DialectOf(const Bytes& Dvi);

/// Decodes the command at Pos (Pos < Dvi.size()). Returns "" and fills Command, or the reason it
/// cannot: an undefined command (250..255, except dir in pTeX's files with direction changes and
/// native_font_def, glyphs and text_and_glyphs in XDV) or the file ending inside the command.
std::string DecodeCommand(const Bytes& Dvi, std::size_t Pos, DviCommand& Command,
                          DviDialect Dialect = DviDialect::Standard);

/// One line per command, each ending in '\n', e.g.
///   pre 2 25400000 473628672 1000 ' TeX output'
///   bop 1 0 0 0 0 0 0 0 0 0 p=-1
///   fnt_def1 0 cmr10 / fnt_num_0 / fnt1 64 / set_char_65 / set1 200 / set_rule 100 200
///   push / right4 26049573 / w0 / w3 -5 / xxx1 'text' / pop / eop
///   post p=26 num=25400000 den=473628672 mag=1000 l=43725786 u=30785863 s=1 t=1
///   fnt_def1 0 cmr10
///   post_post q=84 i=2
///   trailer 223x6
/// Works on any command sequence (a page body, too). Where decoding cannot go on, the last line is
/// "stopped at byte N: <reason>". Text bytes outside ' '..'~' and the backslash appear as \xNN.
/// A whole file is decoded in its own kind (DialectOf), anything else as TeX's DVI.
std::string DviListing(const Bytes& Dvi);

/// Only the lines of the pages: from each bop to its eop, plus a final "stopped" line if any.
std::string PageListing(const Bytes& Dvi);
