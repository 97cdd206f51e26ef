// The pass over unchanged commands: every method finds the same run as the
// plain one, command by command, on page-like bytes of every shape.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "common/Dvi.hpp"
#include "dvi/UnchangedPass.hpp"

namespace {

// The copier's table with fonts 0 to 31 and 64 to 99 already defined: their
// fnt_num and fnt1 selections go out unchanged, the others stop the run; so
// does an xxx1 whose text starts with 'c', unless every special goes
// unchanged, as when the copier does not follow the colour specials.
PassTable TestLengths(bool EverySpecial = false) {
  PassTable T = PlainPassTable();
  for (std::size_t k = 0; k < 32; ++k)
    T.Lengths[Dvi::fnt_num_0 + k] = 1;
  for (std::size_t k = 64; k < 100; ++k)
    T.Fnt1Lengths[k] = 2;
  T.SpecialStops['c'] = !EverySpecial;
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
      const std::uint8_t Stop[] = {Dvi::eop,      Dvi::fnt1, Dvi::fnt_def1,
                                   Dvi::xxx1 + 1, 250,       Dvi::fnt_num_0 + 40};
      Out.push_back(Stop[Pick(6)]);
    } else if (Kind < 600) {
      for (unsigned c = Pick(30); c > 0; --c)
        Out.push_back(static_cast<std::uint8_t>(Pick(128)));
    } else if (Kind < 950) {
      const std::uint8_t Firsts[] = {Dvi::set1, Dvi::put1,  Dvi::right1, Dvi::w1,
                                     Dvi::x1,   Dvi::down1, Dvi::y1,     Dvi::z1};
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
      const std::uint8_t One[] = {Dvi::nop, Dvi::push, Dvi::pop, Dvi::w0,
                                  Dvi::x0,  Dvi::y0,   Dvi::z0,  Dvi::fnt_num_0 + 5};
      Out.push_back(One[Pick(8)]);
    } else { // a selection by fnt1, mostly of a font defined from 64 on
      Out.push_back(Dvi::fnt1);
      Out.push_back(static_cast<std::uint8_t>(Pick(8) != 0 ? 64 + Pick(36) : Pick(256)));
    }
  }
  return Out;
}

// Every method, the plain one first; a test skips those the processor lacks.
constexpr PassMethod AllMethods[] = {PassMethod::Plain, PassMethod::Word,   PassMethod::Ssse3,
                                     PassMethod::Avx2,  PassMethod::Avx512, PassMethod::Neon};

// A table of any shape the pass may meet: every opcode from 128 on with a
// length from 0 to 9, and any specials and fnt1 selections let through: the
// xxx1 stop at no first text byte, at a few (the AVX2 windows compare up to
// eight), or at many.
PassTable RandomLengths(std::mt19937& Random) {
  PassTable T = PlainPassTable();
  for (std::size_t k = 128; k < 256; ++k)
    T.Lengths[k] = static_cast<std::uint8_t>(Random() % 3 == 0 ? 0 : Random() % 10);
  T.Lengths[Dvi::xxx1] = 0;
  switch (Random() % 3) {
  case 0: // none
    break;
  case 1: // one to nine, most of them the bytes that text starts with
    for (auto Few = 1 + Random() % 9; Few > 0; --Few)
      T.SpecialStops[Random() % 2 == 0 ? Random() % 256 : 'a' + Random() % 26] = 1;
    break;
  default:
    for (std::uint8_t& Stop : T.SpecialStops)
      Stop = Random() % 4 == 0;
    break;
  }
  for (std::uint8_t& Length : T.Fnt1Lengths)
    Length = Random() % 2 == 0 ? 2 : 0;
  return T;
}

// Checks every method against the plain one on Bytes cut at every end up to
// 300 and then at random ends. Returns how many comparisons were made.
int CompareMethods(const std::vector<std::uint8_t>& Bytes, const PassTable& Lengths,
                   std::mt19937& Random) {
  int Checked = 0;
  for (std::int64_t n = 0; n <= static_cast<std::int64_t>(Bytes.size());
       n += n < 300 ? 1 : 1 + static_cast<std::int64_t>(Random() % 97)) {
    const std::int64_t Plain = UnchangedRunBy(PassMethod::Plain, Bytes.data(), n, Lengths);
    for (const PassMethod Method : AllMethods) {
      if (!PassMethodAvailable(Method))
        continue;
      EXPECT_EQ(Plain, UnchangedRunBy(Method, Bytes.data(), n, Lengths))
          << "method " << static_cast<int>(Method) << ", n " << n;
      if (testing::Test::HasFailure())
        return Checked;
      ++Checked;
    }
    EXPECT_EQ(Plain, UnchangedRun(Bytes.data(), n, Lengths));
  }
  return Checked;
}

} // namespace

