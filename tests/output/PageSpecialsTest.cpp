// Specials read beyond their page: the colour stack each placed page starts
// with, and the document-wide specials of page 1 on the first sheet.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/ColourStack.hpp"
#include "output/OutputSetup.hpp"
#include "output/SpecialKinds.hpp"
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

TEST(ClassifySpecial, KnowsTheSpecialsThatCarryStateByTheirText) {
  struct Case {
    std::string_view Text;
    SpecialKind Kind;
  };
  const Case Cases[] = {
      {"color push gray 0", SpecialKind::Colour},
      {"background cmyk 0 0 1 0", SpecialKind::Background},
      {"backgrounds", SpecialKind::Other},
      {"pdf:bann<</Type/Annot>>", SpecialKind::LinkBegin},
      {"pdf: bannot <<>>", SpecialKind::LinkBegin},
      {"pdf:eann", SpecialKind::LinkEnd},
      {"pdf:endann", SpecialKind::LinkEnd},
      {"pdf:obj @pgfextgs <<>>", SpecialKind::Definition},
      {"pdf:put @pgfextgs << /a 1 >>", SpecialKind::Definition},
      {"pdf:stream @s (x)", SpecialKind::Definition},
      {"pdf:fstream @s (file)", SpecialKind::Definition},
      {"pdf:image @img (pic.png)", SpecialKind::Definition},
      {"pdf:put @resources << /ExtGState @pgfextgs >>", SpecialKind::Other},
      {"pdf:put @thispage <</Rotate 90>>", SpecialKind::Other},
      {"pdf:put @page12 <<>>", SpecialKind::Other},
      {"pdf:put @pages <<>>", SpecialKind::Definition}, // not a page number
      {"pdf:put @xpos 1", SpecialKind::Other},
      {"pdf:image (pic.png)", SpecialKind::Other}, // placed, not named
      {"pdf:bxobj @pgfshade1 width 1pt height 1pt", SpecialKind::FormBegin},
      {"pdf:exobj <</Group <<>> >>", SpecialKind::FormEnd},
      {"pdf:uxobj @pgfshade1", SpecialKind::Other},
      {"pdf:bop pdf:code 1 0 0 rg", SpecialKind::Definition},
      {"pdf:outline 1<</Title(One)>>", SpecialKind::FirstPageDefinition},
      {"pdf:docinfo<</Title(T)>>", SpecialKind::FirstPageDefinition},
      {"pdf:minorversion 5", SpecialKind::FirstPageDefinition},
      {"dvipdfmx:config C 0x0010", SpecialKind::FirstPageDefinition},
      {"pdf:dest (page.1) [@thispage /XYZ @xpos @ypos null]", SpecialKind::Other},
      {"! /H.S {} def", SpecialKind::Definition},
      {"header=l3backend-dvips.pro", SpecialKind::Definition},
      {"papersize=5.5in,8.5in", SpecialKind::FirstPageDefinition},
      {"landscape", SpecialKind::FirstPageDefinition},
      {"ps:SDict begin [/Count -0/Dest (section.1) cvn/Title (One) /OUT pdfmark end",
       SpecialKind::FirstPageDefinition},
      {"ps:SDict begin [/PageMode /UseOutlines/Page 1/View [/Fit] /DOCVIEW pdfmark end",
       SpecialKind::FirstPageDefinition},
      {"ps:SDict begin [ {Catalog}<<>> /PUT pdfmark end", SpecialKind::FirstPageDefinition},
      {"ps:SDict begin [ {ThisPage}<<>> /PUT pdfmark end", SpecialKind::Other},
      {"ps:SDict begin [/View [/XYZ H.V]/Dest (page.1) cvn /DEST pdfmark end", SpecialKind::Other},
      {"dvisvgm:rawset 3", SpecialKind::FragmentBegin},
      {"dvisvgm:endrawset", SpecialKind::FragmentEnd},
      {"dvisvgm:rawdef <pattern/>", SpecialKind::Other},
      {"", SpecialKind::Other},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Text);
    const std::string_view Head = C.Text.substr(0, SpecialHeadLength);
    const std::string_view Tail = C.Text.size() > SpecialTailLength
                                      ? C.Text.substr(C.Text.size() - SpecialTailLength)
                                      : C.Text;
    EXPECT_EQ(static_cast<int>(C.Kind), static_cast<int>(ClassifySpecial(Head, Tail)));
  }
}

