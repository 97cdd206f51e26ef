// Specials read beyond their page: the colour stack each placed page starts
// with, and the document-wide specials of page 1 on the first sheet.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/ColourStack.hpp"
#include "output/OutputSetup.hpp"
#include "support/DviCheck.hpp"
#include "support/DviListing.hpp"

namespace {

// The specials a move writes, as their texts joined by ", ".
std::string MoveText(const ColourStack& Colour, const ColourMove& Move) {
  std::string Text;
  const auto Add = [&](const std::string& Special) {
    Text += (Text.empty() ? "" : ", ") + Special;
  };
  for (std::uint32_t k = 0; k < Move.Pops; ++k)
    Add("pop");
  for (const std::uint32_t Entry : Move.Pushes)
    Add("push " + std::string(Colour.EntryText(Entry)));
  for (const ColourMove::NodeRun& Run : Move.NodeRuns)
    for (std::uint32_t n = Run.First; n <= Run.Last; ++n)
      Add("push " + std::string(Colour.EntryText(Colour.NodeEntry(n))));
  return Text;
}

void PushAll(ColourStack& Colour, const std::vector<std::string>& Entries) {
  for (const std::string& Entry : Entries)
    Colour.Apply({ColourChange::Kind::Push, Entry});
}

// The stack Before, then the way to the stack After: by popping the whole stack
// (one more pop than needed, which changes nothing) and pushing After, or by
// setting After's bottom entry and pushing the rest.
void ReachStack(ColourStack& Colour, std::size_t BeforeDepth, const std::vector<std::string>& After,
                bool BySetting) {
  if (BySetting && !After.empty()) {
    Colour.Apply({ColourChange::Kind::Set, After[0]});
    PushAll(Colour, std::vector<std::string>(After.begin() + 1, After.end()));
    return;
  }
  for (std::size_t k = 0; k <= BeforeDepth; ++k)
    Colour.Apply({ColourChange::Kind::Pop, {}});
  PushAll(Colour, After);
}

// For each sheet, "[" where a placed page begins (its push) and each special's
// text in quotes, separated by blanks; sheets separated by " | ".
std::string SheetSpecials(const Bytes& Output) {
  std::string Text;
  std::istringstream Lines(DviListing(Output));
  bool FirstSheet = true;
  bool SheetEmpty = true;
  const auto Add = [&](const std::string& Token) {
    Text += (SheetEmpty ? "" : " ") + Token;
    SheetEmpty = false;
  };
  for (std::string Line; std::getline(Lines, Line);) {
    if (Line.starts_with("bop")) {
      Text += FirstSheet ? "" : " | ";
      FirstSheet = false;
      SheetEmpty = true;
    } else if (Line.starts_with("xxx")) {
      Add(Line.substr(Line.find('\'')));
    } else if (Line == "push") {
      Add("[");
    }
  }
  return Text;
}

} // namespace

TEST(ReadColourSpecial, KnowsColourSpecialsByTheirText) {
  struct Case {
    std::string_view Text;
    ColourChange::Kind What;
    std::string_view Entry;
  };
  using K = ColourChange::Kind;
  const Case Cases[] = {
      {"color push rgb 0 0 1", K::Push, "rgb 0 0 1"},
      {"color   push   Blue ", K::Push, "Blue "},
      {"color push ", K::Push, ""},
      {"color pop", K::Pop, ""},
      {"color  popped", K::Pop, ""},
      {"color cmyk 0 0 1 0.5", K::Set, "cmyk 0 0 1 0.5"},
      {"color push", K::Set, "push"}, // push needs blanks and an entry after it
      {"color pushy", K::Set, "pushy"},
      {"color ", K::Set, ""},
      {"color", K::None, ""},
      {"colorpush red", K::None, ""},
      {"color\tpush red", K::None, ""},
      {" color push red", K::None, ""},
      {"ps: color push", K::None, ""},
      {"Color push red", K::None, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Text);
    const ColourChange Change = ReadColourSpecial(C.Text);
    EXPECT_EQ(static_cast<int>(C.What), static_cast<int>(Change.What));
    EXPECT_EQ(C.Entry, Change.Entry);
  }
}

