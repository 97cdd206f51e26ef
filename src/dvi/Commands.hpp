// The one place that knows how DVI commands are laid out: the length of every
// command of TeX's DVI, of pTeX's files with direction changes and of XeTeX's
// XDV, fixed or read from the command's own length fields. The postamble
// reader, the copier, the page walker and the driver state's reading of pages
// all take their lengths from here; what each does at a command is its own.
#pragma once

#include <array>
#include <cstdint>

#include "common/Dvi.hpp"
#include "input/InputAccess.hpp"

namespace DviCommands {
// The length in bytes (opcode and parameters) of each command whose length is
// fixed and that goes to the output exactly as it stands wherever it is met:
// characters, rules, moves, nop, push and pop. 0 for every other command.
constexpr std::array<std::uint8_t, 256> PlainLengths() {
  std::array<std::uint8_t, 256> T{};
  for (std::size_t k = 0; k <= 127; ++k)
    T[k] = 1;                         // set_char_0 .. set_char_127
  for (std::size_t k = 0; k < 4; ++k) // the 1- to 4-byte forms
    for (std::uint8_t First :
         {Dvi::set1, Dvi::put1, Dvi::right1, Dvi::w1, Dvi::x1, Dvi::down1, Dvi::y1, Dvi::z1})
      T[First + k] = static_cast<std::uint8_t>(2 + k);
  T[Dvi::set_rule] = T[Dvi::put_rule] = 9;
  for (std::uint8_t Op : {Dvi::nop, Dvi::push, Dvi::pop, Dvi::w0, Dvi::x0, Dvi::y0, Dvi::z0})
    T[Op] = 1;
  return T;
}

// The length of every command whose length is fixed: those of PlainLengths and
// the font selections, fnt_num_0..fnt_num_63 and fnt1..fnt4 k[1..4]. 0 for
// the commands whose length is read from their parameters and for those that
// cannot stand inside a page.
constexpr std::array<std::uint8_t, 256> FixedLengths() {
  std::array<std::uint8_t, 256> T = PlainLengths();
  for (std::size_t k = Dvi::fnt_num_0; k <= Dvi::fnt_num_63; ++k)
    T[k] = 1;
  for (std::size_t k = 0; k < 4; ++k)
    T[Dvi::fnt1 + k] = static_cast<std::uint8_t>(2 + k);
  return T;
}

[[nodiscard]] constexpr bool IsSpecial(std::uint8_t op) {
  return op >= Dvi::xxx1 && op <= Dvi::xxx4;
}
[[nodiscard]] constexpr bool IsFontDef(std::uint8_t op) {
  return op >= Dvi::fnt_def1 && op <= Dvi::fnt_def4;
}
// xxx k[m] x[k], m = 1..4: the bytes of the length parameter.
[[nodiscard]] constexpr std::int64_t SpecialLengthBytes(std::uint8_t op) {
  return op - Dvi::xxx1 + 1;
}
// Where the text of the special whose opcode op stands at Pos begins.
[[nodiscard]] constexpr InputPos SpecialTextPos(std::uint8_t op, InputPos Pos) {
  return Pos + 1 + SpecialLengthBytes(op);
}

// The lengths read from a command's own fields, for the command at Pos with
// opcode op. Each returns the whole length (opcode, parameters, and the text
// of a special or the name of a font), or -1 when a field it reads lies at
// Limit or beyond; the fields are read in the order that they stand.
//
// xxx1..xxx4 k[1..4] x[k]; -1 also for an xxx4 whose length is negative.
[[nodiscard]] inline std::int64_t SpecialLength(InputAccess& In, InputPos Pos, InputPos Limit) {
  const std::int64_t m = SpecialLengthBytes(In.ReadByte(Pos));
  if (Pos + m >= Limit)
    return -1;
  std::int64_t k = 0;
  for (std::int64_t i = 1; i <= m; ++i)
    k = k << 8 | In.ReadByte(Pos + i);
  // xxx4's length is signed: a negative one would leave a reader standing or
  // moving backwards.
  if (k > 0x7FFFFFFF)
    return -1;
  return 1 + m + k;
}
// The same for a special whose opcode and length parameter lie in memory at
// Bytes, as a block of the input holds them.
[[nodiscard]] constexpr std::int64_t SpecialLengthAt(const std::uint8_t* Bytes) {
  const std::int64_t m = SpecialLengthBytes(Bytes[0]);
  std::int64_t k = 0;
  for (std::int64_t i = 1; i <= m; ++i)
    k = k << 8 | Bytes[i];
  return k > 0x7FFFFFFF ? -1 : 1 + m + k;
}
// fnt_def1..fnt_def4 k[m] c[4] s[4] d[4] a[1] l[1] n[a+l]: 15 + m + a + l.
[[nodiscard]] inline std::int64_t FontDefLength(InputAccess& In, InputPos Pos, InputPos Limit) {
  const std::int64_t m = In.ReadByte(Pos) - Dvi::fnt_def1 + 1;
  if (Pos + m + 14 >= Limit)
    return -1;
  const std::int64_t a = In.ReadByte(Pos + m + 13);
  const std::int64_t l = In.ReadByte(Pos + m + 14);
  return m + 15 + a + l;
}
// The font number k of a fnt_def1..fnt_def4 (the shorter forms unsigned,
// k[4] signed) or a native_font_def k[4].
[[nodiscard]] std::int64_t FontDefNumber(InputAccess& In, InputPos Pos);
// The commands that the input's kind of DVI adds: pTeX's dir d[1] and XDV's
// native_font_def, glyphs and text_and_glyphs (their layouts are described
// in common/Dvi.hpp); 0 when op is no such command in this kind of file.
[[nodiscard]] std::int64_t DialectLength(InputAccess& In, DviDialect Dialect, std::uint8_t op,
                                         InputPos Pos, InputPos Limit);
// Any command that may stand in a page, fixed or read: 0 for one that cannot
// (eop, bop, the preamble's and postamble's commands, 250 and 251, and the
// commands of another kind of DVI), -1 as above.
[[nodiscard]] std::int64_t CommandLength(InputAccess& In, DviDialect Dialect, InputPos Pos,
                                         InputPos Limit);
} // namespace DviCommands
