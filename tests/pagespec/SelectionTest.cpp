// The selection in square brackets: page references by file position, by sorted
// position and by page number and run; ranges over either order; blanks; and the
// messages for references that name no page.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pagespec/LayoutSettings.hpp"
#include "support/DviBuilder.hpp"
#include "support/Harness.hpp"

namespace {

constexpr std::string_view InvalidCount = "! Invalid page count";

struct Selected {
  std::string Fatal;                 // "" when ParseSelection returned
  std::vector<std::int16_t> Entries; // SelectionList up to SelectedCount
  std::size_t Pos = 0;               // the cursor afterwards
};

Selected Select(InputSetup& Setup, std::string_view Text, LayoutSettings& Layout) {
  SpecText S{Text};
  Selected Result;
  Result.Fatal = FatalText([&] { ParseSelection(S, Setup.Analysis, Layout, Setup.Con); });
  Result.Pos = S.Pos;
  for (std::int32_t k = 0; k < Layout.SelectedCount && k < static_cast<std::int32_t>(MaxSelection);
       ++k)
    Result.Entries.push_back(Layout.SelectionList[static_cast<std::size_t>(k)]);
  return Result;
}

Selected Select(InputSetup& Setup, std::string_view Text) {
  LayoutSettings Layout;
  return Select(Setup, Text, Layout);
}

struct Case {
  std::string_view Text;
  std::vector<std::int16_t> Entries; // PageTable indices, -1 for a blank
  std::string_view Fatal = "";
};

void ExpectSelections(InputSetup& Setup, const std::vector<Case>& Cases) {
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Text);
    const Selected Result = Select(Setup, C.Text);
    EXPECT_EQ(C.Fatal, Result.Fatal);
    if (C.Fatal.empty()) {
      EXPECT_EQ(C.Entries, Result.Entries);
    }
  }
}

} // namespace

// Six pages numbered -1, -2, -3, 1, 2, 3: the sorted order is the file's indices
// 2, 1, 0, 3, 4, 5, so file order and sorted order differ.
TEST(ParseSelection, SelectsByFilePositionSortedPositionAndPageNumber) {
  auto Setup = Analysed(PagesNumbered({-1, -2, -3, 1, 2, 3}));
  const std::vector<Case> Cases = {
      {"[1..3]", {0, 1, 2}},
      {"[3..1]", {2, 1, 0}}, // in sorted order the third page comes first
      {"[!1..!6]", {2, 1, 0, 3, 4, 5}},
      {"[!1__!6]", {2, 3, 4, 5}},
      {"[!6__!1]", {5, 4, 3, 2}},
      {"[1__6]", {0, 1, 2, 3, 4, 5}},
      {"[6__1]", {5, 4, 3, 2, 1, 0}},
      {"[#-1..#2]", {0, 3, 4}},
      {"[#-1__#2]", {0, 1, 2, 3, 4}},
      {"[#1__#-1]", {3, 2, 1, 0}},
      {"[-1..1]", {5, 4, 3, 0}},
      {"[-1]", {5}},
      {"[!-1]", {5}},
      {"[!1]", {2}},
      {"[!-6]", {2}},
      {"[-6]", {0}},
      {"[#-3]", {2}},
      {"[*,1,*]", {-1, 0, -1}},
      {"[1..3/5]", {0, 1, 2, 4}},
      {"[]", {}},
      {"[1,2,]", {0, 1}},
      {"[1#3]", {0, 5}},
      {"[*5]", {-1, 4}},
      {"[*/*]", {-1, -1}},
      {"[5]", {4}},
      {"[5..5]", {4}},
      {"[#3..#3]", {5}},
      {"[5.6]", {4, 5}},      // a single "." after a plain reference is a range
      {"[4...6]", {3, 4, 5}}, // so is any run of them
      {"[4___6]", {3, 4, 5}},
      {"[1,1,1]", {0, 0, 0}},
  };
  ExpectSelections(*Setup, Cases);
}

