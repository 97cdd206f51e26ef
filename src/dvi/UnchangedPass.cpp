// The pass over unchanged commands. Most of a page is characters (one-byte
// commands) with a multi-byte command every dozen bytes or so: a kern, a move,
// a word space. The vector methods take no step per command: a table lookup
// gives the length of the command that would start at each byte of a window,
// and so the byte where the next command would start, Next[j] = j + length
// (Next[j] = j at a command that the table does not let through). Composing
// Next with itself k times gives, for every byte, where the commands from it
// lead after 2^k commands: out of the window, or onto such a stop. The
// compositions do not depend on where the window's first command starts, so
// consecutive windows overlap in the processor; only one lookup per window,
// at the start carried over from the window before, lies on the chain from
// window to window. A stop is then looked at one command at a time: a special
// (xxx1), whose length is in its parameter, or an fnt1 that the table lets
// through, is stepped over and the window's compositions tell where the
// commands after it lead; any other stop ends the run.
//
// The methods, from the widest: 64-byte windows (AVX-512 VBMI, two-table
// byte permutes), 16-byte windows two to a register (AVX2, shuffles within
// each 128-bit half), 16-byte windows (SSSE3), 16-byte windows with 64-byte
// table lookups (NEON, aarch64), then 8 bytes at a time in a 64-bit word,
// which marks the bytes of a block that may start a command longer than one
// byte and steps from one such command to the next (every processor), and
// one command at a time. Each vector method needs the fixed lengths of the
// table to be at most 9, as those of DVI are: a command then reaches at most
// 8 bytes past its window.
#include "dvi/UnchangedPass.hpp"

#include <array>
#include <bit>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#if defined(__aarch64__)
#include <arm_neon.h>
#endif

#include "common/Dvi.hpp"

// The vector methods are compiled each for the features of its processor:
// the functions of a region are built for them, and are called only where
// the processor has them. The window algorithm is one file, included in each
// method's region.
#if defined(__clang__)
#define QUIRLEX_PRAGMA(Text) _Pragma(#Text)
#define QUIRLEX_TARGET_REGION(Features)                                                            \
  QUIRLEX_PRAGMA(clang attribute push(__attribute__((target(Features))), apply_to = function))
#define QUIRLEX_END_TARGET_REGION _Pragma("clang attribute pop")
#else
#define QUIRLEX_PRAGMA(Text) _Pragma(#Text)
#define QUIRLEX_TARGET_REGION(Features)                                                            \
  QUIRLEX_PRAGMA(GCC push_options) QUIRLEX_PRAGMA(GCC target(Features))
#define QUIRLEX_END_TARGET_REGION _Pragma("GCC pop_options")
#endif

