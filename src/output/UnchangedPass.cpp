// The pass over unchanged commands. Most of a page is characters (one-byte
// commands) with a multi-byte command every dozen bytes or so: a kern, a move,
// a word space. The bytes are looked at a window at a time: one vector test
// marks the bytes that are not one-byte commands; the one-byte commands between
// the marks are passed over together, and each marked command is stepped over
// by its length, after which the next command starts, so that marks inside its
// parameters are dropped. Three vector methods, chosen once by what the
// processor has: 64-byte windows with the lengths of all 64 bytes found by one
// table lookup (AVX-512 VBMI), 32-byte windows (AVX2) and 16-byte windows
// (every x86-64); elsewhere, and for the last bytes, one command at a time.
#include "output/UnchangedPass.hpp"

#include <array>
#include <bit>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/Dvi.hpp"

namespace {
// The length of the command at Bytes[k] if it goes to the output unchanged and
// lies whole in Bytes[0..n), else 0. Lengths holds the fixed lengths; an xxx1
// takes its length from its parameter, unless Lengths[SpecialStops + its first
// text byte] is set, and an fnt1 its length from Lengths[Fnt1Lengths + its
// font number].
[[gnu::always_inline]] inline std::int64_t CommandLength(const std::uint8_t* Bytes, std::int64_t k,
                                                         std::int64_t n,
                                                         const std::uint8_t* Lengths) {
  if (k >= n)
    return 0;
  const std::uint8_t op = Bytes[k];
  std::int64_t Len = Lengths[op];
  if (Len == 0) {
    if (op == Dvi::xxx1 && k + 2 < n && Lengths[SpecialStops + Bytes[k + 2]] == 0)
      Len = std::int64_t{Bytes[k + 1]} + 2;
    else if (op == Dvi::fnt1 && k + 1 < n)
      Len = Lengths[Fnt1Lengths + Bytes[k + 1]];
  }
  return k + Len <= n ? Len : 0;
}

// Steps over the marked commands of the window at k. Returns false at a command
// that does not go out unchanged, leaving k on it; otherwise moves k to the
// first command after the window. The marks live in 64 bits, so that clearing
// those below the end of a command that reaches past the window needs no branch.
template <unsigned Width>
[[gnu::always_inline]] inline bool StepOverMarked(std::uint64_t Others, const std::uint8_t* Bytes,
                                                  std::int64_t& k, std::int64_t n,
                                                  const std::uint8_t* Lengths) {
  std::int64_t End = 0; // where the last marked command ends
  while (Others != 0) {
    const auto i = static_cast<std::int64_t>(std::countr_zero(Others));
    const std::int64_t Len = CommandLength(Bytes, k + i, n, Lengths);
    if (Len == 0) [[unlikely]] {
      k += i;
      return false;
    }
    End = i + Len; // up to 31 + 257, for an xxx1
    // Bytes inside the command are no command starts.
    Others = End < 64 ? Others & ~std::uint64_t{0} << End : 0;
  }
  k += End > Width ? End : Width;
  return true;
}

#if defined(__x86_64__)
// Sixteen bytes at a time, with the instructions every x86-64 has.
std::int64_t PassWindows16(const std::uint8_t* Bytes, std::int64_t n, const std::uint8_t* Lengths) {
  std::int64_t k = 0;
  while (k + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bytes + k));
    __m128i One = _mm_cmpgt_epi8(v, _mm_set1_epi8(-1)); // 0..127, read as signed bytes
    for (const std::uint8_t Op :
         {Dvi::nop, Dvi::push, Dvi::pop, Dvi::w0, Dvi::x0, Dvi::y0, Dvi::z0})
      One = _mm_or_si128(One, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(Op))));
    const auto Others = ~static_cast<std::uint32_t>(_mm_movemask_epi8(One)) & 0xFFFFu;
    if (!StepOverMarked<16>(Others, Bytes, k, n, Lengths))
      break;
  }
  return k;
}