namespace {
// The specials of each sheet of Input's output in the given layout.
std::string SpecialsFor(const Bytes& Input, std::string_view Argument) {
  OutputSetup Run(Input);
  EXPECT_EQ("", WriteWithSpecification(Run, Argument));
  const Bytes Output = Run.Output();
  ExpectWellFormedDvi(Output);
  return SheetSpecials(Output);
}

struct LayoutCase {
  std::string_view Argument;
  std::string_view Specials; // per sheet; "[" opens a placed page
};

void ExpectSpecials(const Bytes& Input, std::initializer_list<LayoutCase> Cases) {
  for (const LayoutCase& C : Cases) {
    SCOPED_TRACE(C.Argument);
    EXPECT_EQ(C.Specials, SpecialsFor(Input, C.Argument));
  }
}
} // namespace

// The background each sheet starts with is that of its first page in the
// input: yellow from page 1, cyan from page 3.
TEST(WriteSheets, StartsEachSheetWithItsFirstPagesBackground) {
  const Bytes Input = DviBuilder()
                          .Page(1, Xxx("background Y"))
                          .Page(2)
                          .Page(3, Xxx("background C"))
                          .Page(4)
                          .Build();
  ExpectSpecials(Input,
                 {
                     {"", "[ 'background Y' | [ | [ 'background C' | ["},
                     {"2:0,1(3in,0in)", "[ 'background Y' [ | [ 'background C' ["},
                     {"[2..4]", "[ 'background Y' | [ 'background C' | ["},
                     {"2:1", "[ 'background Y' | [ 'background C'"},
                     {"2:0", "[ 'background Y' | [ 'background C'"},
                     // Backwards: white again where the input had no background yet.
                     {"1:-0", "[ 'background C' | [ 'background Y' 'background C' | "
                              "[ 'background Y' | [ 'background gray 1' 'background Y'"},
                     // Two pages on a sheet: the first page's background, again
                     // after a later page's own.
                     {"(1/2)2:-1,0(3in,0in)", "[ 'background C' [ 'background Y' 'background C'"},
                     {"(1/2)2:1,-0(3in,0in)", "[ 'background Y' [ 'background C' 'background Y'"},
                     {"[2..4]2:0,1(3in,0in)",
                      "[ 'background Y' [ 'background C' 'background Y' | [ 'background C'"},
                 });
}

// Definitions and document-wide specials: each written once, in input order,
// before the first placed page that follows it in the input; a page placed
// again, or after pages beyond it, leaves out those written already.
TEST(WriteSheets, WritesEachDefinitionOnceBeforeThePagesAfterIt) {
  const Bytes Input = DviBuilder()
                          .Page(1, Xxx("pdf:outline 1<</Title(One)>>") + Xxx("pdf:dest (one)") +
                                       Xxx("dvipdfmx:config C 0x0010") + Xxx("pdf:obj @a <<>>") +
                                       Xxx("pdf:put @resources <<>>"))
                          .Page(2, Xxx("! /x 1 def") + Xxx("pdf:outline 2") +
                                       Xxx("pdf:put @a << /b 1 >>") + Xxx("pdf:put @thispage <<>>"))
                          .Page(3, Xxx("pdf:uxobj @a"))
                          .Build();
  const std::string_view One = "'pdf:outline 1<</Title(One)>>' 'dvipdfmx:config C 0x0010' "
                               "'pdf:obj @a <<>>'";
  const std::string_view Two = "'! /x 1 def' 'pdf:put @a << /b 1 >>'";
  ExpectSpecials(
      Input,
      {
          {"", "[ 'pdf:outline 1<</Title(One)>>' 'pdf:dest (one)' 'dvipdfmx:config C 0x0010' "
               "'pdf:obj @a <<>>' 'pdf:put @resources <<>>' | [ '! /x 1 def' 'pdf:outline 2' "
               "'pdf:put @a << /b 1 >>' 'pdf:put @thispage <<>>' | [ 'pdf:uxobj @a'"},
          {"[3]", std::string(One) + " [ " + std::string(Two) + " 'pdf:uxobj @a'"},
          // Page 1 placed later: its document-wide specials on the first sheet,
          // and not again in its own copy.
          {"2:-0", std::string(One) + " [ " + std::string(Two) +
                       " 'pdf:uxobj @a' | [ "
                       "'pdf:dest (one)' 'pdf:put @resources <<>>'"},
          {"[1,1,2]", "[ 'pdf:outline 1<</Title(One)>>' 'pdf:dest (one)' "
                      "'dvipdfmx:config C 0x0010' 'pdf:obj @a <<>>' 'pdf:put @resources <<>>' | "
                      "[ 'pdf:dest (one)' 'pdf:put @resources <<>>' | [ '! /x 1 def' "
                      "'pdf:outline 2' 'pdf:put @a << /b 1 >>' 'pdf:put @thispage <<>>'"},
          {"[3,2]", std::string(One) + " [ " + std::string(Two) +
                        " 'pdf:uxobj @a' | "
                        "[ 'pdf:outline 2' 'pdf:put @thispage <<>>'"},
      });
}