namespace {
// The length of the command at Bytes[k] if it goes to the output unchanged and
// lies whole in Bytes[0..n), else 0. Table.Lengths holds the fixed lengths;
// an xxx1 takes its length from its parameter, unless the entry of its first
// text byte in Table.SpecialStops is set, and an fnt1 its length from the
// entry of its font number in Table.Fnt1Lengths.
[[gnu::always_inline]] inline std::int64_t CommandLength(const std::uint8_t* Bytes, std::int64_t k,
                                                         std::int64_t n, const PassTable& Table) {
  if (k >= n)
    return 0;
  const std::uint8_t op = Bytes[k];
  std::int64_t Len = Table.Lengths[op];
  if (Len == 0) {
    if (op == Dvi::xxx1 && k + 2 < n && Table.SpecialStops[Bytes[k + 2]] == 0)
      Len = std::int64_t{Bytes[k + 1]} + 2;
    else if (op == Dvi::fnt1 && k + 1 < n)
      Len = Table.Fnt1Lengths[Bytes[k + 1]];
  }
  return k + Len <= n ? Len : 0;
}

std::int64_t PassPlain(const std::uint8_t* Bytes, std::int64_t k, std::int64_t n,
                       const PassTable& Table) {
  for (;;) {
    const std::int64_t Len = CommandLength(Bytes, k, n, Table);
    if (Len == 0)
      return k;
    k += Len;
  }
}

// The longest command of fixed length: 9 bytes (set_rule, put_rule).
constexpr std::int64_t CommandReach = 8; // bytes past a window that its commands can reach

// Eight bytes at a time, in any processor. Most commands of a page have one
// byte: the characters (below 128) and, among the others, the word spaces w0
// and x0. So the bytes of a 64-byte block that may start a longer command or
// a stop, those from 128 on other than w0 and x0, are marked first, eight at
// a time in a 64-bit word and independently of where the commands start; the
// pass then steps only from one marked command to the next marked byte after
// it, over the one-byte commands between. Marked bytes inside a command's
// parameters are passed over with it.
[[gnu::always_inline]] inline std::uint64_t LoadWord(const std::uint8_t* Bytes) {
  std::uint64_t Word;
  std::memcpy(&Word, Bytes, sizeof Word);
  if constexpr (std::endian::native == std::endian::big) { // the first byte lowest
    Word = (Word & 0x00000000FFFFFFFFu) << 32 | (Word & 0xFFFFFFFF00000000u) >> 32;
    Word = (Word & 0x0000FFFF0000FFFFu) << 16 | (Word & 0xFFFF0000FFFF0000u) >> 16;
    Word = (Word & 0x00FF00FF00FF00FFu) << 8 | (Word & 0xFF00FF00FF00FF00u) >> 8;
  }
  return Word;
}

// The pass over 64-byte blocks, with the bytes w0 and x0 (First and Second,
// in every byte of the word) left unmarked when Exclude is set.
template <bool Exclude>
std::int64_t PassMarked(const std::uint8_t* Bytes, std::int64_t n, const PassTable& Table,
                        std::uint64_t First, std::uint64_t Second) {
  constexpr std::uint64_t HighBits = 0x8080808080808080u;
  constexpr std::uint64_t LowBits = 0x7F7F7F7F7F7F7F7Fu;
  // A byte is marked when its high bit is set and it differs from both. With
  // the high bit set in every byte, the exclusive-or with either leaves a byte
  // below 128, which is not 0 exactly when 127 added to it sets the high bit,
  // without a carry into the next byte.
  const auto Marks = [=](std::uint64_t Word) {
    std::uint64_t High = Word & HighBits;
    if constexpr (Exclude) {
      const std::uint64_t Raised = Word | HighBits;
      High &= ((Raised ^ First) + LowBits) & ((Raised ^ Second) + LowBits);
    }
    return High * 0x0002040810204081u >> 56; // bit j for byte j
  };
  constexpr std::int64_t Block = 64;
  std::int64_t Base = 0;
  std::int64_t Offset = 0; // of the block's first command, 0 to 63
  while (Base + Block + CommandReach <= n) {
    std::uint64_t Marked = 0;
    for (int w = 0; w < 8; ++w)
      Marked |= Marks(LoadWord(Bytes + Base + 8 * w)) << 8 * w;
    Marked &= ~std::uint64_t{0} << Offset;
    std::int64_t Next = Block; // where the commands from the block lead
    while (Marked != 0) {
      const int q = std::countr_zero(Marked);
      std::int64_t Len = Table.Lengths[Bytes[Base + q]];
      if (Len == 0) [[unlikely]] {
        Len = CommandLength(Bytes, Base + q, n, Table);
        if (Len == 0)
          return Base + q;
      }
      if (q + Len >= Block) {
        Next = q + Len;
        break;
      }
      Marked &= ~std::uint64_t{0} << (q + Len);
    }
    if (Next < 2 * Block) {
      Base += Block;
      Offset = Next - Block;
    } else { // a special that reaches past the next block
      Base += Next;
      Offset = 0;
    }
  }
  return Base + Offset;
}

std::int64_t PassWords(const std::uint8_t* Bytes, std::int64_t n, const PassTable& Table) {
  // w0 and x0 are passed over unmarked where the table gives them length 1,
  // as the tables of the copier do; one of them twice where only it has.
  const bool W0 = Table.Lengths[Dvi::w0] == 1;
  const bool X0 = Table.Lengths[Dvi::x0] == 1;
  if (!W0 && !X0)
    return PassMarked<false>(Bytes, n, Table, 0, 0);
  constexpr std::uint64_t Ones = 0x0101010101010101u;
  return PassMarked<true>(Bytes, n, Table, Ones * (W0 ? Dvi::w0 : Dvi::x0),
                          Ones * (X0 ? Dvi::x0 : Dvi::w0));
}

#if defined(__x86_64__)
// The 16-byte methods look up the lengths of opcodes from 128 on with byte
// shuffles, which index 16 bytes by the low four bits of the index and give 0
// where it is negative. A length fits in four bits, so one shuffle row holds
// two rows of 16 opcodes: the first in the low four bits, the second in the
// high four. The index is the opcode minus 128 (negative for characters),
// less 32 for each shuffle row before: row i gives its entry where the
// opcode lies in row i or a later one, so each row holds the table's rows
// exclusive-or'ed with those of the row before, and the exclusive-or of the
// four lookups is the entry of the opcode's own row. Bit 4 of the opcode then
// picks the half. Every character has length 1.
//
// Where the commands from each byte of a 16-byte window lead is held plus
// 0x70, so that a byte shuffle indexed by it reads a byte of the window (0x70
// to 0x7F) or gives 0 (0x80 and beyond: out of the window); taking the larger
// of the lookup and the byte itself then keeps those that have left it.
constexpr int ShuffleBias = 0x70;

// Steps over the stops of 16-byte windows, Width bytes of them side by side,
// with the exits of each window stored as they were composed.
template <std::int64_t Width> struct StoredExits {
  alignas(32) std::uint8_t Exits[static_cast<std::size_t>(Width)];
  // The exits of a window are from its own start; one that leads into the
  // window beside it is followed there.
  [[nodiscard]] std::int64_t ExitFrom(std::int64_t Offset) const {
    while (Offset < Width) {
      const std::int64_t Exit = (Offset & ~std::int64_t{15}) + Exits[Offset] - ShuffleBias;
      if (Exit == Offset)
        break;
      Offset = Exit;
    }
    return Offset;
  }
};

QUIRLEX_TARGET_REGION("ssse3")
namespace Ssse3 {
[[gnu::always_inline]] inline __m128i PackedRow(const PassTable& Table, int i) {
  const auto Load = [&Table](int At) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(Table.Lengths.data() + At));
  };
  return _mm_or_si128(Load(128 + 32 * i), _mm_slli_epi16(Load(144 + 32 * i), 4));
}
[[gnu::always_inline]] inline __m128i ShuffleRow(const PassTable& Table, int i) {
  return i == 0 ? PackedRow(Table, 0) : _mm_xor_si128(PackedRow(Table, i), PackedRow(Table, i - 1));
}

