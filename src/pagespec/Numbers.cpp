// Numbers and lengths in the first argument: decimal numbers with an overflow
// bound, and lengths in TeX's nine units, measured in scaled points.
#include <array>

#include "common/Console.hpp"
#include "pagespec/LayoutSettings.hpp"

namespace {
struct Unit {
  std::string_view Name;
  std::int32_t Factor; // scaled points per unit
};
// TeX's units. The inch is 72.27pt truncated to 4736286sp; a length such as
// 2.54cm rounds its fraction and comes out one more.
constexpr std::array<Unit, 9> UnitTable{{{"cm", 1864680},
                                         {"cc", 841489},
                                         {"pt", 65536},
                                         {"pc", 786432},
                                         {"mm", 186468},
                                         {"sp", 1},
                                         {"bp", 65782},
                                         {"in", 4736286},
                                         {"dd", 70124}}};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

std::int32_t ParseNumber(SpecText& S, Console& Con) {
  std::int32_t Value = 0;
  while (IsDigit(S.Peek())) {
    // Tested before each digit is taken in: 1000000009 is the largest number read.
    if (Value > 100000000) {
      std::size_t Start = S.Pos;
      while (Start > 0 && IsDigit(S.Text[Start - 1]))
        --Start;
      Con.Fatal("! arithmetic overflow in parameter",
                ArgumentDetail(S.Text, Start, "this number is too large (at most 1000000009)"));
    }
    Value = Value * 10 + (S.Peek() - '0');
    ++S.Pos;
  }
  return Value;
}

std::int32_t ParseDimension(SpecText& S, Console& Con) {
  S.LengthStart = S.Pos;
  S.LengthHadDigits = false;
  S.LengthHadUnit = false;
  bool Negative = false;
  if (S.Peek() == '-') {
    Negative = true;
    ++S.Pos;
  }
  if (S.AtEnd())
    Con.ShowUsage(ArgumentDetail(S.Text, S.Pos, "the text ends where a length was expected"));
  const std::size_t NumberStart = S.Pos;
  const std::int32_t Integer = ParseNumber(S, Con);
  S.LengthHadDigits = S.Pos > NumberStart;
  // At most three fraction digits count; later ones are read and dropped.
  std::int32_t Fraction = 0;
  std::int32_t Scale = 1;
  if (S.Peek() == '.') {
    ++S.Pos;
    while (IsDigit(S.Peek())) {
      S.LengthHadDigits = true;
      if (Scale < 1000) {
        Scale *= 10;
        Fraction = Fraction * 10 + (S.Peek() - '0');
      }
      ++S.Pos;
    }
  }
  std::int32_t Factor = 0;
  if (S.Pos + 1 < S.Text.size()) {
    const std::string_view Name = S.Text.substr(S.Pos, 2);
    for (const Unit& U : UnitTable) {
      if (U.Name == Name) {
        Factor = U.Factor;
        S.LengthHadUnit = true;
        S.Pos += 2;
        break;
      }
    }
  }
  const std::int32_t Length = ScaleDimension(S, Con, Integer, Fraction, Scale, Factor);
  // The sign goes on after the arithmetic, so opposite lengths have equal magnitudes.
  return Negative ? -Length : Length;
}

std::int32_t ScaleDimension(SpecText& S, Console& Con, std::int32_t Integer, std::int32_t Fraction,
                            std::int32_t Scale, std::int32_t Unit) {
  if (Unit != 0) {
    S.LastUnit = Unit;
    S.UnitNamed = true;
  } else
    Unit = S.LastUnit;
  const std::int64_t Q = Unit / Scale;
  const std::int64_t R = Unit % Scale;
  // 64-bit: the integer part can be 1000000009 and the unit nearly 2^21.
  const std::int64_t Partial = std::int64_t{Integer} * Unit + Q * Fraction;
  if (Partial > 1073741824)
    Con.Fatal("! arithmetic overflow in parameter",
              ArgumentDetail(S.Text, S.LengthStart,
                             "this length is too large (at most 16384pt, about 226in)"));
  // The rounded rest of the fraction is added after the bound test.
  return static_cast<std::int32_t>(Partial +
                                   (2 * R * Fraction + Scale) / (2 * std::int64_t{Scale}));
}

std::string IntToText(std::int32_t Value) { return std::to_string(Value); }

std::string_view UnitName(std::int32_t Factor) {
  for (const Unit& U : UnitTable)
    if (U.Factor == Factor)
      return U.Name;
  return "sp";
}

std::int32_t UnitFactor(std::string_view Name) {
  for (const Unit& U : UnitTable)
    if (U.Name == Name)
      return U.Factor;
  return 0;
}

std::string UnitNames() {
  std::string Names;
  for (const Unit& U : UnitTable) {
    if (!Names.empty())
      Names += U.Name == UnitTable.back().Name ? " or " : ", ";
    Names += U.Name;
  }
  return Names;
}