TEST(UnchangedPass, EveryMethodFindsThePlainRun) {
  std::mt19937 Random(12);
  int Checked = 0;
  for (const bool EverySpecial : {false, true})
    for (const unsigned Stops : {0u, 2u, 30u})
      for (int Round = 0; Round < 40; ++Round) {
        SCOPED_TRACE(testing::Message() << "every special " << EverySpecial << ", stops " << Stops
                                        << ", round " << Round);
        Checked += CompareMethods(PageLike(Random, 4096, Stops), TestLengths(EverySpecial), Random);
        ASSERT_FALSE(HasFailure());
      }
  // The word method runs everywhere.
  EXPECT_GT(Checked, 0);
}

// The vector methods look the lengths up in the table they are given, so any
// table must give the same runs: random lengths on pages of random bytes and
// of page-like ones.
TEST(UnchangedPass, EveryMethodFollowsAnyTable) {
  std::mt19937 Random(7);
  for (int Round = 0; Round < 80; ++Round) {
    SCOPED_TRACE(testing::Message() << "round " << Round);
    const PassTable Lengths = RandomLengths(Random);
    std::vector<std::uint8_t> Bytes = PageLike(Random, 2048, 0);
    if (Round % 2 == 0)
      for (std::uint8_t& b : Bytes)
        b = static_cast<std::uint8_t>(Random() % 4 == 0 ? Random() : Random() % 128);
    CompareMethods(Bytes, Lengths, Random);
    ASSERT_FALSE(HasFailure());
  }
}

// The windows that compare the first text bytes the table stops at, one by
// one, hold up to eight of them: tables that stop at one to ten letters, on
// pages whose specials start with each letter in turn.
TEST(UnchangedPass, SpecialsStopAtEachOfAFewFirstLetters) {
  std::mt19937 Random(5);
  std::vector<std::uint8_t> Bytes;
  for (int k = 0; k < 200; ++k) {
    Bytes.insert(Bytes.end(), Random() % 40, 'x');
    const auto Length = static_cast<std::uint8_t>(1 + Random() % 60);
    Bytes.insert(Bytes.end(), {Dvi::xxx1, Length, static_cast<std::uint8_t>('a' + k % 11)});
    Bytes.insert(Bytes.end(), Length - 1U, 'y');
  }
  for (int Letters = 1; Letters <= 10; ++Letters) {
    SCOPED_TRACE(testing::Message() << Letters << " letters");
    PassTable Lengths = PlainPassTable();
    for (int i = 0; i < Letters; ++i)
      Lengths.SpecialStops['a' + static_cast<std::size_t>(i)] = 1;
    // From each special on, so that every letter starts a run.
    for (std::size_t From = 0; From < Bytes.size(); ++From)
      if (Bytes[From] == Dvi::xxx1 && From + 2 < Bytes.size()) {
        const std::int64_t n = static_cast<std::int64_t>(Bytes.size() - From);
        const std::int64_t Plain = UnchangedRunBy(PassMethod::Plain, &Bytes[From], n, Lengths);
        for (const PassMethod Method : AllMethods) {
          if (PassMethodAvailable(Method)) {
            ASSERT_EQ(Plain, UnchangedRunBy(Method, &Bytes[From], n, Lengths))
                << "method " << static_cast<int>(Method) << ", from " << From;
          }
        }
      }
  }
}

