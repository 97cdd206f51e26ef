// The walk of the bop chain, the runs of page numbers, the sorted page order and
// the marking of pages the chain did not reach.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/Harness.hpp"

namespace {

// post p[4] ... t[2]; bop c0[4] ... c9[4] p[4]
constexpr std::size_t LastBopField = 1, PageCountField = 27, BackPointerField = 41;

Bytes PagesNumbered(const std::vector<std::int32_t>& Counts, DviLayout* Layout = nullptr) {
  DviBuilder Builder;
  for (const std::int32_t c : Counts)
    Builder.Page(c);
  return Builder.Build(Layout);
}

std::vector<int> Runs(const InputAnalysis& A) {
  std::vector<int> Out;
  for (std::int32_t k = 0; k < A.TotalPages; ++k)
    Out.push_back(A.PageTable[static_cast<std::size_t>(k)].Run);
  return Out;
}

std::vector<int> Order(const InputAnalysis& A) {
  return {A.PageOrder.begin(), A.PageOrder.begin() + A.TotalPages};
}

std::vector<std::int32_t> BopPositions(const InputAnalysis& A) {
  std::vector<std::int32_t> Out;
  for (std::int32_t k = 0; k < A.TotalPages; ++k)
    Out.push_back(A.PageTable[static_cast<std::size_t>(k)].BopPos);
  return Out;
}

std::vector<std::int32_t> AsPositions(const std::vector<std::size_t>& Offsets) {
  return {Offsets.begin(), Offsets.end()};
}

} // namespace

TEST(BuildPageDirectory, RunsAndOrderFollowPageNumbers) {
  struct Case {
    std::vector<std::int32_t> Counts;
    std::vector<int> Runs;
    std::vector<int> Order;
  };
  const Case Cases[] = {
      {{7}, {0}, {0}},
      {{1, 2, 3, 1, 2, 3}, {0, 0, 0, 1, 1, 1}, {0, 1, 2, 3, 4, 5}},
      {{1, 2, 1, 3}, {0, 0, 1, 1}, {0, 1, 2, 3}},
      {{1, 2, 3, 2}, {0, 0, 0, 1}, {0, 1, 2, 3}}, // repeats a page before the one just read
      {{5, 5, 5}, {0, 1, 2}, {0, 1, 2}},
      {{-1, -2, -3, 1, 2}, {0, 0, 0, 0, 0}, {2, 1, 0, 3, 4}},
      {{3, 4, 2, 1}, {0, 0, 0, 0}, {3, 2, 0, 1}},
      {{1, 65537}, {0, 1}, {0, 1}},                                 // 65537 is 1 in 16 bits
      {{1, 2, 3, 1, 4, 2}, {0, 0, 0, 1, 1, 1}, {0, 1, 2, 3, 5, 4}}, // only the current run counts
      {{3, 1, 2, 2, 1}, {0, 0, 0, 1, 1}, {1, 2, 0, 4, 3}},
      {{32767, -32768, 65535}, {0, 0, 0}, {1, 2, 0}}, // signed: 65535 is -1
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::PrintToString(C.Counts));
    InputSetup S(PagesNumbered(C.Counts));
    ASSERT_EQ("", S.Analyse());
    EXPECT_EQ(C.Runs, Runs(S.Analysis));
    EXPECT_EQ(C.Order, Order(S.Analysis));
  }
}

TEST(BuildPageDirectory, RecordsEachBopAndTheLow16BitsOfCount0) {
  const std::vector<std::int32_t> Counts = {1, -5, 70000, 65535, -32769, -65536};
  const std::vector<std::int16_t> Count0 = {1, -5, 4464, -1, 32767, 0};
  DviLayout L;
  InputSetup S(PagesNumbered(Counts, &L));
  ASSERT_EQ("", S.Analyse());
  ASSERT_EQ(6, S.Analysis.TotalPages);
  EXPECT_EQ(AsPositions(L.BopPos), BopPositions(S.Analysis));
  for (std::size_t k = 0; k < Count0.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(Count0[k], S.Analysis.PageTable[k].Count0);
  }
}

