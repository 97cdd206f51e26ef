// The pass over the commands of a page that go to the output exactly as they
// stand: the copier's fast path. Given the bytes of the input from a command
// start to the end of its block, it finds how far the run of such commands
// goes, so that the copier appends the whole run with one move.
#pragma once

#include <cstdint>

// The length of the longest run of whole commands at the start of
// Bytes[0..n) that go to the output unchanged. Lengths holds, for each
// opcode, the length of the command (opcode and parameters) when it goes out
// unchanged, or 0 when the copier must look at it; every opcode below 128 has
// length 1. An xxx1 counts as unchanged by its own length parameter, unless
// Lengths[256 + its first text byte] is set: Lengths has 512 entries.
[[nodiscard]] std::int64_t UnchangedRun(const std::uint8_t* Bytes, std::int64_t n,
                                        const std::uint8_t* Lengths);

// The methods of the pass, for the tests and the microbenchmarks: one command
// at a time, and windows of 16, 32 and 64 bytes. UnchangedRun uses the widest
// the processor has.
enum class PassMethod { Plain, Windows16, Windows32, Windows64 };
[[nodiscard]] bool PassMethodAvailable(PassMethod Method);
// UnchangedRun by the given method, which must be available.
[[nodiscard]] std::int64_t UnchangedRunBy(PassMethod Method, const std::uint8_t* Bytes,
                                          std::int64_t n, const std::uint8_t* Lengths);