// A link open over a page break is opened again before a placed page that
// starts inside it and closed at the end of a placed page whose link the next
// placed page does not continue.
TEST(WriteSheets, OpensAndClosesLinksThatRunOverAPageBreak) {
  const Bytes Input = DviBuilder()
                          .Page(1, Xxx("pdf:obj @o <<>>") + Xxx("pdf:bann A"))
                          .Page(2, Xxx("pdf:eann") + Xxx("pdf:bann B"))
                          .Page(3)
                          .Page(4, Xxx("pdf:eann"))
                          .Page(5)
                          .Build();
  ExpectSpecials(
      Input,
      {
          {"",
           "[ 'pdf:obj @o <<>>' 'pdf:bann A' | [ 'pdf:eann' 'pdf:bann B' | [ | [ 'pdf:eann' | ["},
          {"[1..3]", "[ 'pdf:obj @o <<>>' 'pdf:bann A' | [ 'pdf:eann' 'pdf:bann B' | [ 'pdf:eann'"},
          {"[1,3]", "[ 'pdf:obj @o <<>>' 'pdf:bann A' 'pdf:eann' | [ 'pdf:bann B' 'pdf:eann'"},
          {"[2,4]", "'pdf:obj @o <<>>' [ 'pdf:bann A' 'pdf:eann' 'pdf:bann B' | [ 'pdf:eann'"},
          {"[3]", "'pdf:obj @o <<>>' [ 'pdf:bann B' 'pdf:eann'"},
          {"[4,3]", "'pdf:obj @o <<>>' [ 'pdf:bann B' 'pdf:eann' | [ 'pdf:bann B' 'pdf:eann'"},
          {"[1,2]2:0,1(3in,0in)",
           "[ 'pdf:obj @o <<>>' 'pdf:bann A' [ 'pdf:eann' 'pdf:bann B' 'pdf:eann'"},
          // The link goes on over a sheet break and a page left out.
          {"[2,3]", "'pdf:obj @o <<>>' [ 'pdf:bann A' 'pdf:eann' 'pdf:bann B' | [ 'pdf:eann'"},
          {"[2,4]2:0,1(3in,0in)",
           "'pdf:obj @o <<>>' [ 'pdf:bann A' 'pdf:eann' 'pdf:bann B' [ 'pdf:eann'"},
          {"[1..3]2:0,1(3in,0in)", "[ 'pdf:obj @o <<>>' 'pdf:bann A' [ 'pdf:eann' "
                                   "'pdf:bann B' | [ 'pdf:eann'"},
      });
}