// Thirty-two bytes at a time. The one-byte commands are found by their two
// nibbles: a bit that both nibble tables set marks a byte of the set.
[[gnu::target("avx2")]] std::int64_t PassWindows32(const std::uint8_t* Bytes, std::int64_t n,
                                                   const std::uint8_t* Lengths) {
  // Bit 0: 0x00-0x7F. Bit 1: 0x8A, 0x8D, 0x8E. Bit 2: 0x93, 0x98. Bit 3: 0xA1, 0xA6.
  const __m256i LowTable = _mm256_setr_epi8(1, 9, 1, 5, 1, 1, 9, 1, 5, 1, 3, 1, 1, 3, 3, 1, //
                                            1, 9, 1, 5, 1, 1, 9, 1, 5, 1, 3, 1, 1, 3, 3, 1);
  const __m256i HighTable = _mm256_setr_epi8(1, 1, 1, 1, 1, 1, 1, 1, 2, 4, 8, 0, 0, 0, 0, 0, //
                                             1, 1, 1, 1, 1, 1, 1, 1, 2, 4, 8, 0, 0, 0, 0, 0);
  const __m256i Nibble = _mm256_set1_epi8(0x0F);
  std::int64_t k = 0;
  while (k + 32 <= n) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Bytes + k));
    const __m256i Low = _mm256_shuffle_epi8(LowTable, _mm256_and_si256(v, Nibble));
    const __m256i High =
        _mm256_shuffle_epi8(HighTable, _mm256_and_si256(_mm256_srli_epi16(v, 4), Nibble));
    const __m256i NotOne = _mm256_cmpeq_epi8(_mm256_and_si256(Low, High), _mm256_setzero_si256());
    const auto Others = static_cast<std::uint32_t>(_mm256_movemask_epi8(NotOne));
    if (!StepOverMarked<32>(Others, Bytes, k, n, Lengths))
      break;
  }
  return k;
}

// Asked once at start-up; the processor's features are read first, since this
// may run before the runtime's own constructors.
const bool HasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

#if defined(__x86_64__)
// Sixty-four bytes at a time, with no step per command. One two-table lookup
// gives the length of the command that would start at each byte of the window
// (bytes from 128 on index the upper half of Lengths by their low seven bits;
// those below 128 are characters, length 1), and so the byte where the next
// command would start: Next[j] = j + length, and Next[j] = j at a command that
// stops the pass. Composing Next with itself six times gives, for every byte,
// where the commands from it lead after 64 steps: out of the window (64 to 72:
// a command may reach 8 bytes past it), or onto a stop. Those compositions do
// not depend on where the window's first command starts, so consecutive
// windows overlap in the processor; only one lookup per window, at the start
// carried over from the window before, lies on the chain from window to window.
// The byte of Table that each byte of Where names, and the first byte of a
// vector. The zero-masked forms keep compilers from warning about the undefined
// lanes that the plain forms start from.
[[gnu::target("avx512f,avx512bw,avx512vbmi"), gnu::always_inline]] inline __m512i
Lookup(__m512i Where, __m512i Table) {
  return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, Where, Table);
}
[[gnu::target("avx512f,avx512bw,avx512vbmi"), gnu::always_inline]] inline std::int64_t
FirstByte(__m512i v) {
  return static_cast<std::uint8_t>(_mm_cvtsi128_si32(_mm512_maskz_extracti32x4_epi32(0xF, v, 0)));
}

