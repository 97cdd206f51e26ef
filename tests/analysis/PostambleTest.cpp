// The trailer search, the postamble checks, the font index, and lengths turned
// into DVI units at the input's magnification.
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/Harness.hpp"

namespace {

// Builds the small sound file that several tests below damage one field at a time. A caller that
// passes a layout gets the offsets of that same build, so a patch lands on the right byte; a null
// layout is for callers that need only the bytes. Page 1 selects font 0 and sets one character,
// page 2 is empty.
Bytes TwoPages(DviLayout* Layout = nullptr) {
  return DviBuilder().Font(0, "cmr10").Page(1, Op(Dvi::fnt_num_0) + Op('A')).Page(2).Build(Layout);
}

// post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2]
constexpr std::size_t NumField = 5, DenField = 9, PageCountField = 27;

} // namespace

// The values are chosen to differ from what a lazy reader might return: the magnification is not
// 1000, and the font's number, 3, is not its place in the index, 0. FontDefPos(3) must therefore
// look the number up, not use it as a subscript.
TEST(ReadPostamble, ReadsTheValuesOfAValidFile) {
  DviLayout L;
  InputSetup S(DviBuilder().Mag(1200).Font(3, "cmr10").Page(1).Page(2).Page(3).Build(&L));
  ASSERT_EQ("", S.Analyse());
  EXPECT_EQ(static_cast<std::int32_t>(L.PostPos), S.Analysis.PostamblePos);
  EXPECT_EQ(1200, S.Analysis.Magnification);
  EXPECT_EQ(3, S.Analysis.TotalPages);
  EXPECT_EQ(static_cast<std::int32_t>(L.PostFontPos[0]), S.Analysis.FontDefPos(3));
  EXPECT_EQ("", S.Text.str()); // no message
}

// Two checks meet at ten bytes. With 9 the length alone is refused; with 10 the search for a
// trailer runs, finds only zeros and gives the other message.
TEST(ReadPostamble, FilesTooShortForATrailer) {
  struct Case {
    std::size_t Size;
    std::string_view Fatal;
  };
  const Case Cases[] = {
      {0, "! DVI file too short"},
      {9, "! DVI file too short"},
      {10, "! rather short DVI file, ain't it?"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Size);
    EXPECT_EQ(C.Fatal, AnalysisFatalText(Bytes(C.Size, 0)));
  }
}

// Both inputs are longer than ten bytes (12 and 13), so the length check passes and the place of
// the identification byte alone decides. With the byte at offset 10, the four pointer bytes before
// it are at offsets 6 to 9.
TEST(ReadPostamble, IdentificationByteAtOffsetTenIsTheEarliestTrailer) {
  // Zeros, then 2, 223, 223. At offset 10 the trailer is taken; its pointer, 0,
  // leads to zeros, which are not TeX's num.
  struct Case {
    std::size_t Offset;
    std::string_view Fatal;
  };
  const Case Cases[] = {
      {9, "! rather short DVI file, ain't it?"},
      {10, "! non-TeX supported num/den values"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Offset);
    // Parentheses matter here: they ask for C.Offset zero bytes, where braces would make a list of
    // two bytes. The identification byte appended next then sits exactly at C.Offset.
    Bytes Input(C.Offset, 0);
    Input.insert(Input.end(), {Dvi::id_byte, Dvi::trailer_byte, Dvi::trailer_byte});
    EXPECT_EQ(C.Fatal, AnalysisFatalText(Input));
  }
}

