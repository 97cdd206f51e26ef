// The layouts of DVI commands.
#include "dvi/Commands.hpp"

#include "input/InputAccess.hpp"

namespace DviCommands {
// No limit is taken here, so the caller must know that the number's bytes can be read.
std::int64_t FontDefNumber(InputAccess& In, InputPos Pos) {
  const std::uint8_t op = In.ReadByte(Pos);
  if (op == Dvi::native_font_def)
    return In.ReadQuad(Pos + 1);
  const std::int64_t m = op - Dvi::fnt_def1 + 1;
  return m == 1   ? std::int64_t{In.ReadByte(Pos + 1)}
         : m == 2 ? std::int64_t{In.ReadPair(Pos + 1)}
         : m == 3 ? std::int64_t{In.ReadTrio(Pos + 1)}
                  : std::int64_t{In.ReadQuad(Pos + 1)};
}

std::int64_t DialectLength(InputAccess& In, DviDialect Dialect, std::uint8_t op, InputPos Pos,
                           InputPos Limit) {
  if (Dialect == DviDialect::Directions && op == Dvi::dir)
    return 2; // dir d[1]
  if (Dialect != DviDialect::Xdv)
    return 0;
  switch (op) {
  case Dvi::native_font_def: { // k[4] size[4] flags[2] l[1] name[l] index[4] and the quads
    // Only the fields read here are checked against Limit; the returned length may still reach
    // past it.
    if (Pos + 11 >= Limit)
      return -1;
    const std::uint16_t Flags = In.ReadPair(Pos + 9);
    // The 16 covers the opcode, the fixed fields and index[4]; a 10-byte name with two counted
    // flags set gives 16 + 10 + 8 = 34.
    std::int64_t Length = 16 + std::int64_t{In.ReadByte(Pos + 11)};
    for (const std::uint16_t Flag : Dvi::NativeFontFlagQuads)
      if ((Flags & Flag) != 0)
        Length += 4;
    return Length;
  }
  case Dvi::glyphs: // w[4] n[2] xy[8n] g[2n]
    if (Pos + 6 >= Limit)
      return -1;
    return 7 + 10 * std::int64_t{In.ReadPair(Pos + 5)};
  case Dvi::text_and_glyphs: { // l[2] t[2l] w[4] n[2] xy[8n] g[2n]
    if (Pos + 2 >= Limit)
      return -1;
    // The last byte of the text, standing where the opcode of a glyphs command would, so the
    // offsets 5 and 6 serve again: l = 2 and n = 3 give 6 + 37 = 43.
    const InputPos Glyphs = Pos + 2 + 2 * std::int64_t{In.ReadPair(Pos + 1)};
    if (Glyphs + 6 >= Limit)
      return -1;
    return Glyphs - Pos + 7 + 10 * std::int64_t{In.ReadPair(Glyphs + 5)};
  }
  default:
    return 0;
  }
}

std::int64_t CommandLength(InputAccess& In, DviDialect Dialect, InputPos Pos, InputPos Limit) {
  static constexpr std::array<std::uint8_t, 256> Fixed = FixedLengths();
  const std::uint8_t op = In.ReadByte(Pos);
  // Returned without a look at Limit: a fixed command cut off by it still gives its full length.
  if (Fixed[op] != 0)
    return Fixed[op];
  if (IsSpecial(op))
    return SpecialLength(In, Pos, Limit);
  if (IsFontDef(op))
    return FontDefLength(In, Pos, Limit);
  return DialectLength(In, Dialect, op, Pos, Limit);
}
} // namespace DviCommands