// Sixteen bytes at a time, with the instructions of SSSE3.
struct Kernel {
  static constexpr std::int64_t Width = 16;
  static constexpr std::int64_t CarriedAfterStop = 0;
  static constexpr bool SpecialsInWindows = false;
  __m128i Rows[4];

  explicit Kernel(const PassTable& Table) {
    for (int i = 0; i < 4; ++i)
      Rows[i] = ShuffleRow(Table, i);
  }
  static constexpr std::int64_t Reach(bool) { return Width + CommandReach; }
  static __m128i Start(std::int64_t Offset) {
    return _mm_set1_epi8(static_cast<char>(ShuffleBias + Offset));
  }
  [[gnu::always_inline]] __m128i Exits(const std::uint8_t* Bytes, std::int64_t At, bool) const {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bytes + At));
    const __m128i Index = _mm_xor_si128(v, _mm_set1_epi8(-128));
    const __m128i Both = _mm_xor_si128(
        _mm_xor_si128(_mm_shuffle_epi8(Rows[0], Index),
                      _mm_shuffle_epi8(Rows[1], _mm_subs_epi8(Index, _mm_set1_epi8(32)))),
        _mm_xor_si128(_mm_shuffle_epi8(Rows[2], _mm_subs_epi8(Index, _mm_set1_epi8(64))),
                      _mm_shuffle_epi8(Rows[3], _mm_subs_epi8(Index, _mm_set1_epi8(96)))));
    const __m128i Nibble = _mm_set1_epi8(0x0F);
    const __m128i Second =
        _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(0x10)), _mm_set1_epi8(0x10));
    __m128i Len =
        _mm_or_si128(_mm_andnot_si128(Second, _mm_and_si128(Both, Nibble)),
                     _mm_and_si128(Second, _mm_and_si128(_mm_srli_epi16(Both, 4), Nibble)));
    // Characters: all -1 from the comparison, which subtracted adds 1.
    Len = _mm_sub_epi8(Len, _mm_cmplt_epi8(Index, _mm_setzero_si128()));
    __m128i Next = _mm_add_epi8(_mm_setr_epi8(0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78,
                                              0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F),
                                Len);
    for (int Step = 0; Step < 4; ++Step) // after 16 commands, every byte has left
      Next = _mm_max_epu8(Next, _mm_shuffle_epi8(Next, Next));
    return Next;
  }
  [[gnu::always_inline]] static __m128i Follow(__m128i Exits, __m128i Start) {
    return _mm_shuffle_epi8(Exits, Start);
  }
  [[gnu::always_inline]] static bool IntoNext(__m128i Exit) {
    return _mm_movemask_epi8(Exit) == 0xFFFF;
  }
  [[gnu::always_inline]] static __m128i Carry(__m128i Exit) {
    return _mm_sub_epi8(Exit, _mm_set1_epi8(16));
  }
  [[gnu::always_inline]] static std::int64_t StartOffset(__m128i Start) {
    return static_cast<std::uint8_t>(_mm_cvtsi128_si32(Start)) - ShuffleBias;
  }
  static std::int64_t Offset(__m128i Exit) { return StartOffset(Exit); }
  static StoredExits<16> Stepper(__m128i Exits) {
    StoredExits<16> Steps;
    _mm_store_si128(reinterpret_cast<__m128i*>(Steps.Exits), Exits);
    return Steps;
  }
};

