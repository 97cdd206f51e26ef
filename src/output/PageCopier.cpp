// The page copier: copies the commands between a page's bop and its eop,
// shortening font selections, bringing each font's definition along before its
// first use, dropping font definitions found inside the page and copying
// specials whole.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <string>

#include "analysis/InputAnalysis.hpp"
#include "common/Console.hpp"
#include "output/OutputWriter.hpp"

namespace {
// Length in bytes (opcode and parameters) of each command copied unchanged; 0 for
// the commands the copier rewrites, drops or refuses.
inline constexpr std::array<std::uint8_t, 256> CopyLength = [] {
  std::array<std::uint8_t, 256> T{};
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
}();
static_assert(CopyLength[Dvi::set1 + 3] == 5 && CopyLength[Dvi::set_rule] == 9 &&
              CopyLength[Dvi::fnt1] == 0);
static_assert(CopyLength[Dvi::fnt1 + 1] == 0 && CopyLength[Dvi::fnt1 + 3] == 0 &&
              CopyLength[Dvi::xxx1] == 0 && CopyLength[255] == 0 && CopyLength[Dvi::eop] == 0);

// The one text for a font that cannot be selected: no definition in the
// postamble, or a number outside 0..255.
std::string UndefinedFont(std::int64_t k) { return "! undefined font " + std::to_string(k); }

// The length of the command at Bytes[k] if it goes to the output unchanged and
// lies whole in Bytes[0..n), else 0. Lengths holds the fixed lengths; an xxx1
// takes its length from its parameter, unless Lengths[256 + its first text
// byte] is set.
[[gnu::always_inline]] inline std::int64_t CommandLength(const std::uint8_t* Bytes, std::int64_t k,
                                                         std::int64_t n,
                                                         const std::uint8_t* Lengths) {
  if (k >= n)
    return 0;
  const std::uint8_t op = Bytes[k];
  std::int64_t Len = Lengths[op];
  if (Len == 0 && op == Dvi::xxx1 && k + 2 < n && Lengths[256 + Bytes[k + 2]] == 0)
    Len = std::int64_t{Bytes[k + 1]} + 2;
  return k + Len <= n ? Len : 0;
}

// Passing over commands that go to the output unchanged. The bytes are looked
// at a window at a time: one vector test marks the bytes that are not one-byte
// commands (characters, mostly, and nop, push, pop, w0, x0, y0, z0); the
// one-byte commands between the marks are passed over together, and each
// marked command is stepped over by its length, after which the next command
// starts, so marks inside its parameters are dropped.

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
} // namespace

OutputWriter::OutputWriter(Console& TheConsole, InputAccess& TheInput)
    : Con(TheConsole), In(TheInput) {
  std::copy(CopyLength.begin(), CopyLength.end(), UnchangedLength.begin());
}

// The length of the longest run of whole commands that go to the output as they
// stand, at the start of Bytes[0..n).
std::int64_t OutputWriter::CopyableRun(const std::uint8_t* Bytes, std::int64_t n) const {
  std::int64_t k = 0;
#if defined(__x86_64__)
  k = HasAvx2 ? PassWindows32(Bytes, n, UnchangedLength.data())
              : PassWindows16(Bytes, n, UnchangedLength.data());
#endif
  for (;;) { // the last bytes, or what stopped the windows
    const std::int64_t Len = CommandLength(Bytes, k, n, UnchangedLength.data());
    if (Len == 0)
      return k;
    k += Len;
  }
}

// The same pass with any table of lengths: the pages read only for their
// specials pass over everything else with it.
std::int64_t OutputWriter::PassCommands(const std::uint8_t* Bytes, std::int64_t n,
                                        const std::uint8_t* Lengths) {
  std::int64_t k = 0;
#if defined(__x86_64__)
  k = HasAvx2 ? PassWindows32(Bytes, n, Lengths) : PassWindows16(Bytes, n, Lengths);
#endif
  for (;;) {
    const std::int64_t Len = CommandLength(Bytes, k, n, Lengths);
    if (Len == 0)
      return k;
    k += Len;
  }
}

void OutputWriter::WriteFontDef(const InputAnalysis& Analysis, std::uint8_t k) {
  // fnt_def1 k[1] c[4] s[4] d[4] a[1] l[1] n[a+l]: 16 + a + l bytes
  const InputPos d = Analysis.FontDefPos[k];
  const std::int64_t a = In.ReadByte(d + 14);
  const std::int64_t l = In.ReadByte(d + 15);
  CopyInputBytes(d, 16 + a + l);
}

// The shortest selection of font k, preceded by its definition the first time
// the font is used anywhere in the output.
void OutputWriter::SelectFont(const InputAnalysis& Analysis, std::uint8_t k) {
  if (!FontWritten[k]) {
    // The postamble holds no definition for it: copying one from offset 0 would
    // write the preamble into the page.
    if (Analysis.FontDefPos[k] == 0)
      Con.Fatal(UndefinedFont(k));
    WriteFontDef(Analysis, k);
    FontWritten[k] = 1;
    if (k < 64)
      UnchangedLength[Dvi::fnt_num_0 + k] = 1; // from now on it stands as it is
  }
  if (k < 64) {
    PutByte(static_cast<std::uint8_t>(Dvi::fnt_num_0 + k));
  } else {
    PutByte(Dvi::fnt1);
    PutByte(k);
  }
}