TEST(ParseSelection, RefusesReferencesThatNameNoPage) {
  auto Setup = Analysed(PagesNumbered({-1, -2, -3, 1, 2, 3}));
  const std::vector<Case> Cases = {
      {"[#4]", {}, "! Page 4.1 not found"},
      {"[#-5]", {}, "! Page -5.1 not found"},
      {"[#1.2]", {}, "! Page 1.2 not found"},
      {"[#1.#3]", {}, "! Page 1.0 not found"}, // one "." after "#n" starts a run suffix
      {"[#]", {}, "! Page 0.1 not found"},
      {"[#70000]", {}, "! Page 70000.1 not found"},
      {"[7]", {}, InvalidCount},
      {"[0]", {}, InvalidCount},
      {"[-0]", {}, InvalidCount},
      {"[-7]", {}, InvalidCount},
      {"[!0]", {}, InvalidCount},
      {"[!-0]", {}, InvalidCount},
      {"[!7]", {}, InvalidCount},
      {"[ 1]", {}, InvalidCount},
      {"[a]", {}, InvalidCount},
      {"[-]", {}, InvalidCount},
      {"[!]", {}, InvalidCount},
      {"[1,,2]", {}, InvalidCount},
      {"[5._7]", {}, InvalidCount}, // a run of "." does not go on with "_"
      {"[1..*]", {}, InvalidCount},
      {"[1..]", {}, InvalidCount},
      // A blank cannot begin a range; refused at the operator, before the second end.
      {"[*..5]", {}, InvalidCount},
      {"[*__5]", {}, InvalidCount},
      {"[*..#99]", {}, InvalidCount},
      {"[*_", {}, InvalidCount},
      {"[1,2", {}, "! No ']' found"},
      {"[", {}, "! No ']' found"},
      {"[1..2", {}, "! No ']' found"},
      {"[*", {}, "! No ']' found"},
      {"[99999999999]", {}, "! arithmetic overflow in parameter"},
      {"[#1.99999999999]", {}, "! arithmetic overflow in parameter"},
  };
  ExpectSelections(*Setup, Cases);
}

TEST(ParseSelection, LeavesTheCursorAfterTheClosingBracket) {
  auto Setup = Analysed(PagesNumbered({-1, -2, -3, 1, 2, 3}));
  struct CursorCase {
    std::string_view Text;
    std::vector<std::int16_t> Entries;
    std::size_t Pos;
  };
  const CursorCase Cases[] = {
      {"[2]2:0", {1}, 3},
      {"[]]", {}, 2},
      {"[1](1/2)", {0}, 3},
      // No bracket: every page in file order, and the cursor stays.
      {"2:0", {0, 1, 2, 3, 4, 5}, 0},
      {"", {0, 1, 2, 3, 4, 5}, 0},
      {"(1/2)[1]", {0, 1, 2, 3, 4, 5}, 0},
  };
  for (const CursorCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    const Selected Result = Select(*Setup, C.Text);
    EXPECT_EQ("", Result.Fatal);
    EXPECT_EQ(C.Entries, Result.Entries);
    EXPECT_EQ(C.Pos, Result.Pos);
  }
}

TEST(ParseSelection, BracketsClearTheWholeList) {
  auto Setup = Analysed(PagesNumbered({1, 2, 3}));
  LayoutSettings Layout;
  Layout.SelectionList.fill(7);
  Layout.SelectedCount = 40;
  ASSERT_EQ("", Select(*Setup, "[*]", Layout).Fatal);
  EXPECT_EQ(1, Layout.SelectedCount);
  EXPECT_EQ(-1, Layout.SelectionList[0]);
  for (std::size_t k = 1; k < MaxSelection; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(0, Layout.SelectionList[k]);
  }
}

TEST(ParseSelection, RunSuffixFindsRepeatedPageNumbers) {
  // Numbered 1, 2, 3, 1, 2, 3: two runs, indices 0 to 2 and 3 to 5.
  auto Setup = Analysed(PagesNumbered({1, 2, 3, 1, 2, 3}));
  const std::vector<Case> Cases = {
      {"[#2]", {1}},
      {"[#2.1]", {1}},
      {"[#2.2]", {4}},
      {"[#3.2..#1]", {5, 4, 3, 2, 1, 0}},
      {"[#1.2__#3]", {3, 2}},
      {"[#1..#1.2]", {0, 1, 2, 3}},
      {"[!4]", {3}},
      {"[#2.3]", {}, "! Page 2.3 not found"},
      {"[#2.0]", {}, "! Page 2.0 not found"},
  };
  ExpectSelections(*Setup, Cases);
}