TEST(BuildPageDirectory, SortsThousandsOfPagesByRunThenPageNumber) {
  // 3500 pages with numbers from -20 to 29 in a scrambled order: many runs of
  // varied lengths and many equal numbers across runs.
  std::vector<std::int32_t> Counts;
  for (std::int32_t k = 0; k < 3500; ++k)
    Counts.push_back((k * 37 + k / 7) % 50 - 20);
  InputSetup S(PagesNumbered(Counts));
  ASSERT_EQ("", S.Analyse());

  // Runs cut greedily: a page starts a new run when its number is already in the current one.
  std::vector<int> ExpectedRuns;
  std::set<std::int32_t> Current;
  int Run = 0;
  for (const std::int32_t c : Counts) {
    if (!Current.insert(c).second) {
      ++Run;
      Current = {c};
    }
    ExpectedRuns.push_back(Run);
  }
  EXPECT_EQ(ExpectedRuns, Runs(S.Analysis));

  std::vector<int> ExpectedOrder(Counts.size());
  std::iota(ExpectedOrder.begin(), ExpectedOrder.end(), 0);
  std::sort(ExpectedOrder.begin(), ExpectedOrder.end(), [&](int a, int b) {
    const auto i = static_cast<std::size_t>(a), j = static_cast<std::size_t>(b);
    return std::pair(ExpectedRuns[i], Counts[i]) < std::pair(ExpectedRuns[j], Counts[j]);
  });
  EXPECT_EQ(ExpectedOrder, Order(S.Analysis));
}

TEST(BuildPageDirectory, ShortPagesShareReadsAndLongPagesAreReadAlone) {
  // Page bodies of 100 bytes share the reads of their bops, ten or more to a
  // read; bodies of 8000 bytes are read one bop at a time. Either way every
  // bop lands in the table.
  struct Case {
    std::string_view Title;
    std::size_t BodyBytes; // 0: 100 and 8000 by turns
    std::uint64_t LeastReads, MostReads;
  };
  constexpr std::uint64_t Pages = 200;
  const Case Cases[] = {{"short", 100, 1, Pages / 10 + 2},
                        {"long", 8000, Pages, Pages},
                        {"mixed", 0, 1, Pages / 2 + 2}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Title);
    DviBuilder Builder;
    for (std::int32_t k = 0; k < static_cast<std::int32_t>(Pages); ++k) {
      const std::size_t Body = C.BodyBytes != 0 ? C.BodyBytes : k % 2 == 0 ? 100 : 8000;
      Builder.Page(k + 1, Bytes(Body, 'a'));
    }
    DviLayout L;
    InputSetup S(Builder.Build(&L));
    ASSERT_EQ("", S.Analyse());
    ASSERT_EQ(static_cast<std::int32_t>(Pages), S.Analysis.TotalPages);
    EXPECT_EQ(AsPositions(L.BopPos), BopPositions(S.Analysis));
    EXPECT_GE(S.In.DirectReadCalls(), C.LeastReads);
    EXPECT_LE(S.In.DirectReadCalls(), C.MostReads);
  }
}

TEST(BuildPageDirectory, RefusesAChainLongerThanThePageCount) {
  // TeX writes the count modulo 65536: 65537 pages are counted as 1. Taking the
  // last pages alone would lose the others without a word.
  DviLayout L;
  const Bytes Valid = PagesNumbered({1, 2, 3, 4, 5}, &L);
  struct Case {
    std::uint16_t Count;
    std::string_view Fatal;
  };
  const Case Cases[] = {
      {1, "! impossible page count value"},
      {4, "! impossible page count value"},
      {5, ""},
      {6, ""}, // a chain that ends early: the warning, as before
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Count);
    Bytes Input = Valid;
    PutPairAt(Input, L.PostPos + PageCountField, C.Count);
    InputSetup S(Input);
    EXPECT_EQ(C.Fatal, S.Analyse());
    if (C.Count == 6) {
      EXPECT_EQ("\nQUIRLEX: some pages are missing (warning).\n", S.Text.str());
    }
  }
}