#include "dvi/PassWindows.inl"

std::int64_t Pass(const std::uint8_t* Bytes, std::int64_t n, const PassTable& Table) {
  return PassWindows(Bytes, n, Table, Kernel(Table));
}
} // namespace Ssse3
QUIRLEX_END_TARGET_REGION

// Thirty-two bytes at a time: the same 16-byte windows, two to a register, as
// the AVX2 shuffles work within each 128-bit half. Where the table stops at
// the xxx1 of a few first text bytes only (none, as the copier's table when
// it follows no colour, or the few letters of the driver state's kinds), an
// xxx1 of up to 127 bytes is passed like any other command, its length taken
// from the byte after its opcode, unless its first text byte is one of those:
// the window's bytes then lead up to 142 bytes past it, and those far enough
// from the end of the bytes have their xxx1 passed so.
QUIRLEX_TARGET_REGION("avx2")
namespace Avx2 {
constexpr int MostStopBytes = 8; // first text bytes compared in the windows

// 32 bytes of Value. The constants of the windows are read from memory, where
// an instruction takes them as its operand: built in a register, each would
// cost the loop instructions of its own.
struct alignas(32) Splat {
  std::uint8_t Bytes[32];
  explicit constexpr Splat(std::uint8_t Value) : Bytes{} {
    for (std::uint8_t& b : Bytes)
      b = Value;
  }
  [[gnu::always_inline]] __m256i Get() const {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(Bytes));
  }
};
constexpr Splat Xxx1s{Dvi::xxx1}, Twos{2}, LongestShort{125};

// The first text bytes whose xxx1 stop the pass, where there are at most
// MostStopBytes of them.
struct StopBytes {
  std::array<char, MostStopBytes> Bytes{};
  int Count = 0;
};