// The page number right-aligned in two columns, then "." and the run counted
// from 1 for pages after the first run.
void OutputWriter::PrintLabel(const PageEntry& Entry) {
  char Label[16] = {' '};
  // At least two columns: 0 to 9 get one leading space.
  char* End =
      std::to_chars(Label + (Entry.Count0 >= 0 && Entry.Count0 <= 9), Label + 6, Entry.Count0).ptr;
  if (Entry.Run != 0) {
    *End++ = '.';
    End = std::to_chars(End, Label + sizeof Label, Entry.Run + 1).ptr;
  }
  const auto Width = static_cast<std::size_t>(End - Label);
  Con.Print(std::string_view(Label, Width));
  ConsoleColumn += static_cast<std::uint32_t>(Width);
}

void OutputWriter::CopyPageBody(const InputAnalysis& Analysis, std::int32_t Index) {
  const PageEntry& Entry = Analysis.PageTable[static_cast<std::size_t>(Index)];
  PrintLabel(Entry);
  // The eop is not copied: the sheet is closed with its own.
  for (InputPos Pos = InputPos{Entry.BopPos} + Dvi::bop_length;;) {
    // Most of a page is commands copied unchanged: take the longest run of them
    // that lies whole in the current block and append it with one move. The
    // run is appended before anything else reads the input, so the output and
    // the blocks read are the same as command by command.
    std::int64_t Available = 0;
    const std::uint8_t* Block = In.BytesAt(Pos, INT64_MAX, Available);
    const std::int64_t Run = CopyableRun(Block, Available);
    if (Run > 0) {
      PutBytes(Block, Run);
      Pos += Run;
    }
    const std::uint8_t op = In.ReadByte(Pos);
    if (op == Dvi::eop)
      break;
    if (const std::uint8_t Len = CopyLength[op]) {
      CopyInputBytes(Pos, Len);
      Pos += Len;
      continue;
    }
    if (op >= Dvi::fnt_num_0 && op <= Dvi::fnt_num_63) {
      SelectFont(Analysis, static_cast<std::uint8_t>(op - Dvi::fnt_num_0));
      Pos += 1;
      continue;
    }
    switch (op) {
    case Dvi::fnt1:
      SelectFont(Analysis, In.ReadByte(Pos + 1));
      Pos += 2;
      break;
    // fnt2 k[2], fnt3 k[3] (unsigned), fnt4 k[4] (signed): selections like fnt1,
    // written in the shortest form; only fonts 0..255 can be defined.
    case Dvi::fnt1 + 1:
    case Dvi::fnt1 + 2:
    case Dvi::fnt1 + 3: {
      const std::int64_t m = op - Dvi::fnt1 + 1;
      const std::int64_t k = m == 2   ? std::int64_t{In.ReadPair(Pos + 1)}
                             : m == 3 ? std::int64_t{In.ReadTrio(Pos + 1)}
                                      : std::int64_t{In.ReadQuad(Pos + 1)};
      if (k < 0 || k >= static_cast<std::int64_t>(MaxFonts))
        Con.Fatal(UndefinedFont(k));
      SelectFont(Analysis, static_cast<std::uint8_t>(k));
      Pos += 1 + m;
      break;
    }
    // xxx k[1..4] x[k]: copied whole. Lengths are 64-bit, so a special that
    // runs past the input stops at its end instead of wrapping.
    case Dvi::xxx1:
    case Dvi::xxx1 + 1:
    case Dvi::xxx1 + 2:
    case Dvi::xxx4: {
      std::int64_t Len = 0;
      if (op == Dvi::xxx1) {
        Len = std::int64_t{In.ReadByte(Pos + 1)} + 2;
      } else if (op == Dvi::xxx1 + 1) {
        Len = std::int64_t{In.ReadPair(Pos + 1)} + 3;
      } else if (op == Dvi::xxx1 + 2) {
        Len = std::int64_t{In.ReadTrio(Pos + 1)} + 4;
      } else {
        const std::int32_t k = In.ReadQuad(Pos + 1);
        // A negative length would leave the copier standing or moving backwards.
        if (k < 0)
          Con.Fatal("! lost sync dvi in file lost dvi sync file in");
        Len = std::int64_t{k} + 5;
      }
      CopyInputBytes(Pos, Len);
      if (TrackColour)
        NoteColourSpecial(Pos + (op - Dvi::xxx1) + 2, Len - (op - Dvi::xxx1) - 2);
      Pos += Len;
      break;
    }
    // fnt_def k[m] c[4] s[4] d[4] a[1] l[1] n[a+l], m = 1..4: dropped; the
    // output defines each font from the postamble before its first use.
    case Dvi::fnt_def1:
    case Dvi::fnt_def1 + 1:
    case Dvi::fnt_def1 + 2:
    case Dvi::fnt_def4: {
      const std::int64_t m = op - Dvi::fnt_def1 + 1;
      const std::int64_t a = In.ReadByte(Pos + m + 13);
      const std::int64_t l = In.ReadByte(Pos + m + 14);
      Pos += m + 15 + a + l;
      break;
    }
    default: // bop, pre, post, post_post and 250..255 cannot stand in a page
      Con.Fatal("! lost sync dvi in file lost dvi sync file in");
    }
  }
}
