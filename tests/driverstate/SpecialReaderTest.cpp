// Specials read from the input: their kind wherever their text lies in the
// block cache, and whether two hold the same text.
#include <string>

#include <gtest/gtest.h>

#include "driverstate/PartSetup.hpp"
#include "driverstate/SpecialKinds.hpp"

// Texts that lie across the end of a 512-byte block are read as those that
// lie in one, head and tail alike.
TEST(SpecialReader, ClassifiesTextsAcrossTheEndsOfBlocks) {
  const std::string Pdfmark = "ps:SDict begin [/Title (x) /DOCINFO pdfmark end";
  for (std::size_t Before = 400; Before < 560; Before += 7) {
    SCOPED_TRACE(Before);
    const Bytes Input = DviBuilder()
                            .Page(1, Bytes(Before, 'A') + Xxx("pdf:bann <<>>") + Xxx(Pdfmark) +
                                         Xxx("color push gray 0"))
                            .Build();
    InputSetup Setup(Input, 10 * 512);
    ASSERT_EQ("", Setup.Analyse());
    ASSERT_EQ(512u, Setup.In.BlockSize());
    SpecialReader Specials(Setup.In);
    std::vector<SpecialKind> Kinds;
    const auto Bop = static_cast<std::size_t>(Setup.Analysis.PageTable[0].BopPos);
    for (std::size_t Pos = Bop + 45 + Before; Input[Pos] == Dvi::xxx1; Pos += 2u + Input[Pos + 1])
      Kinds.push_back(Specials.KindAt(static_cast<InputPos>(Pos) + 2, Input[Pos + 1]));
    EXPECT_EQ((std::vector{SpecialKind::LinkBegin, SpecialKind::Document, SpecialKind::Colour}),
              Kinds);
  }
}

TEST(SpecialReader, ComparesTheTextsOfSpecials) {
  const std::string Long(SpecialReader::LongestCompared, 'x');
  PartSetup Run(DviBuilder()
                    .Page(1, Xxx("background gray 0") + XxxN(4, "background gray 0") +
                                 Xxx("background gray 1") + XxxN(2, Long) + XxxN(2, Long))
                    .Build());
  const std::vector<SpecialAt> S = Run.SpecialsOf(0);
  ASSERT_EQ(5u, S.size());
  SpecialReader& Specials = Run.Specials;
  EXPECT_TRUE(Specials.SameSpecialText(S[0].Pos, S[1].Pos)); // xxx1 and xxx4 alike
  EXPECT_FALSE(Specials.SameSpecialText(S[0].Pos, S[2].Pos));
  EXPECT_FALSE(Specials.SameSpecialText(S[0].Pos, -1));
  EXPECT_TRUE(Specials.SameSpecialText(-1, -1));
  EXPECT_TRUE(Specials.SameSpecialText(S[3].Pos, S[3].Pos));
  EXPECT_FALSE(Specials.SameSpecialText(S[3].Pos, S[4].Pos)); // too long to compare
  EXPECT_EQ(2 + 17, Specials.Length(S[0].Pos));
  EXPECT_EQ(5 + 17, Specials.Length(S[1].Pos));
}