// The windows, with the first text bytes of Stops compared (CompareStops) or
// none.
template <bool CompareStops> struct Kernel {
  static constexpr std::int64_t Width = 32;
  static constexpr std::int64_t CarriedAfterStop = 0;
  bool SpecialsInWindows; // the xxx1 are passed in the windows
  int StopCount = 0;
  __m256i Rows[4];
  // Each stop byte in every byte, made once for the windows of a pass.
  __m256i StopSplats[MostStopBytes];

  Kernel(const PassTable& Table, const StopBytes& Stops, bool InWindows)
      : SpecialsInWindows(InWindows), StopCount(CompareStops ? Stops.Count : 0) {
    for (int i = 0; i < 4; ++i)
      Rows[i] = _mm256_broadcastsi128_si256(Ssse3::ShuffleRow(Table, i));
    for (int i = 0; i < StopCount; ++i)
      StopSplats[i] = _mm256_set1_epi8(Stops.Bytes[static_cast<std::size_t>(i)]);
  }
  static constexpr std::int64_t Reach(bool WithSpecials) {
    return WithSpecials ? 16 + 15 + 2 + 125 : Width + CommandReach;
  }
  static __m128i Start(std::int64_t Offset) {
    return _mm_set1_epi8(static_cast<char>(ShuffleBias + Offset));
  }
  [[gnu::always_inline]] __m256i Exits(const std::uint8_t* Bytes, std::int64_t At,
                                       bool WithSpecials) const {
    const __m256i Index =
        _mm256_setr_epi8(0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B,
                         0x7C, 0x7D, 0x7E, 0x7F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77,
                         0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F);
    const __m256i Nibble = _mm256_set1_epi8(0x0F);
    const __m256i Bit4 = _mm256_set1_epi8(0x10);
    const __m256i Specials = _mm256_set1_epi8(WithSpecials ? -1 : 0);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Bytes + At));
    const __m256i Idx = _mm256_xor_si256(v, _mm256_set1_epi8(-128));
    const __m256i Both = _mm256_xor_si256(
        _mm256_xor_si256(_mm256_shuffle_epi8(Rows[0], Idx),
                         _mm256_shuffle_epi8(Rows[1], _mm256_subs_epi8(Idx, _mm256_set1_epi8(32)))),
        _mm256_xor_si256(
            _mm256_shuffle_epi8(Rows[2], _mm256_subs_epi8(Idx, _mm256_set1_epi8(64))),
            _mm256_shuffle_epi8(Rows[3], _mm256_subs_epi8(Idx, _mm256_set1_epi8(96)))));
    __m256i Len = _mm256_blendv_epi8(_mm256_and_si256(Both, Nibble),
                                     _mm256_and_si256(_mm256_srli_epi16(Both, 4), Nibble),
                                     _mm256_slli_epi16(_mm256_and_si256(v, Bit4), 3));
    Len = _mm256_sub_epi8(Len, _mm256_cmpgt_epi8(_mm256_setzero_si256(), Idx));
    // An xxx1 of up to 127 bytes: 2 and its length parameter.
    const __m256i Param = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Bytes + At + 1));
    const __m256i Short = _mm256_cmpeq_epi8(_mm256_min_epu8(Param, LongestShort.Get()), Param);
    __m256i Passed =
        _mm256_and_si256(_mm256_cmpeq_epi8(v, Xxx1s.Get()), _mm256_and_si256(Short, Specials));
    if (CompareStops && _mm256_testz_si256(Passed, Passed) == 0) {
      const __m256i Text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Bytes + At + 2));
      for (int i = 0; i < StopCount; ++i)
        Passed = _mm256_andnot_si256(_mm256_cmpeq_epi8(Text, StopSplats[i]), Passed);
    }
    Len = _mm256_blendv_epi8(Len, _mm256_add_epi8(Param, Twos.Get()), Passed);
    __m256i Next = _mm256_add_epi8(Index, Len);
    for (int Step = 0; Step < 4; ++Step)
      Next = _mm256_max_epu8(Next, _mm256_shuffle_epi8(Next, Next));
    return Next;
  }
  // Where the first window's first command leads, and from there the second's.
  struct Exit {
    __m128i First, Second;
  };
  [[gnu::always_inline]] static Exit Follow(__m256i Exits, __m128i Start) {
    const __m128i Exit1 = _mm_shuffle_epi8(_mm256_castsi256_si128(Exits), Start);
    const __m128i Exit2 = _mm_shuffle_epi8(_mm256_extracti128_si256(Exits, 1),
                                           _mm_sub_epi8(Exit1, _mm_set1_epi8(16)));
    return {Exit1, Exit2};
  }
  // Both windows left, the second into the next pair (0x80 to 0x8F).
  [[gnu::always_inline]] static bool IntoNext(const Exit& E) {
    return _mm_movemask_epi8(_mm_andnot_si128(Carry(E), _mm_and_si128(E.First, E.Second))) ==
           0xFFFF;
  }
  [[gnu::always_inline]] static __m128i Carry(const Exit& E) {
    return _mm_sub_epi8(E.Second, _mm_set1_epi8(16));
  }
  [[gnu::always_inline]] static std::int64_t StartOffset(__m128i Start) {
    return static_cast<std::uint8_t>(_mm_cvtsi128_si32(Start)) - ShuffleBias;
  }
  // A stop in the first window or in the second, or an xxx1 that leads past
  // the second window or past the next pair.
  static std::int64_t Offset(const Exit& E) {
    const std::int64_t First = StartOffset(E.First);
    return First < 16 || First >= 32 ? First : 16 + StartOffset(E.Second);
  }
  static StoredExits<32> Stepper(__m256i Exits) {
    StoredExits<32> Steps;
    _mm256_store_si256(reinterpret_cast<__m256i*>(Steps.Exits), Exits);
    return Steps;
  }
};

#include "dvi/PassWindows.inl"

std::int64_t Pass(const std::uint8_t* Bytes, std::int64_t n, const PassTable& Table) {
  // The pass is started for every run of a page: the stops are found 32 at
  // a time, in four words of a bit each, without a branch; their bytes are
  // taken only where the windows compare them.
  std::array<std::uint64_t, 4> Set{};
  for (int Chunk = 0; Chunk < 256; Chunk += 32) {
    const __m256i Entries =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Table.SpecialStops.data() + Chunk));
    const auto Bits = ~static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(Entries, _mm256_setzero_si256())));
    Set[static_cast<std::size_t>(Chunk / 64)] |= std::uint64_t{Bits} << (Chunk % 64);
  }
  const int Found =
      std::popcount(Set[0]) + std::popcount(Set[1]) + std::popcount(Set[2]) + std::popcount(Set[3]);
  StopBytes Stops;
  if (Found <= MostStopBytes)
    for (std::size_t Word = 0; Word < Set.size(); ++Word)
      for (std::uint64_t Bits = Set[Word]; Bits != 0; Bits &= Bits - 1)
        Stops.Bytes[static_cast<std::size_t>(Stops.Count++)] =
            static_cast<char>(64 * Word + static_cast<std::size_t>(std::countr_zero(Bits)));
  const bool InWindows = Table.Lengths[Dvi::xxx1] == 0 && Found <= MostStopBytes;
  return Found == 0 ? PassWindows(Bytes, n, Table, Kernel<false>(Table, Stops, InWindows))
                    : PassWindows(Bytes, n, Table, Kernel<true>(Table, Stops, InWindows));
}
} // namespace Avx2
QUIRLEX_END_TARGET_REGION

