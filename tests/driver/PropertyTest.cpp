// Property test: generated valid inputs in generated layouts. Every output is a
// valid DVI file with the expected sheets, and every placed page is its input
// page, offsets included, with font selections shortened and in-page font
// definitions dropped. Seeded and reproducible: QUIRLEX_PROPERTY_SEED and
// QUIRLEX_PROPERTY_RUNS override the defaults, and a failure names its seed.
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/Run.hpp"
#include "support/DviBuilder.hpp"
#include "support/DviCheck.hpp"
#include "support/Process.hpp"

namespace {
class Random {
public:
  explicit Random(std::uint64_t Seed) : Engine(Seed) {}
  std::int32_t Int(std::int32_t Low, std::int32_t High) {
    return std::uniform_int_distribution<std::int32_t>(Low, High)(Engine);
  }
  bool Chance(double p) { return std::bernoulli_distribution(p)(Engine); }

private:
  std::mt19937_64 Engine;
};

struct FontChoice {
  std::uint8_t k;
  const char* Name;
};
// Real fonts, so that dvitype can check the characters; numbers on both sides of 64.
constexpr FontChoice Fonts[] = {{0, "cmr10"}, {1, "cmbx10"}, {5, "cmti10"},
                                {63, "cmr7"}, {64, "cmr10"}, {200, "cmbx10"}};

std::string Text(Random& R, std::int32_t Length) {
  std::string T;
  for (std::int32_t k = 0; k < Length; ++k)
    T += static_cast<char>(R.Int('a', 'z'));
  return T;
}

// One page body of random commands, valid on its own: pushes and pops nest,
// characters follow a font selection, and each font is defined in the page
// where the file first uses it, as TeX writes it.
Bytes RandomBody(Random& R, std::set<std::uint8_t>& Defined, std::uint16_t& Deepest) {
  Bytes Body;
  std::uint16_t Depth = 0;
  bool FontSelected = false;
  const std::int32_t Count = R.Int(0, 40);
  for (std::int32_t c = 0; c < Count; ++c) {
    switch (R.Int(0, 9)) {
    case 0: { // a font selection, with the definition before the file's first use
      const FontChoice& F = Fonts[R.Int(0, 5)];
      if (Defined.insert(F.k).second)
        Body = Body + FntDefN(R.Int(1, 4), F.k, F.Name);
      // Any form of the selection: the copier writes the shortest one.
      const std::int32_t Form = R.Int(0, 9);
      if (F.k < 64 && Form < 6)
        Body = Body + Op(static_cast<std::uint8_t>(Dvi::fnt_num_0 + F.k));
      else if (Form < 9)
        Body = Body + Op1(Dvi::fnt1, F.k);
      else if (const std::int32_t Width = R.Int(2, 4); Width == 2)
        Body = Body + Op2(Dvi::fnt1 + 1, F.k);
      else if (Width == 3)
        Body = Body + Op3(Dvi::fnt1 + 2, F.k);
      else
        Body = Body + Op4(Dvi::fnt1 + 3, F.k);
      FontSelected = true;
      break;
    }
    case 1:
    case 2: // characters
      if (!FontSelected)
        break;
      for (std::int32_t n = R.Int(1, 12); n > 0; --n)
        Body = Body + (R.Chance(0.9) ? Op(static_cast<std::uint8_t>(R.Int('a', 'z')))
                                     : Op1(Dvi::set1, static_cast<std::uint8_t>(R.Int('A', 'Z'))));
      break;
    case 3: { // movements in every width
      const std::uint8_t First[] = {Dvi::right1, Dvi::w1, Dvi::x1, Dvi::down1, Dvi::y1, Dvi::z1};
      const std::uint8_t Base = First[R.Int(0, 5)];
      const std::int32_t Width = R.Int(1, 4);
      const std::int32_t Value = R.Int(-100000, 100000) >> (8 * (4 - Width) / 2);
      const auto Code = static_cast<std::uint8_t>(Base + Width - 1);
      Body = Body + (Width == 1   ? Op1(Code, static_cast<std::uint8_t>(Value))
                     : Width == 2 ? Op2(Code, Value)
                     : Width == 3 ? Op3(Code, Value)
                                  : Op4(Code, Value));
      if (Base != Dvi::right1 && Base != Dvi::down1 && R.Chance(0.5))
        Body = Body + Op(static_cast<std::uint8_t>(Base - 1)); // w0, x0, y0, z0
      break;
    }
    case 4: // rules
      Body = Body +
             Rule(R.Chance(0.5) ? Dvi::set_rule : Dvi::put_rule, R.Int(0, 30000), R.Int(0, 30000));
      break;
    case 5: // push
      if (Depth < 6) {
        Body = Body + Op(Dvi::push);
        Deepest = std::max(Deepest, ++Depth);
      }
      break;
    case 6: // pop
      if (Depth > 0) {
        Body = Body + Op(Dvi::pop);
        --Depth;
      }
      break;
    case 7: { // specials of every length class
      const std::int32_t Class = R.Int(0, 4);
      if (Class == 0)
        Body = Body + Xxx(Text(R, R.Int(0, 20)));
      if (Class == 1)
        Body = Body + Xxx(Text(R, R.Int(200, 255)));
      if (Class == 2)
        Body = Body + XxxN(2, Text(R, R.Int(256, 700)));
      if (Class == 3)
        Body = Body + XxxN(3, Text(R, R.Int(0, 30)));
      if (Class == 4)
        Body = Body + XxxN(4, Text(R, R.Int(0, 30)));
      break;
    }
    case 8:
      Body = Body + Op(Dvi::nop);
      break;
    default:
      break;
    }
  }
  while (Depth-- > 0)
    Body = Body + Op(Dvi::pop);
  return Body;
}

struct Slot {
  std::int32_t PageInGroup = 0;
  bool Reversed = false;
  std::int32_t X = 0, Y = 0; // in sp
};

struct Case {
  Bytes Input;
  std::vector<Bytes> Bodies; // the input pages' bodies, as the output must hold them
  std::vector<std::int32_t> Count0;
  std::int32_t Mag = 1000;
  std::string Argument;
  std::vector<std::int32_t> Selection; // indices, -1 for blanks
  std::int32_t Modulo = 1, Num = 1, Den = 1;
  std::vector<Slot> Slots;
};

Case RandomCase(Random& R) {
  Case C;
  const std::int32_t Pages = R.Int(1, 30);
  const std::int32_t Mags[] = {1000, 1000, 2000, 1200};
  C.Mag = Mags[R.Int(0, 3)];
  DviBuilder B;
  B.Mag(C.Mag);
  for (const FontChoice& F : Fonts)
    B.Font(F.k, F.Name);
  std::set<std::uint8_t> Defined;
  std::uint16_t Deepest = 0;
  std::int32_t Number = R.Int(-5, 5);
  for (std::int32_t k = 0; k < Pages; ++k) {
    Number = R.Chance(0.15) ? R.Int(-3, 3) : Number + 1; // some numbers repeat
    const Bytes Body = RandomBody(R, Defined, Deepest);
    B.Page(Number, Body);
    C.Bodies.push_back(NormalizedBody(Body));
    C.Count0.push_back(Number);
  }
  C.Input = B.MaxStack(Deepest).Build();

  // The fraction, the selection in file-order forms, the modulo and the slots.
  if (R.Chance(0.3)) {
    const std::int32_t Fractions[][2] = {{1, 2}, {2, 1}, {3, 2}, {0, 1}, {1, 3}};
    const auto& F = Fractions[R.Int(0, 4)];
    C.Num = F[0];
    C.Den = F[1];
    C.Argument += "(" + std::to_string(C.Num) + "/" + std::to_string(C.Den) + ")";
  }
  if (R.Chance(0.6)) {
    C.Argument += "[";
    for (std::int32_t e = R.Int(0, 6); e > 0; --e) {
      const std::int32_t a = R.Int(1, Pages);
      const std::int32_t b = R.Int(1, Pages);
      switch (R.Int(0, 3)) {
      case 0:
        C.Argument += "*";
        C.Selection.push_back(-1);
        break;
      case 1:
        C.Argument += std::to_string(a);
        C.Selection.push_back(a - 1);
        break;
      case 2:
        C.Argument += "-" + std::to_string(a);
        C.Selection.push_back(Pages - a);
        break;
      default:
        C.Argument += std::to_string(a) + "__" + std::to_string(b);
        for (std::int32_t v = a;; v += a <= b ? 1 : -1) {
          C.Selection.push_back(v - 1);
          if (v == b)
            break;
        }
      }
      C.Argument += R.Chance(0.5) ? "," : "/";
    }
    C.Argument += "]";
  } else {
    for (std::int32_t k = 0; k < Pages; ++k)
      C.Selection.push_back(k);
  }
  C.Modulo = R.Int(1, 4);
  C.Argument += std::to_string(C.Modulo) + ":";
  for (std::int32_t s = R.Int(1, 4); s > 0; --s) {
    Slot S;
    S.Reversed = R.Chance(0.3);
    const std::int32_t Written = R.Int(0, 2 * C.Modulo); // reduced modulo Modulo
    S.PageInGroup = Written % C.Modulo;
    if (R.Chance(0.5)) {
      S.X = R.Chance(0.3) ? 0 : R.Int(-3000000, 3000000);
      S.Y = R.Chance(0.3) ? 0 : R.Int(-3000000, 3000000);
    }
    C.Argument += (S.Reversed ? "-" : "") + std::to_string(Written);
    if (S.X != 0 || S.Y != 0)
      C.Argument += "(" + std::to_string(S.X) + "sp," + std::to_string(S.Y) + "sp)";
    C.Slots.push_back(S);
    if (s > 1)
      C.Argument += ",";
  }
  return C;
}

// A length in sp as DVI units at the magnification: rounded, halves away from zero.
std::int32_t AtMag(std::int32_t x, std::int32_t Mag) {
  const std::int64_t a = std::abs(std::int64_t{x}) * 1000;
  const std::int64_t r = (2 * a + Mag) / (2 * std::int64_t{Mag});
  return static_cast<std::int32_t>(x < 0 ? -r : r);
}

void CheckCase(const Case& C, const ScopedTempDir& Dir, bool RunDvitypeToo) {
  const std::string In = Dir.File("in.dvi");
  const std::string Out = Dir.File("out.dvi");
  WriteFileBytes(In, C.Input);
  std::ostringstream Console;
  const char* Args[] = {C.Argument.c_str(), In.c_str(), Out.c_str()};
  ASSERT_EQ(0, RunQuirlex(Args, Console)) << Console.str();
  const Bytes Output = ReadFileBytes(Out);
  ASSERT_EQ("", CheckDvi(Output));
  // dvitype cannot read a file without pages, which an empty selection or a
  // fraction of 0 rightly gives; the own checker has passed it above.
  if (RunDvitypeToo && !DviPages(Output).empty()) {
    const DvitypeResult D = RunDvitype(Out);
    if (D.Available) {
      EXPECT_EQ(0, D.ExitCode) << D.Output;
    }
  }

  // The sheets as the layout rules place them.
  const auto Selected = static_cast<std::int64_t>(C.Selection.size());
  const std::int64_t Grouped = C.Modulo * ((Selected + C.Modulo - 1) / C.Modulo);
  const std::int64_t Limit = Grouped * C.Num / C.Den;
  const std::vector<DviPage> Sheets = DviPages(Output);
  std::size_t Sheet = 0;
  for (std::int64_t Base = 0; Base < Limit; Base += C.Modulo, ++Sheet) {
    ASSERT_LT(Sheet, Sheets.size()) << "too few sheets";
    const std::vector<Bytes> Placed = PlacedPages(Sheets[Sheet].Body);
    std::size_t Next = 0;
    for (std::size_t j = 0; j < C.Slots.size(); ++j) {
      const Slot& S = C.Slots[j];
      const std::int64_t Position =
          S.Reversed ? Grouped - Base - C.Modulo + S.PageInGroup : Base + S.PageInGroup;
      const std::int32_t Index = Position >= 0 && Position < Selected
                                     ? C.Selection[static_cast<std::size_t>(Position)]
                                     : -1;
      EXPECT_EQ(Index < 0 ? 0 : C.Count0[static_cast<std::size_t>(Index)], Sheets[Sheet].Counts[j])
          << "sheet " << Sheet << " slot " << j;
      if (Index < 0)
        continue;
      ASSERT_LT(Next, Placed.size()) << "sheet " << Sheet << " lacks slot " << j;
      // right4 and down4 for the offsets that are not 0, then the page itself.
      Bytes Expected;
      if (AtMag(S.X, C.Mag) != 0)
        Expected = Expected + Op4(Dvi::right4, AtMag(S.X, C.Mag));
      if (AtMag(S.Y, C.Mag) != 0)
        Expected = Expected + Op4(Dvi::down4, AtMag(S.Y, C.Mag));
      Expected = Expected + C.Bodies[static_cast<std::size_t>(Index)];
      EXPECT_EQ(Expected, Placed[Next]) << "sheet " << Sheet << " slot " << j;
      ++Next;
    }
    EXPECT_EQ(Next, Placed.size()) << "sheet " << Sheet << " holds more pages";
  }
  EXPECT_EQ(Sheet, Sheets.size()) << "sheet count";
}

std::uint64_t FromEnvironment(const char* Name, std::uint64_t Default) {
  const char* Value = std::getenv(Name);
  return Value ? std::strtoull(Value, nullptr, 10) : Default;
}
} // namespace

TEST(Property, GeneratedInputsAndLayoutsGiveTheirSheets) {
  const std::uint64_t FirstSeed = FromEnvironment("QUIRLEX_PROPERTY_SEED", 20261216);
  const std::uint64_t Runs = FromEnvironment("QUIRLEX_PROPERTY_RUNS", 200);
  ScopedTempDir Dir;
  for (std::uint64_t Seed = FirstSeed; Seed < FirstSeed + Runs; ++Seed) {
    Random R(Seed);
    const Case C = RandomCase(R);
    SCOPED_TRACE("seed " + std::to_string(Seed) + " (QUIRLEX_PROPERTY_SEED=" +
                 std::to_string(Seed) + " QUIRLEX_PROPERTY_RUNS=1), argument '" + C.Argument + "'");
    CheckCase(C, Dir, true);
    if (HasFailure())
      break; // one reproducible failure is enough to read
  }
}