[[gnu::target("avx512f,avx512bw,avx512vbmi")]] std::int64_t
PassWindows64(const std::uint8_t* Bytes, std::int64_t n, const std::uint8_t* Lengths) {
  alignas(64) static constexpr std::array<std::uint8_t, 128> Positions = [] {
    std::array<std::uint8_t, 128> P{};
    for (std::size_t j = 0; j < P.size(); ++j)
      P[j] = static_cast<std::uint8_t>(j);
    return P;
  }();
  const __m512i Upper0 = _mm512_loadu_si512(Lengths + 128); // opcodes 128..191
  const __m512i Upper1 = _mm512_loadu_si512(Lengths + 192); // opcodes 192..255
  const __m512i Index = _mm512_load_si512(Positions.data());      // 0..63
  const __m512i Beyond = _mm512_load_si512(Positions.data() + 64); // 64..127: out of the window
  const __m512i One = _mm512_set1_epi8(1);
  const __m512i WindowSize = _mm512_set1_epi8(64);
  // The window starts at Base; its first command at the offset held in every
  // byte of Start (0 to 8, after a command that reached into this window).
  std::int64_t Base = 0;
  __m512i Start = _mm512_setzero_si512();
  constexpr std::int64_t Reach = 64 + 8; // the last byte a window's commands can reach
  while (Base + Reach <= n) {
    const __m512i v = _mm512_loadu_si512(Bytes + Base);
    const __m512i Len =
        _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), One, _mm512_permutex2var_epi8(Upper0, v, Upper1));
    __m512i Next = _mm512_add_epi8(Index, Len);
    for (int Step = 0; Step < 6; ++Step)
      Next = _mm512_permutex2var_epi8(Next, Next, Beyond);
    const __m512i Exit = Lookup(Start, Next);
    std::int64_t Offset = FirstByte(Exit);
    if (Offset >= 64) [[likely]] {
      Start = _mm512_sub_epi8(Exit, WindowSize);
      Base += 64;
      continue;
    }
    // A command to look at: a special, whose length is in its parameter, or a
    // stop. After a special the window's compositions still tell where the
    // commands after it lead.
    do {
      const std::int64_t Len1 = CommandLength(Bytes, Base + Offset, n, Lengths);
      if (Len1 == 0)
        return Base + Offset;
      Offset += Len1;
      if (Offset < 64)
        Offset = FirstByte(Lookup(_mm512_set1_epi8(static_cast<char>(Offset)), Next));
    } while (Offset < 64);
    if (Offset < 128) { // into the next window
      Start = _mm512_set1_epi8(static_cast<char>(Offset - 64));
      Base += 64;
    } else { // past it: the window starts at the next command
      Start = _mm512_setzero_si512();
      Base += Offset;
    }
  }
  return Base + FirstByte(Start);
}

const bool HasAvx512Vbmi = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vbmi") != 0;
}();
#endif

std::int64_t PassPlain(const std::uint8_t* Bytes, std::int64_t k, std::int64_t n,
                       const std::uint8_t* Lengths) {
  for (;;) {
    const std::int64_t Len = CommandLength(Bytes, k, n, Lengths);
    if (Len == 0)
      return k;
    k += Len;
  }
}
} // namespace

std::int64_t UnchangedRun(const std::uint8_t* Bytes, std::int64_t n, const std::uint8_t* Lengths) {
  std::int64_t k = 0;
#if defined(__x86_64__)
  k = HasAvx512Vbmi ? PassWindows64(Bytes, n, Lengths)
      : HasAvx2     ? PassWindows32(Bytes, n, Lengths)
                    : PassWindows16(Bytes, n, Lengths);
#endif
  return PassPlain(Bytes, k, n, Lengths); // the last bytes, or what stopped the windows
}

bool PassMethodAvailable(PassMethod Method) {
#if defined(__x86_64__)
  if (Method == PassMethod::Windows64)
    return HasAvx512Vbmi;
  if (Method == PassMethod::Windows32)
    return HasAvx2;
  return true;
#else
  return Method == PassMethod::Plain;
#endif
}

std::int64_t UnchangedRunBy([[maybe_unused]] PassMethod Method, const std::uint8_t* Bytes,
                            std::int64_t n, const std::uint8_t* Lengths) {
  std::int64_t k = 0;
#if defined(__x86_64__)
  if (Method == PassMethod::Windows64)
    k = PassWindows64(Bytes, n, Lengths);
  else if (Method == PassMethod::Windows32)
    k = PassWindows32(Bytes, n, Lengths);
  else if (Method == PassMethod::Windows16)
    k = PassWindows16(Bytes, n, Lengths);
#endif
  return PassPlain(Bytes, k, n, Lengths);
}
