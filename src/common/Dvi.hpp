// DVI command values, the capacities of the program's tables and the types that
// every subsystem shares.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Dvi {
// Command values from the DVI standard. Only the first command of each run is
// named; the others are reached by adding 0..3 (set1 + 3 is set4) or 0..63.
inline constexpr std::uint8_t set_char_0 = 0, set1 = 128, set_rule = 132, put1 = 133,
                              put_rule = 137;
inline constexpr std::uint8_t nop = 138, bop = 139, eop = 140, push = 141, pop = 142;
inline constexpr std::uint8_t right1 = 143, right4 = 146, w0 = 147, w1 = 148, x0 = 152, x1 = 153;
inline constexpr std::uint8_t down1 = 157, down4 = 160, y0 = 161, y1 = 162, z0 = 166, z1 = 167;
inline constexpr std::uint8_t fnt_num_0 = 171, fnt_num_63 = 234, fnt1 = 235;
inline constexpr std::uint8_t xxx1 = 239, xxx4 = 242, fnt_def1 = 243, fnt_def4 = 246;
inline constexpr std::uint8_t pre = 247, post = 248, post_post = 249;
inline constexpr std::uint8_t id_byte = 2, trailer_byte = 223;

// The commands that two extensions of the format add. pTeX and upTeX mark a
// file whose pages change the writing direction with the identification byte 3
// after post_post (the preamble keeps 2); dir d[1] sets it: 0 horizontal, 1
// vertical, 3 as dvipdfmx also reads. XeTeX's XDV has 6 or 7 in both places,
// native fonts defined by native_font_def k[4] size[4] flags[2] l[1] name[l]
// index[4] and one quad for each flag of NativeFontFlagQuads, and glyph runs:
// glyphs w[4] n[2] xy[8n] g[2n] and text_and_glyphs l[2] t[2l] w[4] n[2] xy[8n]
// g[2n].
inline constexpr std::uint8_t native_font_def = 252, glyphs = 253, text_and_glyphs = 254, dir = 255;
inline constexpr std::uint8_t id_byte_directions = 3, id_byte_xdv_old = 6, id_byte_xdv = 7;
inline constexpr std::uint16_t NativeFontFlagQuads[] = {0x0200, 0x1000, 0x2000, 0x4000};

// TeX's units: the only num and den accepted.
inline constexpr std::int32_t tex_num = 25400000, tex_den = 473628672;

// bop c0[4] ... c9[4] p[4]: the first command of the page follows 45 bytes later.
inline constexpr std::int64_t bop_length = 45;
} // namespace Dvi

// Capacities of the fixed tables.
inline constexpr std::size_t MaxPages = 3500;
inline constexpr std::size_t MaxSelection = 3500;
inline constexpr std::size_t MaxSlots = 32;
// Distinct font numbers an input may define; any number of the format can be one.
inline constexpr std::size_t MaxFonts = 65536;
// The output is written in whole units of 16384 bytes, eight units to a write;
// a run that stops on a fatal message leaves exactly the whole units appended
// before the stop.
inline constexpr std::size_t OutputUnitSize = 16384;
inline constexpr std::size_t OutputUnitsPerWrite = 8;
inline constexpr std::size_t OutputBufferSize = OutputUnitSize * OutputUnitsPerWrite;
inline constexpr std::size_t MaxMessageLength = 255;

// The largest block of memory the block cache claims: 65535 units of 16 bytes.
inline constexpr std::size_t DefaultMemoryBudget = 1'048'560;

// Input offsets. The input is at most 2^31 - 1 bytes long, but offsets are held
// in 64 bits so that a pointer near the end plus a command length never wraps.
using InputPos = std::int64_t;

// The kind of DVI file, by its identification bytes: TeX's (2 and 2), pTeX's
// with direction changes (2 in the preamble, 3 after post_post), or XeTeX's
// XDV (6 or 7 in both places).
enum class DviDialect : std::uint8_t { Standard, Directions, Xdv };

// One input page: where its bop lies, its page number and its run of page numbers.
// A page that the chain of bops did not reach has BopPos -1, Count0 0 and Run -1.
struct PageEntry {
  std::int32_t BopPos = -1;
  std::int16_t Count0 = 0;
  std::int16_t Run = -1;
};