// Shows what the search tolerates at the end of a file: zeros after the trailer do no harm and two
// 223s are enough, but a single one is not. When two places qualify, the later is taken even if
// its pointer turns out to be useless.
TEST(ReadPostamble, FindsTheTrailerNearestTheEnd) {
  DviLayout L;
  const Bytes Valid = TwoPages(&L);
  struct Case {
    std::string_view Title;
    Bytes Input;
    // An empty text means that the analysis must accept the input; otherwise it is the exact
    // message that ends it. The other case tables here use the same convention.
    std::string_view Fatal;
  };
  Bytes WrongId = Valid;
  // Only the identification byte changes. The pointer and all the 223s stay sound, so the refusal
  // can come from nothing but the value 5.
  WrongId[L.PostPostPos + 5] = 5; // post_post q[4] i[1]: identification byte
  const Case Cases[] = {
      {"zeros after the trailer", Valid + Bytes(9, 0), ""},
      {"two 223s", DviBuilder().Page(1).TrailerBytes(2).Build(), ""},
      {"one 223", DviBuilder().Page(1).TrailerBytes(1).Build(),
       "! rather short DVI file, ain't it?"},
      {"no 223", DviBuilder().Page(1).TrailerBytes(0).Build(),
       "! rather short DVI file, ain't it?"},
      {"identification byte 5", WrongId, "! rather short DVI file, ain't it?"},
      // The later 2, 223, 223 wins; its pointer is made of the real trailer's 223s.
      {"a second trailer", Valid + Bytes{Dvi::id_byte, Dvi::trailer_byte, Dvi::trailer_byte},
       "! DVI file malformed; impossible pointer"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Title);
    EXPECT_EQ(C.Fatal, AnalysisFatalText(C.Input));
  }
}

// The identification bytes of pTeX's files with dir and of XDV: each kind finds
// its own trailer, and bytes that only look like another kind's trailer are
// passed over as before.
TEST(ReadPostamble, TrailersOfEveryKind) {
  // Takes the two identification bytes separately, so that a case can pair a preamble of one kind
  // with a trailer of another. The body goes into the only page and is empty unless a case needs
  // bytes there.
  const auto Built = [](std::uint8_t Preamble, std::uint8_t Trailer, const Bytes& Body = {}) {
    return DviBuilder().Ids(Preamble, Trailer).Page(1, Body).Build();
  };
  // Complete in shape: a post_post, a zero pointer, the identification byte 2 and two 223s. A
  // search that settled for the first match, or that ignored the preamble's kind, could be taken
  // in by it.
  const Bytes LooksLikeATrailer{Dvi::post_post,   0, 0, 0, 0, Dvi::id_byte, Dvi::trailer_byte,
                                Dvi::trailer_byte};
  struct Case {
    std::string_view Title;
    Bytes Input;
    std::string_view Fatal;
    // This and the dialect are compared only for accepted files, so the refused cases leave both
    // at their defaults.
    std::uint8_t TrailerId = 0;
    DviDialect Dialect = DviDialect::Standard;
  };
  const Case Cases[] = {
      {"TeX", Built(2, 2), "", 2, DviDialect::Standard},
      {"pTeX with dir", Built(2, 3), "", 3, DviDialect::Directions},
      {"XDV 6", Built(6, 6), "", 6, DviDialect::Xdv},
      {"XDV 7", Built(7, 7), "", 7, DviDialect::Xdv},
      // A page holds bytes that look like TeX's trailer; XDV's own, at the end, wins.
      {"XDV with 2, 223, 223 inside",
       Built(7, 7, Xxx(std::string(LooksLikeATrailer.begin(), LooksLikeATrailer.end()))), "", 7,
       DviDialect::Xdv},
      {"XDV versions differ", Built(7, 6), "! DVI file malformed; identification bytes differ"},
      {"XDV version after TeX's preamble", Built(2, 7), "! rather short DVI file, ain't it?"},
      {"3 after XDV's preamble", Built(7, 3), "! rather short DVI file, ain't it?"},
      {"TeX's trailer after XDV's preamble", Built(7, 2), "! DVI file malformed; bad preamble"},
      {"pTeX's trailer after an XDV preamble", Built(6, 3), "! rather short DVI file, ain't it?"},
      {"identification byte 4", Built(4, 4), "! rather short DVI file, ain't it?"},
      // 3, 223, 223 without a post_post before its pointer is no trailer: TeX's
      // file after it is read as ever.
      {"3, 223, 223 after the trailer", Built(2, 2) + Bytes{3, 223, 223}, "", 2,
       DviDialect::Standard},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Title);
    InputSetup S(C.Input);
    // Kept in a variable because it is used twice: compared with the expected text, then used to
    // decide whether the trailer's kind was settled and can be checked.
    const std::string Fatal = S.Analyse();
    EXPECT_EQ(C.Fatal, Fatal);
    if (Fatal.empty()) {
      EXPECT_EQ(C.TrailerId, S.Analysis.TrailerId);
      EXPECT_EQ(C.Dialect, S.Analysis.Dialect);
    }
  }
}

