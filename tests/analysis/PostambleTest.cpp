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

Bytes TwoPages(DviLayout* Layout = nullptr) {
  return DviBuilder().Font(0, "cmr10").Page(1, Op(Dvi::fnt_num_0) + Op('A')).Page(2).Build(Layout);
}

// post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2]
constexpr std::size_t NumField = 5, DenField = 9, PageCountField = 27;

} // namespace

TEST(ReadPostamble, ReadsTheValuesOfAValidFile) {
  DviLayout L;
  InputSetup S(DviBuilder().Mag(1200).Font(3, "cmr10").Page(1).Page(2).Page(3).Build(&L));
  ASSERT_EQ("", S.Analyse());
  EXPECT_EQ(static_cast<std::int32_t>(L.PostPos), S.Analysis.PostamblePos);
  EXPECT_EQ(1200, S.Analysis.Magnification);
  EXPECT_EQ(3, S.Analysis.TotalPages);
  EXPECT_EQ(static_cast<std::int32_t>(L.PostFontPos[0]), S.Analysis.FontDefPos[3]);
  EXPECT_EQ("", S.Text.str()); // no message
}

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
    Bytes Input(C.Offset, 0);
    Input.insert(Input.end(), {Dvi::id_byte, Dvi::trailer_byte, Dvi::trailer_byte});
    EXPECT_EQ(C.Fatal, AnalysisFatalText(Input));
  }
}

TEST(ReadPostamble, FindsTheTrailerNearestTheEnd) {
  DviLayout L;
  const Bytes Valid = TwoPages(&L);
  struct Case {
    std::string_view Title;
    Bytes Input;
    std::string_view Fatal;
  };
  Bytes WrongId = Valid;
  WrongId[L.PostPostPos + 5] = 3; // post_post q[4] i[1]: identification byte
  const Case Cases[] = {
      {"zeros after the trailer", Valid + Bytes(9, 0), ""},
      {"two 223s", DviBuilder().Page(1).TrailerBytes(2).Build(), ""},
      {"one 223", DviBuilder().Page(1).TrailerBytes(1).Build(),
       "! rather short DVI file, ain't it?"},
      {"no 223", DviBuilder().Page(1).TrailerBytes(0).Build(),
       "! rather short DVI file, ain't it?"},
      {"identification byte 3", WrongId, "! rather short DVI file, ain't it?"},
      // The later 2, 223, 223 wins; its pointer is made of the real trailer's 223s.
      {"a second trailer", Valid + Bytes{Dvi::id_byte, Dvi::trailer_byte, Dvi::trailer_byte},
       "! DVI file malformed; impossible pointer"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Title);
    EXPECT_EQ(C.Fatal, AnalysisFatalText(C.Input));
  }
}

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
    Bytes Input = Valid;
    PutQuadAt(Input, L.PostPostPos + 1, C.Pointer); // post_post q[4]
    EXPECT_EQ(C.Fatal, AnalysisFatalText(Input));
  }
}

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
  const Bytes Valid = DviBuilder().Mag(1200).Page(1).Page(2).Build(&L);
  struct Case {
    std::string_view Title;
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
    if (C.Pos < PreNum)
      Input[C.Pos] = static_cast<std::uint8_t>(C.Value);
    else
      PutQuadAt(Input, C.Pos, static_cast<std::int32_t>(C.Value));
    EXPECT_EQ(C.Fatal, AnalysisFatalText(Input));
  }

  // The postamble's own checks come first; the page directory comes after.
  Bytes BothBad = Valid;
  BothBad[0] = 0;
  PutQuadAt(BothBad, L.PostPos + NumField, 1);
  EXPECT_EQ("! non-TeX supported num/den values", AnalysisFatalText(BothBad));
  Bytes NoPages = Valid;
  NoPages[IdField] = 3;
  PutQuadAt(NoPages, L.PostPos + 1, -1); // post p[4]
  EXPECT_EQ("! DVI file malformed; bad preamble", AnalysisFatalText(NoPages));
}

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