// One command after 0 to 140 characters, so that it meets every place in the
// windows of every method, followed by characters and an eop: the run ends
// where each case says.
TEST(UnchangedPass, EveryCommandAtEveryPlaceOfAWindow) {
  struct Case {
    std::vector<std::uint8_t> Command;
    bool Passes;
  };
  std::vector<std::uint8_t> LongSpecial = {Dvi::xxx1, 200};
  LongSpecial.resize(202, 0x90); // its text looks like commands
  // The longest special the 64-byte windows pass whole, and one byte more.
  std::vector<std::uint8_t> Special62 = {Dvi::xxx1, 62};
  Special62.resize(64, Dvi::xxx1);
  std::vector<std::uint8_t> Special63 = {Dvi::xxx1, 63};
  Special63.resize(65, Dvi::eop);
  std::vector<std::uint8_t> Special125 = {Dvi::xxx1, 125};
  Special125.resize(127, Dvi::bop);
  std::vector<std::uint8_t> Special126 = {Dvi::xxx1, 126};
  Special126.resize(128, Dvi::xxx1);
  const Case Cases[] = {
      {{Dvi::set_rule, 1, 2, 3, 4, 5, 6, 7, 8}, true}, // the longest: 8 bytes past its opcode
      {{Dvi::right1 + 3, 0xFF, 0xFF, 0xFE, 0x0C}, true},
      {{Dvi::w0}, true},
      {{Dvi::fnt_num_0 + 3}, true}, // a font already defined
      {{Dvi::xxx1, 0}, true},
      {{Dvi::xxx1, 3, 'a', Dvi::eop, Dvi::bop}, true}, // a special whose text holds opcodes
      {LongSpecial, true},
      {Special62, true},
      {Special63, true},
      {Special125, true},
      {Special126, true},
      {{Dvi::fnt1, 70}, true},
      {{Dvi::xxx1, 1, 'c'}, false}, // a special the copier looks at
      {{Dvi::fnt1, 20}, false},
      {{Dvi::fnt_num_0 + 40}, false},
      {{Dvi::fnt_def1}, false},
      {{Dvi::bop}, false},
      {{255}, false},
  };
  for (const bool EverySpecial : {false, true})
    for (const Case& C : Cases) {
      const PassTable Lengths = TestLengths(EverySpecial);
      // A special the copier looks at when it follows the colour specials.
      const bool Passes = C.Passes || (EverySpecial && C.Command[0] == Dvi::xxx1);
      for (std::size_t Before = 0; Before <= 140; ++Before) {
        std::vector<std::uint8_t> Bytes(Before, 'a');
        Bytes.insert(Bytes.end(), C.Command.begin(), C.Command.end());
        const std::size_t After = Bytes.size() + Before % 19;
        Bytes.resize(After, 'b');
        Bytes.resize(After + 100, Dvi::eop);
        const auto Expected = static_cast<std::int64_t>(Passes ? After : Before);
        for (const PassMethod Method : AllMethods) {
          if (!PassMethodAvailable(Method))
            continue;
          ASSERT_EQ(Expected, UnchangedRunBy(Method, Bytes.data(),
                                             static_cast<std::int64_t>(Bytes.size()), Lengths))
              << "method " << static_cast<int>(Method) << ", command "
              << testing::PrintToString(C.Command) << " after " << Before << ", every special "
              << EverySpecial;
        }
      }
    }
}

// The vector method of each processor family runs here, so that the tests
// above compare it (the aarch64 build runs them under an emulator).
TEST(UnchangedPass, TheProcessorsVectorMethodIsCompared) {
#if defined(__aarch64__)
  EXPECT_TRUE(PassMethodAvailable(PassMethod::Neon));
#elif defined(__x86_64__)
  EXPECT_TRUE(PassMethodAvailable(PassMethod::Ssse3)); // every x86-64 since 2011
#else
  GTEST_SKIP() << "no vector method for this processor";
#endif
}

TEST(UnchangedPass, Fnt1GoesUnchangedOnlyForFontsItsTableNames) {
  // After 70 'a' characters, so that the wide windows meet the selection too.
  const PassTable Lengths = TestLengths();
  struct Case {
    std::vector<std::uint8_t> Tail;
    std::int64_t Run; // past the characters
  };
  const Case Cases[] = {
      {{Dvi::fnt1, 70, 'b'}, 3}, // defined from 64 on: unchanged
      {{Dvi::fnt1, 99, Dvi::fnt1, 64}, 4},
      {{Dvi::fnt1, 20, 'b'}, 0},        // below 64: the copier shortens it
      {{Dvi::fnt1, 100, 'b'}, 0},       // not defined yet
      {{Dvi::fnt1}, 0},                 // its font number lies past the bytes
      {{Dvi::fnt1 + 1, 0, 70, 'b'}, 0}, // fnt2 always stops
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::PrintToString(C.Tail));
    std::vector<std::uint8_t> Bytes(70, 'a');
    Bytes.insert(Bytes.end(), C.Tail.begin(), C.Tail.end());
    Bytes.resize(Bytes.size() + 80, Dvi::eop); // room for every window, after an eop
    const auto n = static_cast<std::int64_t>(70 + C.Tail.size());
    for (const PassMethod Method : AllMethods) {
      if (PassMethodAvailable(Method)) {
        EXPECT_EQ(70 + C.Run, UnchangedRunBy(Method, Bytes.data(), n, Lengths))
            << "method " << static_cast<int>(Method);
        EXPECT_EQ(70 + C.Run, UnchangedRunBy(Method, Bytes.data(), n + 80, Lengths))
            << "method " << static_cast<int>(Method) << ", with the eops";
      }
    }
  }
}