// Sixty-four bytes at a time. One two-table permute gives the lengths of all
// 64 bytes (bytes from 128 on index the upper half of Lengths by their low
// seven bits; those below 128 are characters, length 1), and six compositions
// of Next tell where the commands from each byte leave the window (64 to 127)
// or stop. A window that holds an xxx1 of up to 62 text bytes whose first
// text byte the table lets through gives it its whole length, 2 and its
// length parameter, as CommandLength does: the specials that nothing follows
// are passed in the windows, and only those the table stops at are looked at
// one by one. Such a window's commands reach up to 127 bytes from its start,
// so specials are passed so while 128 bytes remain, and stepped over one by
// one near the end of the bytes.
QUIRLEX_TARGET_REGION("avx512f,avx512bw,avx512vbmi")
namespace Avx512 {
// The byte of Table that each byte of Where names, and the first byte of a
// vector. The zero-masked forms keep compilers from warning about the
// undefined lanes that the plain forms start from.
[[gnu::always_inline]] inline __m512i Lookup(__m512i Where, __m512i Table) {
  return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, Where, Table);
}
[[gnu::always_inline]] inline std::int64_t FirstByte(__m512i v) {
  return static_cast<std::uint8_t>(_mm_cvtsi128_si32(_mm512_maskz_extracti32x4_epi32(0xF, v, 0)));
}

alignas(64) constexpr std::array<std::uint8_t, 128> Positions = [] {
  std::array<std::uint8_t, 128> P{};
  for (std::size_t j = 0; j < P.size(); ++j)
    P[j] = static_cast<std::uint8_t>(j);
  return P;
}();

struct Kernel {
  static constexpr std::int64_t Width = 64;
  static constexpr std::int64_t CarriedAfterStop = 64;
  bool SpecialsInWindows;
  __m512i Upper0, Upper1;                 // the lengths of opcodes 128..191 and 192..255
  __m512i Stops0, Stops1, Stops2, Stops3; // which xxx1 stop, by first text byte

  explicit Kernel(const PassTable& Table)
      : SpecialsInWindows(Table.Lengths[Dvi::xxx1] == 0),
        Upper0(_mm512_loadu_si512(Table.Lengths.data() + 128)),
        Upper1(_mm512_loadu_si512(Table.Lengths.data() + 192)),
        Stops0(_mm512_loadu_si512(Table.SpecialStops.data())),
        Stops1(_mm512_loadu_si512(Table.SpecialStops.data() + 64)),
        Stops2(_mm512_loadu_si512(Table.SpecialStops.data() + 128)),
        Stops3(_mm512_loadu_si512(Table.SpecialStops.data() + 192)) {}
  static constexpr std::int64_t Reach(bool WithSpecials) {
    return WithSpecials ? 128 : Width + CommandReach;
  }
  static __m512i Start(std::int64_t Offset) { return _mm512_set1_epi8(static_cast<char>(Offset)); }
  [[gnu::always_inline]] __m512i Exits(const std::uint8_t* Bytes, std::int64_t At,
                                       bool WithSpecials) const {
    const __m512i Index = _mm512_load_si512(Positions.data());       // 0..63
    const __m512i Beyond = _mm512_load_si512(Positions.data() + 64); // 64..127: out of the window
    const __m512i v = _mm512_loadu_si512(Bytes + At);
    __m512i Len = _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), _mm512_set1_epi8(1),
                                         _mm512_permutex2var_epi8(Upper0, v, Upper1));
    if (const __mmask64 Specials =
            _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(Dvi::xxx1)));
        WithSpecials && Specials != 0) {
      const __m512i Param = _mm512_loadu_si512(Bytes + At + 1);
      const __m512i Text = _mm512_loadu_si512(Bytes + At + 2);
      const __m512i Stop = _mm512_mask_blend_epi8(_mm512_movepi8_mask(Text),
                                                  _mm512_permutex2var_epi8(Stops0, Text, Stops1),
                                                  _mm512_permutex2var_epi8(Stops2, Text, Stops3));
      // The longest text passed in a window: 62 bytes.
      const __mmask64 Passed = Specials & _mm512_cmple_epu8_mask(Param, _mm512_set1_epi8(62)) &
                               _mm512_testn_epi8_mask(Stop, Stop);
      Len = _mm512_mask_add_epi8(Len, Passed, Param, _mm512_set1_epi8(2));
    }
    __m512i Next = _mm512_add_epi8(Index, Len);
    for (int Step = 0; Step < 6; ++Step)
      Next = _mm512_permutex2var_epi8(Next, Next, Beyond);
    return Next;
  }
  [[gnu::always_inline]] static __m512i Follow(__m512i Exits, __m512i Start) {
    return Lookup(Start, Exits);
  }
  [[gnu::always_inline]] static bool IntoNext(__m512i Exit) { return FirstByte(Exit) >= 64; }
  [[gnu::always_inline]] static __m512i Carry(__m512i Exit) {
    return _mm512_sub_epi8(Exit, _mm512_set1_epi8(64));
  }
  [[gnu::always_inline]] static std::int64_t StartOffset(__m512i Start) { return FirstByte(Start); }
  static std::int64_t Offset(__m512i Exit) { return FirstByte(Exit); }
  // The exits are looked up where they are, in the register.
  struct Steps {
    __m512i Exits;
    [[nodiscard]] std::int64_t ExitFrom(std::int64_t Offset) const {
      return FirstByte(Lookup(_mm512_set1_epi8(static_cast<char>(Offset)), Exits));
    }
  };
  static Steps Stepper(__m512i Exits) { return {Exits}; }
};