// The cases mark both ends of the range the pointer check lets through. -2 and Size + 1 are
// refused as pointers, while -1 and Size pass that check and fail later, on the num/den values or
// on a read beyond the last byte.
TEST(ReadPostamble, TrailerPointer) {
  DviLayout L;
  const Bytes Valid = TwoPages(&L);
  const auto Size = static_cast<std::int32_t>(Valid.size());
  struct Case {
    std::int32_t Pointer;
    std::string_view Fatal;
  };
  const Case Cases[] = {
      {static_cast<std::int32_t>(L.PostPos), ""},
      {-1, "! non-TeX supported num/den values"}, // num is then read inside the preamble
      {0, "! non-TeX supported num/den values"},
      {-2, "! DVI file malformed; impossible pointer"},
      {Size + 1, "! DVI file malformed; impossible pointer"},
      {Size, "! DVI Byte out of range requested"},
      {Size - 8, "! DVI Byte out of range requested"}, // num runs past the end
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Pointer);
    // A fresh copy for each case, so that one case's damage never carries over into the next.
    Bytes Input = Valid;
    PutQuadAt(Input, L.PostPostPos + 1, C.Pointer); // post_post q[4]
    EXPECT_EQ(C.Fatal, AnalysisFatalText(Input));
  }
}

// Each case changes one of the two fields and leaves the other sound, so neither check can hide
// behind the other. The values one above num and one below den show that the comparison is exact,
// with no tolerance.
TEST(ReadPostamble, AcceptsOnlyTeXsUnits) {
  DviLayout L;
  const Bytes Valid = TwoPages(&L);
  struct Case {
    std::size_t Field;
    std::int32_t Value;
    std::string_view Fatal;
  };
  const Case Cases[] = {
      {NumField, Dvi::tex_num, ""},
      {NumField, Dvi::tex_num + 1, "! non-TeX supported num/den values"},
      {NumField, Dvi::tex_den, "! non-TeX supported num/den values"},
      {DenField, Dvi::tex_den - 1, "! non-TeX supported num/den values"},
      {DenField, 0, "! non-TeX supported num/den values"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << "offset " << C.Field << ": " << C.Value);
    Bytes Input = Valid;
    PutQuadAt(Input, L.PostPos + C.Field, C.Value);
    EXPECT_EQ(C.Fatal, AnalysisFatalText(Input));
  }
}

// The output's preamble is the input's: each field that a reader of the output
// checks must be sound and agree with the postamble.
TEST(ReadPostamble, PreambleMustAgreeWithThePostamble) {
  // pre i[1] num[4] den[4] mag[4] k[1] x[k]
  constexpr std::size_t IdField = 1, PreNum = 2, PreDen = 6, PreMag = 10;
  DviLayout L;
  // 1200 instead of 1000, so that a preamble holding 1000 disagrees with the postamble and the
  // case \"mag of the default\" can fail.
  const Bytes Valid = DviBuilder().Mag(1200).Page(1).Page(2).Build(&L);
  struct Case {
    std::string_view Title;
    // Counted from the start of the file, where the preamble begins, so no layout offset is added.
    std::size_t Pos;
    std::int64_t Value; // a byte, or a quad at PreNum and after
    std::string_view Fatal;
  };
  const Case Cases[] = {
      {"sound", 0, Dvi::pre, ""},
      {"first byte 0", 0, 0, "! DVI file malformed; bad preamble"},
      {"first byte post", 0, Dvi::post, "! DVI file malformed; bad preamble"},
      {"first byte bop", 0, Dvi::bop, "! DVI file malformed; bad preamble"},
      {"identification 3", IdField, 3, "! DVI file malformed; bad preamble"},
      {"identification 0", IdField, 0, "! DVI file malformed; bad preamble"},
      {"num", PreNum, Dvi::tex_num + 1, "! DVI file malformed; bad preamble"},
      {"den", PreDen, Dvi::tex_den - 1, "! DVI file malformed; bad preamble"},
      {"mag of the default", PreMag, 1000, "! DVI file malformed; bad preamble"},
      {"mag off by one", PreMag, 1201, "! DVI file malformed; bad preamble"},
      {"mag negative", PreMag, -1200, "! DVI file malformed; bad preamble"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Title);
    Bytes Input = Valid;
    // Offsets 0 and 1 hold single bytes. Writing four bytes at offset 1 would also overwrite the
    // first three bytes of num, and the case would no longer test the identification alone.
    if (C.Pos < PreNum)
      Input[C.Pos] = static_cast<std::uint8_t>(C.Value);
    else
      PutQuadAt(Input, C.Pos, static_cast<std::int32_t>(C.Value));
    EXPECT_EQ(C.Fatal, AnalysisFatalText(Input));
  }

  // The postamble's own checks come first; the page directory comes after.
  Bytes BothBad = Valid;
  // Two faults in one file: a preamble without its opcode and a num of 1 in the postamble. The
  // message expected is the postamble's, which fixes the order of the checks.
  BothBad[0] = 0;
  PutQuadAt(BothBad, L.PostPos + NumField, 1);
  EXPECT_EQ("! non-TeX supported num/den values", AnalysisFatalText(BothBad));
  Bytes NoPages = Valid;
  NoPages[IdField] = 3;
  // A last bop pointer of -1 is by itself refused as an empty file. With the preamble's
  // identification also wrong, the preamble's message must appear, so that check runs before the
  // chain of pages is followed.
  PutQuadAt(NoPages, L.PostPos + 1, -1); // post p[4]
  EXPECT_EQ("! DVI file malformed; bad preamble", AnalysisFatalText(NoPages));
}