TEST(BuildPageDirectory, BrokenChains) {
  DviLayout L;
  const Bytes Valid = PagesNumbered({1, 2, 3}, &L);
  const auto Size = static_cast<std::int32_t>(Valid.size());
  const auto Bop = [&](std::size_t k) { return static_cast<std::int32_t>(L.BopPos[k]); };
  struct Case {
    std::string_view Title;
    std::size_t Field;
    std::int32_t Pointer;
    std::string_view Fatal;
  };
  const Case Cases[] = {
      {"no last bop", L.PostPos + LastBopField, -1, "! empty DVI file"},
      {"last bop off by one", L.PostPos + LastBopField, Bop(2) + 1, "! missed a bop somehow"},
      {"last bop beyond the file", L.PostPos + LastBopField, Size + 1,
       "! DVI file malformed; impossible pointer"},
      {"last bop at the end of the file", L.PostPos + LastBopField, Size,
       "! DVI file malformed; impossible pointer"},
      {"last bop is the post", L.PostPos + LastBopField, static_cast<std::int32_t>(L.PostPos),
       "! DVI file malformed; impossible pointer"},
      {"last bop after the post", L.PostPos + LastBopField,
       static_cast<std::int32_t>(L.PostPos) + 1, "! DVI file malformed; impossible pointer"},
      {"last bop on a page before the last", L.PostPos + LastBopField, Bop(1), ""},
      {"back pointer to an eop", L.BopPos[1] + BackPointerField,
       static_cast<std::int32_t>(L.EopPos[0]), "! missed a bop somehow"},
      {"back pointer to the post", L.BopPos[2] + BackPointerField,
       static_cast<std::int32_t>(L.PostPos), "! DVI file malformed; impossible pointer"},
      {"back pointer to a later page", L.BopPos[0] + BackPointerField, Bop(2),
       "! DVI file malformed; impossible pointer"},
      {"back pointer to the next page", L.BopPos[1] + BackPointerField, Bop(2),
       "! DVI file malformed; impossible pointer"},
      {"back pointer to its own bop", L.BopPos[1] + BackPointerField, Bop(1),
       "! DVI file malformed; impossible pointer"},
      {"back pointer skips a page", L.BopPos[2] + BackPointerField, Bop(0), ""},
      {"back pointer -2", L.BopPos[1] + BackPointerField, -2,
       "! DVI file malformed; impossible pointer"},
      {"back pointer beyond the file", L.BopPos[1] + BackPointerField, Size + 1,
       "! DVI file malformed; impossible pointer"},
      {"back pointer at the end of the file", L.BopPos[1] + BackPointerField, Size,
       "! DVI file malformed; impossible pointer"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Title);
    Bytes Input = Valid;
    PutQuadAt(Input, C.Field, C.Pointer);
    EXPECT_EQ(C.Fatal, AnalysisFatalText(Input));
  }
}

TEST(BuildPageDirectory, ABopNearTheEndIsCheckedInTheOrderOfItsFields) {
  // The last bop pointer leads to one of the last bytes before the postamble:
  // to a byte that is no bop (the opcode is checked first), or to a bop whose
  // 45 bytes run past the end of the file, through the short postamble.
  DviLayout L;
  const Bytes Valid = DviBuilder().Page(1).Page(2).Build(&L);
  ASSERT_LT(Valid.size(), L.PostPos + 45 - 2);
  Bytes NoBop = Valid;
  PutQuadAt(NoBop, L.PostPos + LastBopField, static_cast<std::int32_t>(L.PostPos - 1)); // the eop
  EXPECT_EQ("! missed a bop somehow", AnalysisFatalText(NoBop));
  Bytes ShortBop = Valid;
  ShortBop[L.PostPos - 2] = 139;
  PutQuadAt(ShortBop, L.PostPos + LastBopField, static_cast<std::int32_t>(L.PostPos - 2));
  EXPECT_EQ("! DVI Byte out of range requested", AnalysisFatalText(ShortBop));
}