#include "dvi/PassWindows.inl"

std::int64_t Pass(const std::uint8_t* Bytes, std::int64_t n, const PassTable& Table) {
  return PassWindows(Bytes, n, Table, Kernel(Table));
}
} // namespace Avx512
QUIRLEX_END_TARGET_REGION

// The processor's features, asked once at start-up; they are read first, since
// this may run before the runtime's own constructors.
struct X86Features {
  bool Ssse3 = false, Avx2 = false, Avx512Vbmi = false;
};
const X86Features Features = [] {
  __builtin_cpu_init();
  X86Features F;
  F.Ssse3 = __builtin_cpu_supports("ssse3") != 0;
  F.Avx2 = __builtin_cpu_supports("avx2") != 0;
  F.Avx512Vbmi =
      __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vbmi") != 0;
  return F;
}();
#endif

#if defined(__aarch64__)
// Sixteen bytes at a time with NEON: two lookups in 64-byte tables give the
// lengths of the opcodes from 128 on (an index past the table keeps the byte
// already there, 1 for the characters), and a lookup in the window's own 16
// bytes composes Next with itself (an index past them, a command that left the
// window, gives 0, so the larger of the two keeps it).
namespace Neon {
struct Kernel {
  static constexpr std::int64_t Width = 16;
  static constexpr std::int64_t CarriedAfterStop = 0;
  static constexpr bool SpecialsInWindows = false;
  uint8x16x4_t Lower, Upper; // the lengths of opcodes 128..191 and 192..255