// Both ends, 1 and 1000000, are accepted; the nearest values outside, 0 and 1000001, are refused.
// The smallest 32-bit number is included because its negation does not fit in 32 bits.
TEST(ReadPostamble, MagnificationLimits) {
  struct Case {
    std::int32_t Mag;
    std::string_view Fatal;
  };
  const Case Cases[] = {
      {1, ""},
      {1000000, ""},
      {0, "! impossible magnification value"},
      {1000001, "! impossible magnification value"},
      {-1, "! impossible magnification value"},
      {std::numeric_limits<std::int32_t>::min(), "! impossible magnification value"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Mag);
    InputSetup S(DviBuilder().Page(1).Mag(C.Mag).Build());
    EXPECT_EQ(C.Fatal, S.Analyse());
    if (C.Fatal.empty()) {
      EXPECT_EQ(C.Mag, S.Analysis.Magnification);
    }
  }
}

// 3500 pages is the most the program takes. The file really holds that many, so the first block
// proves the limit itself usable before the count is patched.
TEST(ReadPostamble, PageCountLimits) {
  DviBuilder Builder;
  for (std::int32_t k = 1; k <= 3500; ++k)
    Builder.Page(k);
  DviLayout L;
  const Bytes Full = Builder.Build(&L);
  {
    InputSetup S(Full);
    EXPECT_EQ("", S.Analyse());
    EXPECT_EQ(3500, S.Analysis.TotalPages);
  }
  struct Case {
    std::uint16_t t;
    std::string_view Fatal;
  };
  // Only the count in the postamble changes; the chain still holds 3500 pages. The count 3501 is
  // thus refused for its size, before it could lead to a mere warning about a missing page.
  const Case Cases[] = {
      {0, "! impossible page count value"},
      {3501, "! too many pages in DVI file"},
      {65535, "! too many pages in DVI file"}, // unsigned: never -1
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.t);
    Bytes Input = Full;
    PutPairAt(Input, L.PostPos + PageCountField, C.t);
    EXPECT_EQ(C.Fatal, AnalysisFatalText(Input));
  }
}

// The postamble's fonts as (number, offset) pairs, in the order of Fonts.
std::vector<std::pair<std::int32_t, std::int32_t>> FontIndex(const InputAnalysis& Analysis) {
  // The entries are copied as they stand, without sorting, so comparing the result with an
  // expected list also checks that the index is in ascending order of number.
  std::vector<std::pair<std::int32_t, std::int32_t>> Index;
  for (const InputAnalysis::FontEntry& Font : Analysis.Fonts)
    Index.emplace_back(Font.Number, Font.DefPos);
  return Index;
}