// The fewest specials from one stack to another, whichever way the reading
// stack got there, for pages in file order and out of it alike.
TEST(ColourStack, WritesTheFewestSpecialsBetweenTwoStacks) {
  struct Case {
    std::vector<std::string> Before, Page;
    std::string_view Specials;
  };
  const Case Cases[] = {
      {{}, {}, ""},
      {{"a"}, {"a"}, ""},
      {{"a", "b", "c"}, {"a", "b", "c"}, ""},
      {{}, {"a"}, "push a"},
      {{}, {"a", "b"}, "push a, push b"},
      {{"a"}, {}, "pop"},
      {{"a", "b", "c"}, {"a"}, "pop, pop"},
      {{"a", "b"}, {"a", "c"}, "pop, push c"},
      {{"a", "b"}, {"a", "b", "b"}, "push b"},
      {{"a"}, {"b", "a"}, "pop, push b, push a"},
      {{"a", "b"}, {"b"}, "pop, pop, push b"},
      {{"a", "a"}, {"a"}, "pop"},
      {{"x", "y", "z"}, {"x", "q", "z"}, "pop, pop, push q, push z"},
  };
  for (const Case& C : Cases) {
    for (const bool BySetting : {false, true}) {
      SCOPED_TRACE(testing::Message() << "'" << C.Specials << "' by setting: " << BySetting);
      // Pages in file order: the output's stack is a plain list.
      ColourStack InOrder;
      PushAll(InOrder, C.Before);
      (void)InOrder.MoveOutputToReading();
      ReachStack(InOrder, C.Before.size(), C.Page, BySetting);
      EXPECT_EQ(C.Specials, MoveText(InOrder, InOrder.MoveOutputToReading()));
      EXPECT_EQ("", MoveText(InOrder, InOrder.MoveOutputToReading()));
      // Pages out of file order: both stacks recorded, then the move in either direction.
      ColourStack OutOfOrder;
      PushAll(OutOfOrder, C.Before);
      const ColourState From = OutOfOrder.Record();
      ReachStack(OutOfOrder, C.Before.size(), C.Page, BySetting);
      const ColourState To = OutOfOrder.Record();
      EXPECT_EQ(C.Specials, MoveText(OutOfOrder, OutOfOrder.Move(From, To)));
      EXPECT_EQ("", MoveText(OutOfOrder, OutOfOrder.Move(To, To)));
    }
  }
}

TEST(ColourStack, RecordedStacksShareTheirBottomParts) {
  ColourStack Colour;
  PushAll(Colour, {"a", "b"});
  const ColourState AB = Colour.Record();
  Colour.Apply({ColourChange::Kind::Pop, {}});
  PushAll(Colour, {"c"});
  const ColourState AC = Colour.Record();
  const ColourState Again = Colour.Record(); // nothing changed: no new node
  EXPECT_EQ(AC.Node, Again.Node);
  EXPECT_EQ(4u, Colour.NodeCount()); // the empty stack, a, b, c
  EXPECT_EQ("pop, push b", MoveText(Colour, Colour.Move(AC, AB)));
  EXPECT_EQ("pop, pop", MoveText(Colour, Colour.Move(AC, ColourState{})));
  // Stacks whose entries were recorded at different times: the move's pushes
  // come from several runs of nodes, the lowest cut at the common part.
  Colour.Apply({ColourChange::Kind::Pop, {}});
  PushAll(Colour, {"b", "c", "d"});
  const ColourState ABCD = Colour.Record();
  Colour.Apply({ColourChange::Kind::Pop, {}});
  PushAll(Colour, {"e"});
  const ColourState ABCE = Colour.Record();
  Colour.Apply({ColourChange::Kind::Pop, {}});
  Colour.Apply({ColourChange::Kind::Pop, {}});
  PushAll(Colour, {"f", "g"});
  const ColourState ABFG = Colour.Record();
  EXPECT_EQ("pop, pop, push c, push e", MoveText(Colour, Colour.Move(ABFG, ABCE)));
  EXPECT_EQ("pop, push d", MoveText(Colour, Colour.Move(ABCE, ABCD)));
  EXPECT_EQ("pop, push b, push c, push e", MoveText(Colour, Colour.Move(AC, ABCE)));
  EXPECT_EQ("pop, pop, push f, push g", MoveText(Colour, Colour.Move(ABCD, ABFG)));
  EXPECT_EQ("push a, push b, push f, push g", MoveText(Colour, Colour.Move({}, ABFG)));
}