// Forms are definitions made of the DVI between two specials. Written before a
// later page, a form sits inside push and pop with the register and the font
// its DVI relies on; met again on a page whose definitions are written, it
// gives way to its net movement and the registers it leaves set, unless a
// character outside its push and pop needs a width: then it comes again.
TEST(WriteSheets, WritesFormsElsewhereWithTheirStateAndLeavesThemOutByTheirMovement) {
  const Bytes Form = Xxx("pdf:bxobj @f") + Op(Dvi::push) + Op4(Dvi::right4, 5) + Op('A') +
                     Op(Dvi::pop) + Op(Dvi::w0) + Op3(Dvi::x1 + 2, 9) + Xxx("pdf:exobj");
  const Bytes Input =
      DviBuilder()
          .Font(0, "cmr10")
          .Page(1, Op(Dvi::fnt_num_0) + Op3(Dvi::w1 + 2, 7) + Form + Op(Dvi::x0) + Op('B'))
          .Page(2, Op(Dvi::fnt_num_0) + Op('C') + Xxx("pdf:uxobj @f"))
          .Page(3,
                Xxx("dvisvgm:rawset p") + Op(Dvi::fnt_num_0) + Op('D') + Xxx("dvisvgm:endrawset"))
          .Build();
  const std::string FormLines = "xxx1 'pdf:bxobj @f'\npush\nright4 5\nset_char_65\npop\nw0\n"
                                "x3 9\nxxx1 'pdf:exobj'\n";
  struct Case {
    std::string_view Argument;
    std::string Listing;
  };
  const Case Cases[] = {
      {"[2]", "bop 2 0 0 0 0 0 0 0 0 0 p=-1\n"
              "push\nw4 7\nfnt_def1 0 cmr10\nfnt_num_0\n" +
                  FormLines +
                  "pop\n"
                  "push\nfnt_num_0\nset_char_67\nxxx1 'pdf:uxobj @f'\npop\neop\n"},
      // Page 1 again: the form gives way to x set to 9 and a move of 16 in all.
      {"[1,1]", "bop 1 0 0 0 0 0 0 0 0 0 p=-1\npush\nfnt_def1 0 cmr10\nfnt_num_0\nw3 7\n" +
                    FormLines +
                    "x0\nset_char_66\npop\neop\n"
                    "bop 1 0 0 0 0 0 0 0 0 0 p=34\npush\nfnt_num_0\nw3 7\nx4 9\nright4 7\n"
                    "x0\nset_char_66\npop\neop\n"},
      // At an offset: a form stands where it stood on its page in the input.
      {"[1,2]1:0(10sp,20sp)",
       "bop 1 0 0 0 0 0 0 0 0 0 p=-1\npush\nright4 10\ndown4 20\nfnt_def1 0 cmr10\nfnt_num_0\n"
       "w3 7\nright4 -10\ndown4 -20\n" +
           FormLines +
           "right4 10\ndown4 20\nx0\nset_char_66\npop\neop\n"
           "bop 2 0 0 0 0 0 0 0 0 0 p=34\npush\nright4 10\ndown4 20\n"
           "fnt_num_0\nset_char_67\nxxx1 'pdf:uxobj @f'\npop\neop\n"},
      // A fragment whose character moves: written again where it is met again.
      {"[3,3]", "bop 3 0 0 0 0 0 0 0 0 0 p=-1\n"
                "push\nw4 7\nfnt_def1 0 cmr10\nfnt_num_0\n" +
                    FormLines +
                    "pop\n"
                    "push\n"
                    "xxx1 'dvisvgm:rawset p'\nfnt_num_0\nset_char_68\nxxx1 'dvisvgm:endrawset'\n"
                    "pop\neop\n"
                    "bop 3 0 0 0 0 0 0 0 0 0 p=34\npush\n"
                    "xxx1 'dvisvgm:rawset p'\nfnt_num_0\nset_char_68\nxxx1 'dvisvgm:endrawset'\n"
                    "pop\neop\n"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Argument);
    OutputSetup Run(Input);
    ASSERT_EQ("", WriteWithSpecification(Run, C.Argument));
    const Bytes Output = Run.Output();
    ExpectWellFormedDvi(Output);
    EXPECT_EQ(C.Listing, PageListing(Output));
  }
}

// Forms that do not end on their page, or end at another depth than they
// began, are written nowhere else and left as they stand; a page read for
// them never stops the run.
TEST(WriteSheets, LeavesFormsThatDoNotCloseOnTheirPageWhereTheyStand) {
  const Bytes Input =
      DviBuilder()
          .Font(0, "cmr10")
          .Page(1, Op(Dvi::fnt_num_0) + Xxx("pdf:bxobj @u") + Op('A') + Xxx("pdf:bann L"))
          .Page(2, Xxx("pdf:bxobj @v") + Op(Dvi::push) + Xxx("pdf:exobj") + Op(Dvi::pop) +
                       Xxx("pdf:obj @w <<>>"))
          .Page(3, Xxx("dvisvgm:rawset f") + Xxx("dvisvgm:endrawset"))
          .Build();
  ExpectSpecials(Input,
                 {
                     // The input leaves the link open to its end, and so does the output.
                     {"[3]", "[ 'pdf:obj @w <<>>' 'pdf:bann L' 'dvisvgm:rawset f' "
                             "'dvisvgm:endrawset'"},
                     {"[2,1]", "[ 'pdf:bann L' 'pdf:bxobj @v' [ 'pdf:exobj' 'pdf:obj @w <<>>' "
                               "'pdf:eann' | [ 'pdf:bxobj @u' 'pdf:bann L' 'pdf:eann'"},
                     // Page 3 again: its fragment is in the output already.
                     {"[3,3]1:0(1in,0in)", "[ 'pdf:obj @w <<>>' 'pdf:bann L' 'dvisvgm:rawset f' "
                                           "'dvisvgm:endrawset' | [ 'pdf:eann'"},
                 });
}