TEST(ParseSelection, PageNumberComparesTheSixteenBitCount) {
  // A \count0 of 70000 is held as 4464; "#" without digits is the page number 0.
  auto Setup = Analysed(PagesNumbered({70000, 0, -70000}));
  const std::vector<Case> Cases = {
      {"[#4464]", {0}},
      {"[#]", {1}},
      {"[#0]", {1}},
      {"[#-4464]", {2}},
      {"[#70000]", {}, "! Page 70000.1 not found"},
      {"[#-70000]", {}, "! Page -70000.1 not found"},
  };
  ExpectSelections(*Setup, Cases);
}

TEST(ParseSelection, OnePageFileAnswersEveryFormWithThatPage) {
  auto Setup = Analysed(PagesNumbered({9}));
  const std::vector<Case> Cases = {
      {"[1]", {0}},
      {"[-1]", {0}},
      {"[!1]", {0}},
      {"[!-1]", {0}},
      {"[#9]", {0}},
      {"[-1..1,1__-1]", {0, 0}},
      {"[2]", {}, InvalidCount},
      {"[-2]", {}, InvalidCount},
  };
  ExpectSelections(*Setup, Cases);
}

TEST(ParseSelection, UsageSelectionOnAHundredAndTwentyPages) {
  auto Setup = Analysed(PagesOneTo(120));
  std::vector<std::int16_t> Expected = {100, 101, 103, 102, 119, 118};
  for (std::int16_t k = 49; k <= 110; ++k)
    Expected.push_back(k); // the 50th page to the 10th from the end
  const Selected Result = Select(*Setup, "[#101..#102,#104..#103,!-1..!-2,50__-10]");
  EXPECT_EQ("", Result.Fatal);
  EXPECT_EQ(68u, Result.Entries.size());
  EXPECT_EQ(Expected, Result.Entries);
}

TEST(ParseSelection, StopsBeforeTheThirtyFiveHundredAndFirstEntry) {
  auto Setup = Analysed(PagesOneTo(3500));
  struct LimitCase {
    std::string_view Text;
    std::string_view Fatal;
    std::int16_t Last; // the 3500th entry
  };
  const LimitCase Cases[] = {
      {"[1..3500]", "", 3499},
      {"[1..3499,1]", "", 0},
      {"[-1..1]", "", 0},
      {"[1..3499,*]", "", -1},
      {"[1..3500,1]", "! too many pages selected", 3499},
      {"[1..3500,*]", "! too many pages selected", 3499},
      {"[1__3500,1__3500]", "! too many pages selected", 3499},
      {"[3000..3500,1..3000]", "! too many pages selected", 2998},
  };
  for (const LimitCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    LayoutSettings Layout;
    EXPECT_EQ(C.Fatal, Select(*Setup, C.Text, Layout).Fatal);
    EXPECT_EQ(3500, Layout.SelectedCount);
    EXPECT_EQ(C.Last, Layout.SelectionList[MaxSelection - 1]);
  }
}

TEST(ParseSelection, MissingPageIsSelectedByPositionButNeverByNumber) {
  // Three pages in the postamble's count, but the chain of bops ends at the
  // second page, so the first (numbered 1) is never reached.
  DviLayout L;
  Bytes Input = DviBuilder().Page(1, Op('A')).Page(2, Op('B')).Page(3, Op('C')).Build(&L);
  for (std::size_t k = 41; k < 45; ++k)
    Input[L.BopPos[1] + k] = 0xFF; // bop's p[4]: -1
  auto Setup = Analysed(Input);
  EXPECT_NE(std::string::npos, Setup->Text.str().find("some pages are missing"));
  const std::vector<Case> Cases = {
      {"[1]", {0}},
      {"[!1]", {0}}, // a missing page sorts first
      {"[1..3]", {0, 1, 2}},
      {"[3..1]", {2, 1, 0}},
      {"[1__3]", {0, 1, 2}},
      {"[#2]", {1}},
      {"[#2..#3]", {1, 2}},
      {"[#0]", {}, "! Page 0.1 not found"},
      {"[#0.0]", {}, "! Page 0.0 not found"},
      {"[#1]", {}, "! Page 1.1 not found"},
  };
  ExpectSelections(*Setup, Cases);
}