namespace {
// Five pages: blue from page 1 into page 2, where red replaces it (pop, push)
// and runs into page 3; page 4 sets green with a plain colour special, which
// holds to the end. Stacks at the starts: -, blue, red, -, green. Page 1's
// special follows a long run of characters, which the copier passes over a
// window at a time.
Bytes ColourPages() {
  return DviBuilder()
      .Font(0, "cmr10")
      .Page(1, Op(Dvi::fnt_num_0) + Bytes(100, 'A') + Xxx("color push rgb 0 0 1") + Op('a'))
      .Page(2,
            Op(Dvi::fnt_num_0) + Op('B') + Xxx("color pop") + Xxx("color push rgb 1 0 0") + Op('b'))
      .Page(3, Op(Dvi::fnt_num_0) + Op('C') + Xxx("color pop"))
      .Page(4, Op(Dvi::fnt_num_0) + Xxx("color rgb 0 1 0") + Op('D'))
      .Page(5, Op(Dvi::fnt_num_0) + Op('E'))
      .Build();
}

std::string WriteWithSpecification(OutputSetup& Run, std::string_view Argument) {
  const std::string Fatal = FatalText(Run.Setup.Text, [&] {
    ParseSpecification(Argument, Run.Setup.Analysis, Run.Layout, Run.Setup.Con);
  });
  if (!Fatal.empty())
    return Fatal;
  Run.ListingStart = Run.Setup.Text.str().size();
  return Run.WriteSheets();
}
} // namespace

TEST(WriteSheets, StartsEachPlacedPageWithItsOwnColourStack) {
  struct Case {
    std::string_view Argument;
    std::string_view Specials; // per sheet; "[" opens a placed page
  };
  const Case Cases[] = {
      // In file order with nothing between: the pages' own specials only.
      {"", "[ 'color push rgb 0 0 1' | [ 'color pop' 'color push rgb 1 0 0' | [ 'color pop' | "
           "[ 'color rgb 0 1 0' | ["},
      {"2:0,1(5.5in,0in)", "[ 'color push rgb 0 0 1' [ 'color pop' 'color push rgb 1 0 0' | "
                           "[ 'color pop' [ 'color rgb 0 1 0' | ["},
      // In file order from a later page: the stack of the pages before it.
      {"[3..5]", "[ 'color push rgb 1 0 0' 'color pop' | [ 'color rgb 0 1 0' | ["},
      // Forward with gaps: the skipped pages' specials count.
      {"2:0", "[ 'color push rgb 0 0 1' | [ 'color pop' 'color push rgb 1 0 0' 'color pop' | "
              "[ 'color push rgb 0 1 0'"},
      {"2:1", "[ 'color push rgb 0 0 1' 'color pop' 'color push rgb 1 0 0' | "
              "[ 'color pop' 'color rgb 0 1 0' | "},
      // Backwards, repeated and in booklets: the stacks of one pass before the first sheet.
      {"2:-0", "[ 'color push rgb 0 1 0' | [ 'color pop' 'color push rgb 1 0 0' 'color pop' | "
               "[ 'color push rgb 0 0 1'"},
      {"[2,2]", "[ 'color push rgb 0 0 1' 'color pop' 'color push rgb 1 0 0' | "
                "[ 'color pop' 'color push rgb 0 0 1' 'color pop' 'color push rgb 1 0 0'"},
      {"(1/2)2:-1,0(5.5in,0in)", "[ 'color push rgb 0 0 1' | [ 'color pop' 'color rgb 0 1 0' "
                                 "[ 'color pop' 'color push rgb 1 0 0' 'color pop'"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Argument);
    OutputSetup Run(ColourPages());
    ASSERT_EQ("", WriteWithSpecification(Run, C.Argument));
    const Bytes Output = Run.Output();
    ExpectWellFormedDvi(Output);
    EXPECT_EQ(C.Specials, SheetSpecials(Output));
  }
}