TEST(ReadPostamble, IndexesFontDefinitionsPassingOverNops) {
  // fnt_def1 k[1] c[4] s[4] d[4] a[1] l[1] n[a+l]: this one has a four-byte area.
  Bytes WithArea = FntDef1(200, "fontcmr10");
  // The area length at offset 14 and the name length at offset 15 become 4 and 5. Their sum is
  // still the nine letters of fontcmr10, so the definition keeps its size, but a walk that skipped
  // only the name would stop four bytes short and read letters as opcodes.
  WithArea[14] = 4;
  WithArea[15] = 5;
  DviLayout L;
  InputSetup S(DviBuilder()
                   .Font(0, "cmr10")
                   .FontDef(Op(Dvi::nop) + Op(Dvi::nop))
                   .Font(1, "cmbx10")
                   .FontDef(WithArea)
                   .Font(255, "cmr7")
                   .PostNops(3)
                   .Page(1)
                   .Build(&L));
  ASSERT_EQ("", S.Analyse());
  // Positions are numbered by the order of the Font and FontDef calls. The pair of nops was added
  // through FontDef and takes place 1, which is why the expected list goes from At(0) to At(2).
  const auto At = [&L](std::size_t k) { return static_cast<std::int32_t>(L.PostFontPos[k]); };
  EXPECT_EQ((std::vector<std::pair<std::int32_t, std::int32_t>>{
                {0, At(0)}, {1, At(2)}, {200, At(3)}, {255, At(4)}}),
            FontIndex(S.Analysis));
  EXPECT_EQ(At(3), S.Analysis.FontDefPos(200));
  // The two lookups report an unknown number differently: FontDefPos gives 0, an offset where the
  // preamble stands and no definition can, while FindFont gives -1, since 0 is a valid place in
  // the index.
  EXPECT_EQ(0, S.Analysis.FontDefPos(2));
  EXPECT_EQ(-1, S.Analysis.FindFont(2));
}

// An empty index is no error. Even number 0 must be reported as absent, by the offset 0.
TEST(ReadPostamble, NoFontDefinitionsLeaveTheIndexEmpty) {
  InputSetup S(DviBuilder().Page(1).PostNops(2).Build());
  ASSERT_EQ("", S.Analyse());
  EXPECT_TRUE(S.Analysis.Fonts.empty());
  EXPECT_EQ(0, S.Analysis.FontDefPos(0));
}

// Fonts 7 and 70000 are each defined twice, once with another font between and once back to back.
// In both forms the offset of the later definition must remain.
TEST(ReadPostamble, FontDefinedTwiceKeepsTheLaterDefinition) {
  DviLayout L;
  InputSetup S(DviBuilder()
                   .Font(7, "cmr10")
                   .Font(8, "cmr7")
                   .Font(7, "cmbx10")
                   .FontDef(FntDefN(3, 70000, "cmr10"))
                   .FontDef(FntDefN(3, 70000, "cmbx10"))
                   .Page(1)
                   .Build(&L));
  ASSERT_EQ("", S.Analyse());
  EXPECT_EQ(static_cast<std::int32_t>(L.PostFontPos[2]), S.Analysis.FontDefPos(7));
  EXPECT_EQ(static_cast<std::int32_t>(L.PostFontPos[1]), S.Analysis.FontDefPos(8));
  EXPECT_EQ(static_cast<std::int32_t>(L.PostFontPos[4]), S.Analysis.FontDefPos(70000));
  // Five definitions but three numbers: 7, 8 and 70000. A repeated definition replaces its entry
  // and adds none.
  EXPECT_EQ(3u, S.Analysis.Fonts.size());
}

// fnt_def1..fnt_def4 for any number the format allows: k[4] is signed, so
// negative numbers come first in ascending order.
TEST(ReadPostamble, IndexesFontNumbersOfEveryWidth) {
  DviLayout L;
  // The definitions are added out of order, so the ascending list expected below can only come
  // from sorting. Three bytes of FF stay the positive 16777215, while four bytes of FF are -1:
  // only the widest form carries a sign.
  InputSetup S(DviBuilder()
                   .FontDef(FntDefN(4, 0x7FFFFFFF, "cmr10"))
                   .FontDef(FntDefN(2, 300, "cmr10"))
                   .FontDef(FntDefN(4, 0xFFFFFFFF, "cmr10")) // -1
                   .FontDef(FntDefN(3, 0xFFFFFF, "cmr10"))
                   .FontDef(FntDefN(2, 5, "cmr10")) // a long form of a small number
                   .FontDef(FntDefN(4, 0x80000000, "cmr10"))
                   .Page(1)
                   .Build(&L));
  ASSERT_EQ("", S.Analyse());
  const auto At = [&L](std::size_t k) { return static_cast<std::int32_t>(L.PostFontPos[k]); };
  EXPECT_EQ((std::vector<std::pair<std::int32_t, std::int32_t>>{{INT32_MIN, At(5)},
                                                                {-1, At(2)},
                                                                {5, At(4)},
                                                                {300, At(1)},
                                                                {0xFFFFFF, At(3)},
                                                                {INT32_MAX, At(0)}}),
            FontIndex(S.Analysis));
  for (const std::int64_t k : {std::int64_t{INT32_MIN}, std::int64_t{-1}, std::int64_t{5},
                               std::int64_t{300}, std::int64_t{0xFFFFFF}, std::int64_t{INT32_MAX}})
    EXPECT_NE(-1, S.Analysis.FindFont(k)) << k;
  // Numbers right beside those defined, such as 299 and 301 around 300. A search that returned the
  // nearest entry without comparing the number would find them.
  for (const std::int64_t k : {-2, 4, 299, 301, 0x1000000})
    EXPECT_EQ(-1, S.Analysis.FindFont(k)) << k;
}

