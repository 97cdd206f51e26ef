// The page walker and the forms that end on their page, found in one walk:
// the same verdicts as walking each form on its own.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "driverstate/PageWalker.hpp"
#include "driverstate/PartSetup.hpp"

namespace {
const Bytes Push = Op(Dvi::push), Pop = Op(Dvi::pop);
const Bytes FormBegin = Xxx("pdf:bxobj @f");
const Bytes FormEnd = Xxx("pdf:exobj");

// Whether each form begun on page Index ends on it, as WalkForm finds it from
// a walker started afresh for each form, and as FormEnds finds it.
void ExpectSameVerdicts(PartSetup& Run, std::int32_t Index, std::size_t& Forms) {
  PageWalker Walker(Run.Setup.In, Run.Setup.Analysis, Run.Specials);
  FormEnds Ends(Run.Setup.In, Run.Setup.Analysis, Run.Specials);
  Ends.Start(Index);
  for (const SpecialAt& Special : Run.SpecialsOf(Index)) {
    if (Special.Kind != SpecialKind::FormBegin && Special.Kind != SpecialKind::FragmentBegin)
      continue;
    Walker.Start(Index);
    Walker.WalkTo(Special.Pos);
    PageWalker::FormEffect Effect;
    const bool Walked = Walker.Pos == Special.Pos && Walker.WalkForm(Effect) != -1;
    EXPECT_EQ(Walked, Ends.Ends(Special.Pos)) << "page " << Index << ", form at " << Special.Pos;
    ++Forms;
  }
}
} // namespace

TEST(PageWalker, FollowsTheRegistersTheStackAndTheFont) {
  PartSetup Run(DviBuilder()
                    .Font(0, "cmr10")
                    .Page(1, Op(Dvi::fnt_num_0) + Op4(Dvi::w1 + 3, 7) + Push +
                                 Op4(Dvi::down1 + 3, 9) + Op(Dvi::w0) +
                                 Rule(Dvi::set_rule, 1, 100) + Xxx("x") + Op('A'))
                    .Build());
  PageWalker W(Run.Setup.In, Run.Setup.Analysis, Run.Specials);
  W.Start(0);
  W.WalkTo(Run.SpecialsOf(0)[0].Pos);
  EXPECT_EQ(0, W.Font);
  EXPECT_EQ(7 + 7 + 100, W.R.h);
  EXPECT_EQ(9, W.R.v);
  EXPECT_EQ(7, W.R.w);
  ASSERT_EQ(1u, W.Stack.size());
  EXPECT_EQ(7, W.Stack[0].h);
  EXPECT_EQ(PageWalker::Step::Special, W.Walk(nullptr));
  EXPECT_EQ(PageWalker::Step::Char, W.Walk(nullptr));
  EXPECT_EQ(PageWalker::Step::End, W.Walk(nullptr));
  EXPECT_FALSE(W.Lost); // the eop
}

// Forms that end, nest, never end, pop below their level, end at another
// level, and pages where the walk is lost (a pop of an empty stack) before or
// inside them; then pages made at random from the same pieces.
TEST(FormEnds, GivesTheVerdictsOfWalkingEachFormOnItsOwn) {
  const Bytes Fragment = Xxx("dvisvgm:rawset x"), FragmentEnd = Xxx("dvisvgm:endrawset");
  const std::vector<Bytes> Bodies = {
      FormBegin + Op('A') + FormEnd + FormBegin + Push + FormEnd + Pop,
      FormBegin + FormBegin + FormEnd + FormEnd + FormBegin,
      Push + FormBegin + Pop + Push + FormEnd + Pop + Push + FormBegin + FormEnd + Pop,
      FormBegin + Push + FormBegin + Pop + FormEnd + FormEnd,
      FormBegin + Fragment + FragmentEnd + Pop + FormEnd + FormBegin + FormEnd,
      FormEnd + FormEnd + FormBegin + FormEnd,
  };
  DviBuilder Builder;
  for (std::size_t k = 0; k < Bodies.size(); ++k)
    Builder.Page(static_cast<std::int32_t>(k + 1), Bodies[k]);
  const std::vector<Bytes> Pieces = {Push,      Pop,     Op('A'),  Op4(Dvi::right1 + 3, 3),
                                     FormBegin, FormEnd, Fragment, FragmentEnd,
                                     Xxx("x")};
  std::uint32_t Seed = 12345;
  const auto Next = [&Seed] {
    Seed = Seed * 1103515245 + 12345;
    return Seed >> 16;
  };
  constexpr std::int32_t RandomPages = 300;
  for (std::int32_t Page = 0; Page < RandomPages; ++Page) {
    Bytes Body;
    int Depth = 0;
    for (std::uint32_t n = Next() % 40; n > 0; --n) {
      std::size_t Piece = Next() % Pieces.size();
      if (Piece == 1 && Depth == 0 && Next() % 8 != 0)
        Piece = 0; // mostly pages whose pops match their pushes
      Depth += Piece == 0 ? 1 : Piece == 1 ? -1 : 0;
      Body = Body + Pieces[Piece];
    }
    for (; Depth > 0; --Depth)
      Body = Body + Pop;
    Builder.Page(static_cast<std::int32_t>(Bodies.size()) + 1 + Page, Body);
  }
  PartSetup Run(Builder.MaxStack(100).Build());
  std::size_t Forms = 0;
  for (std::int32_t Index = 0; Index < Run.Setup.Analysis.TotalPages; ++Index)
    ExpectSameVerdicts(Run, Index, Forms);
  EXPECT_GT(Forms, 300u);
}
