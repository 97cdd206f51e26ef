// The pass over the commands of a page that go to the output exactly as they
// stand: the copier's fast path. Given the bytes of the input from a command
// start to the end of its block, it finds how far the run of such commands
// goes, so that the copier appends the whole run with one move.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/Dvi.hpp"

// A table of the pass has three parts of 256 entries: the length of each
// opcode; from SpecialStops on, by first text byte, which xxx1 stop the pass
// (set: it stops); from Fnt1Lengths on, by font number, the length of an fnt1
// selection that goes out as it stands (2), or 0 where it stops the pass.
inline constexpr std::size_t SpecialStops = 256;
inline constexpr std::size_t Fnt1Lengths = 512;
inline constexpr std::size_t PassTableSize = 768;

// The length in bytes (opcode and parameters) of each command that goes to the
// output exactly as it stands wherever it is met: characters, rules, moves,
// nop, push and pop. 0 for every other command. Size is 256, or PassTableSize
// for the tables of the pass, with all later entries 0.
template <std::size_t Size = 256>
constexpr std::array<std::uint8_t, Size> PlainCommandLengths() {
  std::array<std::uint8_t, Size> T{};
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

// The length of the longest run of whole commands at the start of
// Bytes[0..n) that go to the output unchanged. Lengths holds, for each
// opcode, the length of the command (opcode and parameters) when it goes out
// unchanged, or 0 when the copier must look at it; every opcode below 128 has
// length 1. An xxx1 counts as unchanged by its own length parameter, unless
// Lengths[SpecialStops + its first text byte] is set; an fnt1 whose opcode
// entry is 0 takes Lengths[Fnt1Lengths + its font number]. Lengths has
// PassTableSize entries, and no fixed length above 9.
[[nodiscard]] std::int64_t UnchangedRun(const std::uint8_t* Bytes, std::int64_t n,
                                        const std::uint8_t* Lengths);

// The methods of the pass, for the tests and the microbenchmarks: one command
// at a time; 8 bytes at a time in a 64-bit word (every processor); 16-byte
// windows with SSSE3, two of them at a time with AVX2, 64-byte windows with
// AVX-512 VBMI (x86-64); 16-byte windows with NEON (aarch64). UnchangedRun
// uses the best the processor has, chosen once at start-up on x86-64 and when
// the program is built elsewhere; a build may fix it (QUIRLEX_PASS_METHOD),
// and then uses it wherever the processor has it.
enum class PassMethod { Plain, Word, Ssse3, Avx2, Avx512, Neon };
[[nodiscard]] bool PassMethodAvailable(PassMethod Method);
// The method that UnchangedRun uses.
[[nodiscard]] PassMethod UnchangedRunMethod();
// UnchangedRun by the given method, which must be available.
[[nodiscard]] std::int64_t UnchangedRunBy(PassMethod Method, const std::uint8_t* Bytes,
                                          std::int64_t n, const std::uint8_t* Lengths);
