// The pass over unchanged commands: every method finds the same run as the
// plain one, command by command, on page-like bytes of every shape.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "common/Dvi.hpp"
#include "output/UnchangedPass.hpp"

namespace {

// The copier's table with fonts 0 to 31 and 64 to 99 already defined: their
// fnt_num and fnt1 selections go out unchanged, the others stop the run; so
// does an xxx1 whose text starts with 'c'.
std::array<std::uint8_t, PassTableSize> TestLengths() {
  std::array<std::uint8_t, PassTableSize> T = PlainCommandLengths<PassTableSize>();
  for (std::size_t k = 0; k < 32; ++k)
    T[Dvi::fnt_num_0 + k] = 1;
  for (std::size_t k = 64; k < 100; ++k)
    T[Fnt1Lengths + k] = 2;
  T[SpecialStops + 'c'] = 1;
  return T;
}

// Commands as TeX writes them: runs of characters, moves with parameters of any
// value (negative ones look like opcodes), rules, specials, font selections,
// and now and then a command that stops the run. Stops is the chance of one
// per command, in thousandths.
std::vector<std::uint8_t> PageLike(std::mt19937& Random, std::size_t Size, unsigned Stops) {
  std::vector<std::uint8_t> Out;
  auto Pick = [&](unsigned Bound) { return static_cast<unsigned>(Random() % Bound); };
  auto Any = [&] { return static_cast<std::uint8_t>(Pick(256)); };
  while (Out.size() < Size) {
    const unsigned Kind = Pick(1000);
    if (Kind < Stops) {
      const std::uint8_t Stop[] = {Dvi::eop, Dvi::fnt1, Dvi::fnt_def1, Dvi::xxx1 + 1, 250,
                                   Dvi::fnt_num_0 + 40};
      Out.push_back(Stop[Pick(6)]);
    } else if (Kind < 600) {
      for (unsigned c = Pick(30); c > 0; --c)
        Out.push_back(static_cast<std::uint8_t>(Pick(128)));
    } else if (Kind < 950) {
      const std::uint8_t Firsts[] = {Dvi::set1, Dvi::put1, Dvi::right1, Dvi::w1,
                                     Dvi::x1,   Dvi::down1, Dvi::y1,    Dvi::z1};
      const unsigned m = Pick(4);
      Out.push_back(static_cast<std::uint8_t>(Firsts[Pick(8)] + m));
      for (unsigned b = 0; b <= m; ++b)
        Out.push_back(Any());
    } else if (Kind < 965) {
      Out.push_back(Pick(2) ? Dvi::set_rule : Dvi::put_rule);
      for (int b = 0; b < 8; ++b)
        Out.push_back(Any());
    } else if (Kind < 980) {
      const unsigned Length = Pick(2) ? Pick(8) : Pick(256);
      Out.push_back(Dvi::xxx1);
      Out.push_back(static_cast<std::uint8_t>(Length));
      for (unsigned b = 0; b < Length; ++b)
        Out.push_back(b == 0 && Pick(4) == 0 ? std::uint8_t{'c'} : Any());
    } else if (Kind < 990) {
      const std::uint8_t One[] = {Dvi::nop, Dvi::push, Dvi::pop, Dvi::w0, Dvi::x0, Dvi::y0,
                                  Dvi::z0,  Dvi::fnt_num_0 + 5};
      Out.push_back(One[Pick(8)]);
    } else { // a selection by fnt1, mostly of a font defined from 64 on
      Out.push_back(Dvi::fnt1);
      Out.push_back(static_cast<std::uint8_t>(Pick(8) != 0 ? 64 + Pick(36) : Pick(256)));
    }
  }
  return Out;
}

} // namespace

TEST(UnchangedPass, EveryMethodFindsThePlainRun) {
  const std::array<std::uint8_t, PassTableSize> Lengths = TestLengths();
  std::mt19937 Random(12);
  int Checked = 0;
  for (const unsigned Stops : {0u, 2u, 30u})
    for (int Round = 0; Round < 60; ++Round) {
      const std::vector<std::uint8_t> Bytes = PageLike(Random, 4096, Stops);
      // Ends anywhere: inside a command, inside a special, at every window offset.
      for (std::int64_t n = 0; n <= static_cast<std::int64_t>(Bytes.size());
           n += n < 300 ? 1 : 1 + static_cast<std::int64_t>(Random() % 97)) {
        const std::int64_t Plain = UnchangedRunBy(PassMethod::Plain, Bytes.data(), n, Lengths.data());
        for (const PassMethod Method :
             {PassMethod::Windows16, PassMethod::Windows32, PassMethod::Windows64}) {
          if (!PassMethodAvailable(Method))
            continue;
          ASSERT_EQ(Plain, UnchangedRunBy(Method, Bytes.data(), n, Lengths.data()))
              << "method " << static_cast<int>(Method) << ", stops " << Stops << ", round "
              << Round << ", n " << n;
          ++Checked;
        }
        ASSERT_EQ(Plain, UnchangedRun(Bytes.data(), n, Lengths.data()));
      }
    }
  // Every x86-64 has the 16-byte windows; elsewhere only the plain method exists.
  EXPECT_EQ(PassMethodAvailable(PassMethod::Windows16), Checked > 0);
}

TEST(UnchangedPass, Fnt1GoesUnchangedOnlyForFontsItsTableNames) {
  // After 70 'a' characters, so that the wide windows meet the selection too.
  const std::array<std::uint8_t, PassTableSize> Lengths = TestLengths();
  struct Case {
    std::vector<std::uint8_t> Tail;
    std::int64_t Run; // past the characters
  };
  const Case Cases[] = {
      {{Dvi::fnt1, 70, 'b'}, 3},          // defined from 64 on: unchanged
      {{Dvi::fnt1, 99, Dvi::fnt1, 64}, 4},
      {{Dvi::fnt1, 20, 'b'}, 0},          // below 64: the copier shortens it
      {{Dvi::fnt1, 100, 'b'}, 0},         // not defined yet
      {{Dvi::fnt1}, 0},                   // its font number lies past the bytes
      {{Dvi::fnt1 + 1, 0, 70, 'b'}, 0},   // fnt2 always stops
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::PrintToString(C.Tail));
    std::vector<std::uint8_t> Bytes(70, 'a');
    Bytes.insert(Bytes.end(), C.Tail.begin(), C.Tail.end());
    Bytes.resize(Bytes.size() + 80, Dvi::eop); // room for every window, after an eop
    const auto n = static_cast<std::int64_t>(70 + C.Tail.size());
    for (const PassMethod Method :
         {PassMethod::Plain, PassMethod::Windows16, PassMethod::Windows32, PassMethod::Windows64}) {
      if (PassMethodAvailable(Method)) {
        EXPECT_EQ(70 + C.Run, UnchangedRunBy(Method, Bytes.data(), n, Lengths.data()))
            << "method " << static_cast<int>(Method);
        EXPECT_EQ(70 + C.Run, UnchangedRunBy(Method, Bytes.data(), n + 80, Lengths.data()))
            << "method " << static_cast<int>(Method) << ", with the eops";
      }
    }
  }
}
