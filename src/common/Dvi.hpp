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

// TeX's units: the only num and den accepted.
inline constexpr std::int32_t tex_num = 25400000, tex_den = 473628672;

// bop c0[4] ... c9[4] p[4]: the first command of the page follows 45 bytes later.
inline constexpr std::int64_t bop_length = 45;
} // namespace Dvi

// Capacities of the fixed tables.
inline constexpr std::size_t MaxPages = 3500;
inline constexpr std::size_t MaxSelection = 3500;
inline constexpr std::size_t MaxSlots = 32;
inline constexpr std::size_t MaxFonts = 256;
// The output is written in whole units of 16384 bytes, eight units to a write;
// a run that stops on a fatal message leaves exactly the whole units appended
// before the stop.
inline constexpr std::size_t OutputUnitSize = 16384;
inline constexpr std::size_t OutputUnitsPerWrite = 8;
inline constexpr std::size_t OutputBufferSize = OutputUnitSize * OutputUnitsPerWrite;
inline constexpr std::size_t MaxArgumentLength = 255;
inline constexpr std::size_t MaxMessageLength = 255;

// The largest block of memory the block cache claims: 65535 units of 16 bytes.
inline constexpr std::size_t DefaultMemoryBudget = 1'048'560;

// Input offsets. The input is at most 2^31 - 1 bytes long, but offsets are held
// in 64 bits so that a pointer near the end plus a command length never wraps.
using InputPos = std::int64_t;

// One input page: where its bop lies, its page number and its run of page numbers.
// A page that the chain of bops did not reach has BopPos -1, Count0 0 and Run -1.
struct PageEntry {
  std::int32_t BopPos = -1;
  std::int16_t Count0 = 0;
  std::int16_t Run = -1;
};
