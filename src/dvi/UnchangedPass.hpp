// The pass over the commands of a page that go to the output exactly as they
// stand: the copier's fast path. Given the bytes of the input from a command
// start to the end of its block, it finds how far the run of such commands
// goes, so that the copier appends the whole run with one move.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/Dvi.hpp"
#include "dvi/Commands.hpp"

// The table of a pass: by opcode, the length of each command (opcode and
// parameters) when it goes out unchanged, or 0 when the caller must look at
// it, every opcode below 128 with length 1 and no fixed length above 9; by
// first text byte, which xxx1 stop the pass (set: it stops); by font number,
// the length of an fnt1 selection that goes out as it stands (2), or 0 where
// it stops the pass.
struct PassTable {
  std::array<std::uint8_t, 256> Lengths{};
  std::array<std::uint8_t, 256> SpecialStops{};
  std::array<std::uint8_t, 256> Fnt1Lengths{};
};
static_assert(sizeof(PassTable) == 768);

// The table with the commands that go to the output exactly as they stand
// wherever they are met (DviCommands::PlainLengths), and nothing else.
constexpr PassTable PlainPassTable() { return PassTable{DviCommands::PlainLengths(), {}, {}}; }

// The length of the longest run of whole commands at the start of
// Bytes[0..n) that go to the output unchanged by Table. An xxx1 counts as
// unchanged by its own length parameter, unless Table.SpecialStops of its
// first text byte is set; an fnt1 whose opcode entry is 0 takes
// Table.Fnt1Lengths of its font number.
[[nodiscard]] std::int64_t UnchangedRun(const std::uint8_t* Bytes, std::int64_t n,
                                        const PassTable& Table);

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
                                          std::int64_t n, const PassTable& Table);