  explicit Kernel(const PassTable& Table)
      : Lower(vld1q_u8_x4(Table.Lengths.data() + 128)),
        Upper(vld1q_u8_x4(Table.Lengths.data() + 192)) {}
  static constexpr std::int64_t Reach(bool) { return Width + CommandReach; }
  static uint8x16_t Start(std::int64_t Offset) {
    return vdupq_n_u8(static_cast<std::uint8_t>(Offset));
  }
  [[gnu::always_inline]] uint8x16_t Exits(const std::uint8_t* Bytes, std::int64_t At, bool) const {
    static constexpr std::uint8_t Positions[16] = {0, 1, 2,  3,  4,  5,  6,  7,
                                                   8, 9, 10, 11, 12, 13, 14, 15};
    const uint8x16_t v = vld1q_u8(Bytes + At);
    uint8x16_t Len = vqtbx4q_u8(vdupq_n_u8(1), Lower, veorq_u8(v, vdupq_n_u8(128)));
    Len = vqtbx4q_u8(Len, Upper, vsubq_u8(v, vdupq_n_u8(192)));
    uint8x16_t Next = vaddq_u8(vld1q_u8(Positions), Len);
    for (int Step = 0; Step < 4; ++Step)
      Next = vmaxq_u8(Next, vqtbl1q_u8(Next, Next));
    return Next;
  }
  [[gnu::always_inline]] static uint8x16_t Follow(uint8x16_t Exits, uint8x16_t Start) {
    return vqtbl1q_u8(Exits, Start);
  }
  [[gnu::always_inline]] static bool IntoNext(uint8x16_t Exit) {
    return vgetq_lane_u8(Exit, 0) >= 16;
  }
  [[gnu::always_inline]] static uint8x16_t Carry(uint8x16_t Exit) {
    return vsubq_u8(Exit, vdupq_n_u8(16));
  }
  [[gnu::always_inline]] static std::int64_t StartOffset(uint8x16_t Start) {
    return vgetq_lane_u8(Start, 0);
  }
  static std::int64_t Offset(uint8x16_t Exit) { return StartOffset(Exit); }
  // The exits of the window, stored as they were composed.
  struct Steps {
    std::uint8_t Exits[16];
    [[nodiscard]] std::int64_t ExitFrom(std::int64_t Offset) const { return Exits[Offset]; }
  };
  static Steps Stepper(uint8x16_t Exits) {
    Steps S;
    vst1q_u8(S.Exits, Exits);
    return S;
  }
};

#include "dvi/PassWindows.inl"

std::int64_t Pass(const std::uint8_t* Bytes, std::int64_t n, const PassTable& Table) {
  return PassWindows(Bytes, n, Table, Kernel(Table));
}
} // namespace Neon
#endif

// The method of UnchangedRun: the one the build fixes (QUIRLEX_PASS_METHOD)
// where the processor has it, else the best it has.
PassMethod BestMethod() {
  for (const PassMethod Method : {PassMethod::Avx512, PassMethod::Avx2, PassMethod::Ssse3,
                                  PassMethod::Neon, PassMethod::Word})
    if (PassMethodAvailable(Method))
      return Method;
  return PassMethod::Plain;
}
PassMethod ChosenMethod() {
#if defined(QUIRLEX_PASS_PLAIN)
  return PassMethod::Plain;
#elif defined(QUIRLEX_PASS_WORD)
  return PassMethod::Word;
#elif defined(QUIRLEX_PASS_SSSE3)
  return PassMethodAvailable(PassMethod::Ssse3) ? PassMethod::Ssse3 : BestMethod();
#elif defined(QUIRLEX_PASS_AVX2)
  return PassMethodAvailable(PassMethod::Avx2) ? PassMethod::Avx2 : BestMethod();
#elif defined(QUIRLEX_PASS_NEON)
  return PassMethodAvailable(PassMethod::Neon) ? PassMethod::Neon : BestMethod();
#elif defined(QUIRLEX_PASS_AVX512)
  return PassMethodAvailable(PassMethod::Avx512) ? PassMethod::Avx512 : BestMethod();
#else
  return BestMethod();
#endif
}
const PassMethod Chosen = ChosenMethod();
} // namespace

std::int64_t UnchangedRun(const std::uint8_t* Bytes, std::int64_t n, const PassTable& Table) {
  return UnchangedRunBy(Chosen, Bytes, n, Table);
}

PassMethod UnchangedRunMethod() { return Chosen; }

bool PassMethodAvailable(PassMethod Method) {
  switch (Method) {
  case PassMethod::Plain:
  case PassMethod::Word:
    return true;
#if defined(__x86_64__)
  case PassMethod::Ssse3:
    return Features.Ssse3;
  case PassMethod::Avx2:
    return Features.Avx2;
  case PassMethod::Avx512:
    return Features.Avx512Vbmi;
#endif
#if defined(__aarch64__)
  case PassMethod::Neon:
    return true;
#endif
  default:
    return false;
  }
}

std::int64_t UnchangedRunBy(PassMethod Method, const std::uint8_t* Bytes, std::int64_t n,
                            const PassTable& Table) {
  std::int64_t k = 0;
  switch (Method) {
  case PassMethod::Word:
    k = PassWords(Bytes, n, Table);
    break;
#if defined(__x86_64__)
  case PassMethod::Ssse3:
    k = Ssse3::Pass(Bytes, n, Table);
    break;
  case PassMethod::Avx2:
    k = Avx2::Pass(Bytes, n, Table);
    break;
  case PassMethod::Avx512:
    k = Avx512::Pass(Bytes, n, Table);
    break;
#endif
#if defined(__aarch64__)
  case PassMethod::Neon:
    k = Neon::Pass(Bytes, n, Table);
    break;
#endif
  default:
    break;
  }
  return PassPlain(Bytes, k, n, Table); // the last bytes, or what stopped the method
}