TEST(BuildPageDirectory, MarksPagesTheChainDidNotReach) {
  // The postamble counts 40 pages; the chain holds the last 4, so entries 0 to 35
  // are missing. They take no part in the runs (their Count0 0 repeats no page
  // number) and sort first, in file order.
  DviLayout L;
  Bytes Input = PagesNumbered({5, 0, 3, 0}, &L);
  PutPairAt(Input, L.PostPos + PageCountField, 40);
  InputSetup S(Input);
  S.Analysis.PageTable.fill(PageEntry{123, 7, 4}); // nothing of what was there before survives
  ASSERT_EQ("", S.Analyse());
  EXPECT_EQ("\nQUIRLEX: some pages are missing (warning).\n", S.Text.str());
  ASSERT_EQ(40, S.Analysis.TotalPages);
  for (std::size_t k = 0; k < 36; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(-1, S.Analysis.PageTable[k].BopPos);
    EXPECT_EQ(0, S.Analysis.PageTable[k].Count0);
    EXPECT_EQ(-1, S.Analysis.PageTable[k].Run);
  }
  const std::vector<std::int32_t> AllBops = BopPositions(S.Analysis);
  EXPECT_EQ(AsPositions(L.BopPos), std::vector<std::int32_t>(AllBops.begin() + 36, AllBops.end()));
  const std::vector<int> AllRuns = Runs(S.Analysis);
  EXPECT_EQ((std::vector<int>{0, 0, 0, 1}), std::vector<int>(AllRuns.begin() + 36, AllRuns.end()));
  std::vector<int> ExpectedOrder(36);
  std::iota(ExpectedOrder.begin(), ExpectedOrder.end(), 0);
  ExpectedOrder.insert(ExpectedOrder.end(), {37, 38, 36, 39});
  EXPECT_EQ(ExpectedOrder, Order(S.Analysis));
}

TEST(ComparePages, RunFirstThenPageNumberThenMissingPagesByIndex) {
  std::ostringstream Text;
  Console Con(Text);
  InputAccess In(Con);
  InputAnalysis A(Con, In);
  A.PageTable[0] = PageEntry{100, 5, 0};
  A.PageTable[1] = PageEntry{200, -3, 1};
  A.PageTable[2] = PageEntry{300, -3, 0};
  A.PageTable[3] = PageEntry{}; // missing
  A.PageTable[4] = PageEntry{}; // missing
  A.PageTable[5] = PageEntry{400, -1, 0};
  A.PageTable[6] = PageEntry{500, 1, 0};
  struct Case {
    std::uint16_t a, b;
    bool Before;
  };
  const Case Cases[] = {
      {2, 0, true},  {0, 2, false}, // same run: by page number
      {0, 1, true},  {1, 0, false}, // run before page number
      {5, 6, true},  {6, 5, false}, // signed page numbers
      {0, 0, false},                // equal keys
      {3, 0, true},  {0, 3, false}, // missing pages before every page found
      {3, 4, true},  {4, 3, false}, {3, 3, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.a << " before " << C.b);
    EXPECT_EQ(C.Before, A.ComparePages(C.a, C.b));
  }
}

TEST(SortPages, SortsOnlyThePositionsItIsGiven) {
  std::ostringstream Text;
  Console Con(Text);
  InputAccess In(Con);
  InputAnalysis A(Con, In);
  const std::int16_t Count0[] = {9, 8, 7, 6, 5, 4, 3, 2};
  for (std::size_t k = 0; k < 8; ++k) {
    A.PageTable[k] = PageEntry{static_cast<std::int32_t>(100 + k), Count0[k], 0};
    A.PageOrder[k] = static_cast<std::uint16_t>(k);
  }
  A.SortPages(2, 5);
  EXPECT_EQ((std::vector<int>{0, 1, 5, 4, 3, 2, 6, 7}),
            std::vector<int>(A.PageOrder.begin(), A.PageOrder.begin() + 8));
  A.SortPages(0, 7);
  EXPECT_EQ((std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0}),
            std::vector<int>(A.PageOrder.begin(), A.PageOrder.begin() + 8));
}
