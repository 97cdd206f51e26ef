// Specials read from the input: their kind wherever their text lies in the
// block cache, and whether two hold the same text.
#include <string>

#include <gtest/gtest.h>

#include "driverstate/PartSetup.hpp"
#include "driverstate/SpecialKinds.hpp"

// Texts that lie across the end of a 512-byte block are read as those that
// lie in one, head and tail alike; PostScript up to LongestSearched bytes is
// searched whole for setpagedevice, and a longer one only at its ends.
TEST(SpecialReader, ClassifiesTextsAcrossTheEndsOfBlocks) {
  const std::string Pdfmark = "ps:SDict begin [/Title (x) /DOCINFO pdfmark end";
  const std::string Blanks(80, ' ');
  const std::string Beyond(SpecialReader::LongestSearched, ' ');
  const std::string PageDevice = "<< /PageSize [595 842] >> setpagedevice";
  const std::pair<std::string, SpecialKind> Cases[] = {
      {"pdf:bann <<>>", SpecialKind::LinkBegin},
      {Pdfmark, SpecialKind::Document},
      {"ps:" + Blanks + PageDevice + Blanks, SpecialKind::PageDevice},
      {"ps:" + Beyond + "[/PageMode /UseOutlines /DOCVIEW pdfmark", SpecialKind::Document},
      {"ps:" + Blanks + PageDevice + Beyond, SpecialKind::Other},
      {"color push gray 0", SpecialKind::Colour},
      // The word is found after other v's, and only whole; a pdfmark after
      // blanks, and PostScript that is none.
      {"ps:/v 1 def /vv 2 def << >> setpagedevice", SpecialKind::PageDevice},
      {"ps:<< >> setpagedevic", SpecialKind::Other},
      {"ps:setpagedevice", SpecialKind::PageDevice},
      {"ps:SDict begin [/Title (x) /DOCINFO pdfmark end  ", SpecialKind::Document},
      {"ps:SDict begin H.S end", SpecialKind::Other},
  };
  Bytes Texts;
  std::vector<SpecialKind> Expected;
  for (const auto& [Text, Kind] : Cases) {
    Texts = Texts + (Text.size() < 256 ? Xxx(Text) : XxxN(2, Text));
    Expected.push_back(Kind);
  }
  // Each text meets the end of a block at some Before.
  for (std::size_t Before = 400; Before < 400 + 512; Before += 7) {
    SCOPED_TRACE(Before);
    const Bytes Input = DviBuilder().Page(1, Bytes(Before, 'A') + Texts).Build();
    InputSetup Setup(Input, 10 * 512);
    ASSERT_EQ("", Setup.Analyse());
    ASSERT_EQ(512u, Setup.In.BlockSize());
    Setup.In.SetReadAhead(false); // blocks loaded one at a time, each apart
    SpecialReader Specials(Setup.In);
    std::vector<SpecialKind> Kinds;
    const auto Bop = Setup.Analysis.PageTable[0].BopPos;
    for (InputPos Pos = Bop + 45 + static_cast<InputPos>(Before);
         Input[static_cast<std::size_t>(Pos)] != Dvi::eop; Pos += Specials.Length(Pos))
      Kinds.push_back(Specials.At(Pos, 0).Kind);
    EXPECT_EQ(Expected, Kinds);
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