TEST(ReadPostamble, IndexesFontDefinitionsPassingOverNops) {
  // fnt_def1 k[1] c[4] s[4] d[4] a[1] l[1] n[a+l]: this one has a four-byte area.
  Bytes WithArea = FntDef1(200, "fontcmr10");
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
  S.Analysis.FontDefPos.fill(99); // whatever was there before is cleared
  ASSERT_EQ("", S.Analyse());
  std::array<std::int32_t, MaxFonts> Expected{};
  Expected[0] = static_cast<std::int32_t>(L.PostFontPos[0]);
  Expected[1] = static_cast<std::int32_t>(L.PostFontPos[2]);
  Expected[200] = static_cast<std::int32_t>(L.PostFontPos[3]);
  Expected[255] = static_cast<std::int32_t>(L.PostFontPos[4]);
  EXPECT_EQ(Expected, S.Analysis.FontDefPos);
}

TEST(ReadPostamble, NoFontDefinitionsLeaveEveryEntryZero) {
  InputSetup S(DviBuilder().Page(1).PostNops(2).Build());
  S.Analysis.FontDefPos.fill(99);
  ASSERT_EQ("", S.Analyse());
  EXPECT_EQ((std::array<std::int32_t, MaxFonts>{}), S.Analysis.FontDefPos);
}

TEST(ReadPostamble, FontDefinedTwiceKeepsTheLaterDefinition) {
  DviLayout L;
  InputSetup S(DviBuilder().Font(7, "cmr10").Font(8, "cmr7").Font(7, "cmbx10").Page(1).Build(&L));
  ASSERT_EQ("", S.Analyse());
  EXPECT_EQ(static_cast<std::int32_t>(L.PostFontPos[2]), S.Analysis.FontDefPos[7]);
  EXPECT_EQ(static_cast<std::int32_t>(L.PostFontPos[1]), S.Analysis.FontDefPos[8]);
}

TEST(ReadPostamble, OnlyNopsAndFntDef1InThePostamble) {
  struct Case {
    std::string_view Title;
    Bytes Definition;
  };
  const Case Cases[] = {
      {"fnt_def2", FntDefN(2, 5, "cmr10")},
      {"fnt_def3", FntDefN(3, 5, "cmr10")},
      {"fnt_def4", FntDefN(4, 5, "cmr10")},
      {"set_char_0", Op(Dvi::set_char_0)},
      {"bop", Op(Dvi::bop)},
      {"post", Op(Dvi::post)},
      {"xxx1", Xxx("x")},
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
  Input[L.PostFontPos[0] + 15] = 255; // l: the name would run far past the end of the file
  EXPECT_EQ("! DVI Byte out of range requested", AnalysisFatalText(Input));
}

TEST(ReadPostamble, EveryTruncationBeforeTheTrailerIsRefused) {
  DviLayout L;
  const Bytes Valid = TwoPages(&L);
  // The trailer is recognised from its second 223 on; later 223s are optional.
  for (std::size_t Size = 0; Size < Valid.size(); ++Size) {
    SCOPED_TRACE(Size);
    const std::string_view Expected = Size < 10 ? "! DVI file too short"
                                      : Size < L.TrailerPos + 2
                                          ? "! rather short DVI file, ain't it?"
                                          : "";
    EXPECT_EQ(Expected, AnalysisFatalText(Bytes(
                            Valid.begin(), Valid.begin() + static_cast<std::ptrdiff_t>(Size))));
  }
}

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
    Analysis.Magnification = C.Mag;
    std::int32_t Result = 0;
    EXPECT_EQ("", FatalText(Text, [&] { Result = Analysis.ToDviUnits(C.x); }));
    EXPECT_EQ(C.Result, Result);
  }
}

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
              FatalText(Text, [&] { (void)Analysis.ToDviUnits(C.x); }));
  }
}