TEST(WriteSheets, WritesAColourEntryOfMoreThan255BytesAsAnXxx4) {
  const std::string Long(250, 'x'); // "color push " and 250 bytes: 261
  const Bytes Input =
      DviBuilder().Page(1, XxxN(4, "color push " + Long) + Xxx("color push short")).Page(2).Build();
  OutputSetup Run(Input);
  ASSERT_EQ("", WriteWithSpecification(Run, "2:1"));
  const Bytes Output = Run.Output();
  ExpectWellFormedDvi(Output);
  EXPECT_EQ("bop 2 0 0 0 0 0 0 0 0 0 p=-1\n"
            "push\n"
            "xxx4 'color push " +
                Long +
                "'\n"
                "xxx1 'color push short'\n"
                "pop\n"
                "eop\n",
            PageListing(Output));
}

// A page read only for its specials never stops the run and prints nothing:
// the specials before the fault count, and the rest of the page is ignored.
TEST(WriteSheets, PagesReadForTheirSpecialsCountUpToTheirFirstFault) {
  struct Case {
    std::string_view Name;
    Bytes Fault;
  };
  const Case Cases[] = {
      {"undefined command", Op(250)},
      {"bop inside the page", Op(Dvi::bop)},
      {"xxx4 with a negative length", Op4(Dvi::xxx4, -2) + Bytes{'c', 'o'}},
      {"xxx2 longer than the file", Op2(Dvi::xxx1 + 1, 60000) + Bytes{'c', 'o'}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const Bytes Input = DviBuilder()
                            .Font(0, "cmr10")
                            .Page(1, Xxx("!before") + Xxx("color push before") + C.Fault +
                                         Xxx("!after") + Xxx("color push after"))
                            .Page(2, Op(Dvi::fnt_num_0) + Op('B'))
                            .Build();
    OutputSetup Run(Input);
    ASSERT_EQ("", WriteWithSpecification(Run, "2:1"));
    EXPECT_EQ("[ 2]", Run.Listing());
    const Bytes Output = Run.Output();
    ExpectWellFormedDvi(Output);
    EXPECT_EQ("'!before' [ 'color push before'", SheetSpecials(Output));
  }
}

TEST(WriteSheets, CarriesPageOnesDocumentWideSpecialsToTheFirstSheet) {
  // Page 1 holds every kind of document-wide special among others, in xxx1 to
  // xxx4; page 3 holds some too, which stay where they are.
  const Bytes PageOne = Xxx("! /H.S {} def") + Xxx("ps: SDict begin H.S end") +
                        XxxN(2, "header=l3backend-dvips.pro") + Op(Dvi::fnt_num_0) + Op('A') +
                        XxxN(3, "papersize=5.5in,8.5in") + Xxx("landscape") +
                        Xxx("color push gray 0") + XxxN(4, "pdf:docinfo<</Title(T)>>") +
                        Xxx("pdf:docview<</PageMode/UseNone>>") + Xxx("pdf:dest (page.1)") +
                        Xxx("color pop") + Xxx("headers") + Xxx("") + Xxx("!");
  const Bytes Input = DviBuilder()
                          .Font(0, "cmr10")
                          .Page(1, PageOne)
                          .Page(2, Op(Dvi::fnt_num_0) + Op('B'))
                          .Page(3, Xxx("papersize=1in,1in") + Op(Dvi::fnt_num_0) + Op('C'))
                          .Build();
  const std::string Carried = "xxx1 '! /H.S {} def'\n"
                              "xxx2 'header=l3backend-dvips.pro'\n"
                              "xxx3 'papersize=5.5in,8.5in'\n"
                              "xxx1 'landscape'\n"
                              "xxx4 'pdf:docinfo<</Title(T)>>'\n"
                              "xxx1 'pdf:docview<</PageMode/UseNone>>'\n"
                              "xxx1 '!'\n";
  struct Case {
    std::string_view Argument;
    bool Carries;
  };
  const Case Cases[] = {
      {"2:1", true},      // page 1 not placed at all
      {"2:-0", true},     // page 1 on the last sheet
      {"[*,1..3]", true}, // the first sheet is blank; page 1 on the second
      {"[3..2]", true},   // page 1 not placed; the others backwards
      {"", false},        // page 1 on the first sheet
      {"[2,1]2:0,1", false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Argument);
    OutputSetup Run(Input);
    ASSERT_EQ("", WriteWithSpecification(Run, C.Argument));
    const Bytes Output = Run.Output();
    ExpectWellFormedDvi(Output);
    const std::string Listing = PageListing(Output);
    const std::string FirstBop = Listing.substr(0, Listing.find('\n') + 1);
    const std::string AfterBop = Listing.substr(FirstBop.size());
    // Right after the bop, before anything else.
    EXPECT_EQ(C.Carries, AfterBop.starts_with(Carried)) << Listing;
    if (!C.Carries) {
      EXPECT_TRUE(AfterBop.starts_with("push\n")) << Listing;
    }
  }
}

TEST(WriteSheets, CarriesNoDocumentWideSpecialsWithoutASheetOrAPageOne) {
  DviLayout Layout;
  Bytes Input = DviBuilder()
                    .Page(1, Xxx("papersize=5.5in,8.5in"))
                    .Page(2, Op(Dvi::nop))
                    .Page(3)
                    .Build(&Layout);
  {
    SCOPED_TRACE("no sheet");
    OutputSetup Run(Input);
    ASSERT_EQ("", WriteWithSpecification(Run, "(0/1)2:1"));
    EXPECT_EQ("", PageListing(Run.Output()));
  }
  {
    SCOPED_TRACE("the chain of bops does not reach page 1");
    PutQuadAt(Input, Layout.BopPos[1] + 41, -1);
    OutputSetup Run(Input);
    ASSERT_EQ("", WriteWithSpecification(Run, "2:1"));
    EXPECT_EQ("bop 2 0 0 0 0 0 0 0 0 0 p=-1\npush\nnop\npop\neop\n"
              "bop 0 0 0 0 0 0 0 0 0 0 p=34\neop\n",
              PageListing(Run.Output()));
  }
}

// Pages in file order are read once each, and none after the last placed page:
// with a cache of ten 512-byte blocks and pages of many blocks, a job with gaps
// reads exactly the blocks that copying every page up to its last one reads.
TEST(WriteSheets, ReadsEachPageOnceAndNoneAfterTheLastPlacedForJobsInFileOrder) {
  // No fonts: a definition read from the postamble would change what the cache holds.
  DviBuilder Builder;
  for (int k = 1; k <= 8; ++k) {
    Bytes Body = Xxx(k % 2 ? "color push rgb 0 0 1" : "color pop");
    for (int i = 0; i < 500; ++i)
      Body = Body + Rule(Dvi::put_rule, i, k) + Xxx(i % 7 ? "x" : "color pop");
    Builder.Page(k, Body + Xxx("color push gray 0"));
  }
  const Bytes Input = Builder.Build();
  const auto ReadsFor = [&](std::string_view Argument) {
    InputSetup Setup(Input, 10 * 512);
    EXPECT_EQ("", Setup.Analyse());
    EXPECT_EQ(512u, Setup.In.BlockSize());
    OutputWriter Out(Setup.Con, Setup.In);
    LayoutSettings Layout;
    EXPECT_EQ("", FatalText(Setup.Text, [&] {
                ParseSpecification(Argument, Setup.Analysis, Layout, Setup.Con);
                Out.OpenOutput(Setup.Dir.File("out.dvi"));
              }));
    const std::uint64_t Before = Setup.In.BlockReadsFromFile();
    EXPECT_EQ("", FatalText(Setup.Text, [&] { Out.WriteSheets(Setup.Analysis, Layout); }));
    return Setup.In.BlockReadsFromFile() - Before;
  };
  const std::uint64_t FiveRead = ReadsFor("[1..5]");
  const std::uint64_t FourRead = ReadsFor("[1..4]");
  EXPECT_LT(FourRead, FiveRead);
  EXPECT_EQ(FiveRead, ReadsFor("[1..5]2:0"));            // 1, 3, 5
  EXPECT_EQ(FourRead, ReadsFor("[1..5]2:1"));            // 2, 4
  EXPECT_EQ(FiveRead, ReadsFor("[1..5]2:0,1(1in,0in)")); // two up
}

// Pages read for their colour specials pass over pTeX's dir and XDV's native
// font definitions and glyph runs: the same pages with those commands ahead of
// every special start with the same stacks.
TEST(WriteSheets, ColourStacksPassOverTheCommandsOfPTeXAndXdv) {
  const auto Pages = [](std::uint8_t Preamble, std::uint8_t Trailer, const Bytes& Ahead) {
    DviBuilder B;
    B.Ids(Preamble, Trailer);
    if (Preamble == 2)
      B.Font(0, "cmr10");
    else
      B.FontDef(NativeFontDef(0, "[lmroman10-regular.otf]"));
    const Bytes Set = Preamble == 2 ? Op('x') : Glyphs({1, 2});
    return B.Page(1, Op(Dvi::fnt_num_0) + Ahead + Set + Xxx("color push rgb 0 0 1"))
        .Page(2, Op(Dvi::fnt_num_0) + Ahead + Set + Xxx("color pop") + Xxx("color push rgb 1 0 0"))
        .Page(3, Op(Dvi::fnt_num_0) + Ahead + Set + Xxx("color pop"))
        .Page(4, Op(Dvi::fnt_num_0) + Ahead + Set + Xxx("color rgb 0 1 0"))
        .Build();
  };
  const Bytes Standard = Pages(2, 2, {});
  const Bytes Kinds[] = {
      Pages(2, 3, Op1(Dvi::dir, 1) + Op1(Dvi::dir, 3) + Op1(Dvi::dir, 0)),
      Pages(7, 7, NativeFontDef(0, "[lmroman10-regular.otf]") + TextAndGlyphs("ab", {3, 4})),
  };
  for (const std::string_view Argument : {"[3,4]", "2:1", "2:-0", "(1/2)2:-1,0(5.5in,0in)"}) {
    SCOPED_TRACE(Argument);
    OutputSetup Expected(Standard);
    ASSERT_EQ("", WriteWithSpecification(Expected, Argument));
    for (const Bytes& Input : Kinds) {
      OutputSetup Run(Input);
      ASSERT_EQ("", WriteWithSpecification(Run, Argument));
      ExpectWellFormedDvi(Run.Output());
      EXPECT_EQ(SheetSpecials(Expected.Output()), SheetSpecials(Run.Output()));
    }
  }
}