TEST(ReadPostamble, FontsBeyondTheLimitAreRefused) {
  // Makes a file whose fonts are numbered 0 to Count - 1, all different, so the number of
  // definitions equals the number of index entries.
  const auto WithFonts = [](std::size_t Count) {
    DviBuilder B;
    for (std::size_t k = 0; k < Count; ++k)
      B.FontDef(FntDefN(3, static_cast<std::uint32_t>(k), "f"));
    return B.Page(1).Build();
  };
  InputSetup S(WithFonts(MaxFonts));
  ASSERT_EQ("", S.Analyse());
  EXPECT_EQ(MaxFonts, S.Analysis.Fonts.size());
  EXPECT_EQ("! too many fonts in DVI file", AnalysisFatalText(WithFonts(MaxFonts + 1)));
  // Definitions repeated past twice the limit are numbers counted once each,
  // the later definition kept.
  DviBuilder Repeated;
  // The numbers run through 256 to 260 again and again. Five is odd, so k and k + 5 differ in
  // parity and each number's name alternates between a and b: a repeat is never identical to the
  // definition it replaces.
  for (std::size_t k = 0; k < 2 * MaxFonts + 10; ++k)
    Repeated.FontDef(FntDefN(2, static_cast<std::uint32_t>(256 + k % 5), k % 2 ? "a" : "b"));
  DviLayout L;
  InputSetup R(Repeated.Page(1).Build(&L));
  ASSERT_EQ("", R.Analyse());
  ASSERT_EQ(5u, R.Analysis.Fonts.size());
  // The last five definitions, from 2 * MaxFonts + 5 to 2 * MaxFonts + 9, follow one another and
  // so cover each of the five numbers once. Their offsets are the ones the index must hold; the
  // number is worked out again from the same remainder as above.
  for (std::size_t k = 0; k < 5; ++k)
    EXPECT_EQ(static_cast<std::int32_t>(L.PostFontPos[2 * MaxFonts + 5 + k]),
              R.Analysis.FontDefPos(static_cast<std::int64_t>(256 + (2 * MaxFonts + 5 + k) % 5)));
}

// The bop, post and xxx1 opcodes have their place elsewhere in a file, yet are refused between the
// postamble's fonts. Each case puts a sound definition first, so the walk must step over that one
// correctly to meet the bad opcode.
TEST(ReadPostamble, OnlyNopsAndFontDefsInThePostamble) {
  struct Case {
    std::string_view Title;
    Bytes Definition;
  };
  Bytes NativeFont = Op4(Dvi::native_font_def, 5) + Op4(0, 655360) + Op2(0, 0) + Op1(0, 1) +
                     Op(' ') + Op4(0, 0); // k size flags l name index, without its opcode twice
  NativeFont.erase(NativeFont.begin() + 5);
  const Case Cases[] = {
      {"set_char_0", Op(Dvi::set_char_0)},
      {"bop", Op(Dvi::bop)},
      {"post", Op(Dvi::post)},
      {"xxx1", Xxx("x")},
      {"native_font_def outside XDV", NativeFont},
      {"dir", Op1(Dvi::dir, 1)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Title);
    EXPECT_EQ(
        "! only nop's and font def's allowed in postamble",
        AnalysisFatalText(DviBuilder().Font(0, "cmr10").FontDef(C.Definition).Page(1).Build()));
  }
}

TEST(ReadPostamble, FontWalkPastTheEndStopsAtTheReaders) {
  DviLayout L;
  Bytes Input = DviBuilder().Font(0, "cmr10").Page(1).Build(&L);
  // The definition grows from 16 + 5 = 21 bytes to 16 + 255 = 271, far more than what is left of
  // the file. The walk must end with the reader's message and not carry on beyond the input.
  Input[L.PostFontPos[0] + 15] = 255; // l: the name would run far past the end of the file
  EXPECT_EQ("! DVI Byte out of range requested", AnalysisFatalText(Input));
}

// Cuts the file at each possible length, from nothing to one byte less than the whole. Three
// outcomes follow in turn: too short, no trailer found, and accepted once two 223s are left.
TEST(ReadPostamble, EveryTruncationBeforeTheTrailerIsRefused) {
  DviLayout L;
  const Bytes Valid = TwoPages(&L);
  // The trailer is recognised from its second 223 on; later 223s are optional.
  for (std::size_t Size = 0; Size < Valid.size(); ++Size) {
    SCOPED_TRACE(Size);
    // Tested from the smallest size up, so the length message comes before the trailer's. A cut at
    // TrailerPos + 2 keeps the bytes at TrailerPos and TrailerPos + 1, which is just enough.
    const std::string_view Expected = Size < 10 ? "! DVI file too short"
                                      : Size < L.TrailerPos + 2
                                          ? "! rather short DVI file, ain't it?"
                                          : "";
    EXPECT_EQ(Expected, AnalysisFatalText(Bytes(
                            Valid.begin(), Valid.begin() + static_cast<std::ptrdiff_t>(Size))));
  }
}

// The result is x * 1000 / magnification, rounded to the nearest whole number. At 1200, 1000 gives
// 833.33 and so 833; at 2000, 3 gives 1.5 and so 2; at 1000000, 499 gives 0.499 and so 0.
TEST(ToDviUnits, RoundsAtTheInputsMagnification) {
  struct Case {
    std::int32_t Mag;
    std::int32_t x;
    std::int32_t Result;
  };
  const Case Cases[] = {
      {1000, 0, 0},
      {1000, 1, 1},
      {1000, -7, -7},
      {1000, 26049573, 26049573},
      {1000, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()},
      {1000, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min()},
      {2000, 1, 1}, // halves away from zero
      {2000, -1, -1},
      {2000, 3, 2},
      {2000, 0, 0},
      {1200, 600, 500},
      {1200, 1000, 833},
      {1200, -1000, -833},
      {1000000, 500, 1},
      {1000000, 499, 0},
      {1000000, 0, 0},
      {1, 2147483, 2147483000},
      {1, 0, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.x << " at " << C.Mag);
    std::ostringstream Text;
    Console Con(Text);
    InputAccess In(Con);
    InputAnalysis Analysis(Con, In);
    // Set directly, so no file has to be built and analysed; the conversion is tested apart from
    // the reading of the postamble.
    Analysis.Magnification = C.Mag;
    std::int32_t Result = 0;
    // The conversion runs inside FatalText so that an unexpected overflow is shown as its message.
    // Result is set beforehand, so the comparison after it has a defined value even then.
    EXPECT_EQ("", FatalText([&] { Result = Analysis.ToDviUnits(C.x); }));
    EXPECT_EQ(C.Result, Result);
  }
}

// The limit applies to the result, not to the length given. At magnification 1, 2147484 becomes
// 2147484000, just over the largest 32-bit value, 2147483647, whereas 2147483 still fits in the
// test above. At 999 the largest length grows by about a thousandth, which is already too much.
TEST(ToDviUnits, RefusesResultsBeyondThirtyTwoBits) {
  struct Case {
    std::int32_t Mag;
    std::int32_t x;
  };
  const Case Cases[] = {
      {1, 2147483647},
      {1, 2147484},
      {1, -2147484},
      {999, 2147483647},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.x << " at " << C.Mag);
    std::ostringstream Text;
    Console Con(Text);
    InputAccess In(Con);
    InputAnalysis Analysis(Con, In);
    Analysis.Magnification = C.Mag;
    EXPECT_EQ("! arithmetic overflow in parameter",
              FatalText([&] { (void)Analysis.ToDviUnits(C.x); }));
  }
}
