// The drivers' state carried through whole outputs: the colour stack,
// backgrounds, links, definitions and forms each placed page starts with, the
// document-wide specials of page 1 on the first sheet, and the bound on what
// carrying them writes.
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "driverstate/DefinedOnce.hpp"
#include "output/OutputSetup.hpp"
#include "support/DviCheck.hpp"
#include "support/DviListing.hpp"

namespace {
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

// Text with the places in the names the output makes ("@quirlex.form.<place>")
// left out.
std::string WithoutPlaces(std::string Text) {
  for (std::size_t At = 0; (At = Text.find("@quirlex.", At)) != std::string::npos;) {
    At = Text.find('.', At + 9) + 1;
    const std::size_t Digits = Text.find_first_not_of("0123456789", At);
    Text.erase(At, Digits - At);
  }
  return Text;
}
} // namespace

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
  const std::string Fatal = FatalText(
      [&] { ParseSpecification(Argument, Run.Setup.Analysis, Run.Layout, Run.Setup.Con); });
  if (!Fatal.empty())
    return Fatal;
  Run.ListingStart = Run.Setup.Text.str().size();
  return Run.WriteSheets();
}

// Input's output in the given layout, written without a message and well formed.
Bytes WellFormedOutput(const Bytes& Input, std::string_view Argument) {
  OutputSetup Run(Input);
  EXPECT_EQ("", WriteWithSpecification(Run, Argument));
  const Bytes Output = Run.Output();
  ExpectWellFormedDvi(Output);
  return Output;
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
              "[ 'color rgb 0 1 0'"},
      {"2:1", "[ 'color push rgb 0 0 1' 'color pop' 'color push rgb 1 0 0' | "
              "[ 'color pop' 'color rgb 0 1 0' | "},
      // Backwards, repeated and in booklets: the stacks of one pass before the first sheet.
      // A base set on a later page is set again, and black set under the
      // pushes of a page from before it.
      {"2:-0", "[ 'color rgb 0 1 0' | [ 'color gray 0' 'color push rgb 1 0 0' 'color pop' | "
               "[ 'color push rgb 0 0 1'"},
      {"[2,2]", "[ 'color push rgb 0 0 1' 'color pop' 'color push rgb 1 0 0' | "
                "[ 'color pop' 'color push rgb 0 0 1' 'color pop' 'color push rgb 1 0 0'"},
      {"(1/2)2:-1,0(5.5in,0in)", "[ 'color push rgb 0 0 1' | [ 'color pop' 'color rgb 0 1 0' "
                                 "[ 'color gray 0' 'color push rgb 1 0 0' 'color pop'"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Argument);
    const Bytes Output = WellFormedOutput(ColourPages(), C.Argument);
    EXPECT_EQ(C.Specials, SheetSpecials(Output));
  }
}

TEST(WriteSheets, WritesAColourEntryOfMoreThan255BytesAsAnXxx4) {
  const std::string Long(250, 'x'); // "color push " and 250 bytes: 261
  const Bytes Input =
      DviBuilder().Page(1, XxxN(4, "color push " + Long) + Xxx("color push short")).Page(2).Build();
  const Bytes Output = WellFormedOutput(Input, "2:1");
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

// A page ends before the next one begins: a special of page 1 that runs past
// its eop, over page 2's bop and into its commands, is a fault, and page 1
// counts with the red pushed before it. Page 2 is read on its own: its form
// is drawn in the blue it pushes, written before page 3, which starts in red.
TEST(WriteSheets, APageReadForItsSpecialsEndsBeforeTheNextPage) {
  const Bytes Form = Xxx("pdf:bxobj @f") + Rule(Dvi::put_rule, 100000, 100000) + Xxx("pdf:exobj");
  const Bytes PageTwo =
      Op(Dvi::fnt_num_0) + Xxx("color push rgb 0 0 1") + Form + Xxx("color pop") + Op('B');
  const Bytes PageThree = Op(Dvi::fnt_num_0) + Xxx("pdf:uxobj @f") + Op('C');
  const std::string FirstSheet =
      "[ 'color push rgb 0 0 1' [ 'pdf:bxobj @f' 'pdf:exobj' 'color pop' "
      "'color push rgb 1 0 0' 'pdf:uxobj @f'";
  for (const bool Damaged : {false, true}) {
    SCOPED_TRACE(Damaged ? "damaged" : "whole");
    const Bytes PageOne = Op(Dvi::fnt_num_0) + Xxx("color push rgb 1 0 0") + Op('A') +
                          (Damaged ? Op1(Dvi::xxx1, 60) + Bytes{'x'} : Bytes{});
    const Bytes Input =
        DviBuilder().Font(0, "cmr10").Page(1, PageOne).Page(2, PageTwo).Page(3, PageThree).Build();
    OutputSetup Run(Input);
    ASSERT_EQ("", WriteWithSpecification(Run, "[3,1]"));
    const std::string Specials = SheetSpecials(Run.Output());
    EXPECT_EQ(FirstSheet, Specials.substr(0, Specials.find(" | "))) << Specials;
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
                              "xxx1 '!'\n";
  const std::string Info = "xxx4 'pdf:docinfo<</Title(T)>>'\n";
  const std::string View = "xxx1 'pdf:docview<</PageMode/UseNone>>'\n";
  struct Case {
    std::string_view Argument;
    bool Carries;
  };
  const Case Cases[] = {
      {"2:1", true},      // page 1 not placed at all
      {"2:-0", true},     // page 1 on the last sheet
      {"[*,1..3]", true}, // the first sheet is blank; page 1 on the second
      {"[3..2]", true},   // page 1 not placed; the others backwards
      {"[*]", true},      // no page placed at all
      {"", false},        // page 1 on the first sheet
      {"[2,1]2:0,1", false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Argument);
    const Bytes Output = WellFormedOutput(Input, C.Argument);
    const std::string Listing = PageListing(Output);
    const std::string FirstBop = Listing.substr(0, Listing.find('\n') + 1);
    std::string AfterBop = Listing.substr(FirstBop.size());
    // The document's own specials reach the output once each, the
    // information before the view, wherever the layout puts them.
    const std::size_t InfoAt = AfterBop.find(Info), ViewAt = AfterBop.find(View);
    ASSERT_NE(std::string::npos, InfoAt) << Listing;
    ASSERT_LT(InfoAt, ViewAt) << Listing;
    EXPECT_EQ(std::string::npos, AfterBop.find(Info, InfoAt + 1)) << Listing;
    EXPECT_EQ(std::string::npos, AfterBop.find(View, ViewAt + 1)) << Listing;
    AfterBop.erase(ViewAt, View.size());
    AfterBop.erase(InfoAt, Info.size());
    // The definitions right after the bop, before anything else.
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

// Pages in file order are read once each, those after the last placed page
// too, for what they define and the document's own specials: with a cache of
// ten 512-byte blocks and pages of many blocks, a job with gaps, or that ends
// early, reads exactly the blocks that copying every page reads.
TEST(WriteSheets, ReadsEachPageOnceForJobsInFileOrder) {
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
    OutputFile Out(Setup.Con, Setup.In);
    PageCopier Copier(Setup.Con, Setup.In, Setup.Analysis, Out);
    DriverState State(Setup.Con, Setup.In, Setup.Analysis);
    SheetAssembly Sheets(Setup.Con, Setup.In, Setup.Analysis, Out, Copier, State);
    LayoutSettings Layout;
    EXPECT_EQ("", FatalText([&] {
                ParseSpecification(Argument, Setup.Analysis, Layout, Setup.Con);
                Out.OpenOutput(Setup.Dir.File("out.dvi"));
              }));
    const std::uint64_t Before = Setup.In.BlockReadsFromFile();
    EXPECT_EQ("", FatalText([&] { Sheets.WriteSheets(Layout); }));
    return Setup.In.BlockReadsFromFile() - Before;
  };
  const std::uint64_t AllRead = ReadsFor("");
  for (const std::string_view Argument :
       {"[1..5]", "[1..4]", "2:0", "2:1", "[3..5]2:0,1(1in,0in)"}) {
    SCOPED_TRACE(Argument);
    EXPECT_EQ(AllRead, ReadsFor(Argument));
  }
}

namespace {
// The specials of each sheet of Input's output in the given layout.
std::string SpecialsFor(const Bytes& Input, std::string_view Argument) {
  return SheetSpecials(WellFormedOutput(Input, Argument));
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

// A job that places no page, only blanks, still writes the document: page 1's
// definitions at the start of its first sheet, then, at the end of its last,
// the definitions of the other pages and the document's own specials, in
// input order, as for the pages after the last placed one of any job; forms
// there are left out, since no page follows them.
TEST(WriteSheets, AJobThatPlacesNoPageWritesTheDocumentsOwnSpecials) {
  const Bytes Input =
      DviBuilder()
          .Page(1, Xxx("pdf:obj @a <<>>") + Xxx("pdf:docinfo <</Title(T)>>"))
          .Page(2, Xxx("color push rgb 1 0 0") + Xxx("pdf:obj @b <<>>") + Xxx("pdf:outline 1 <<>>"))
          .Page(3, Xxx("pdf:bxobj @f") + Xxx("pdf:exobj") + Xxx("pdf:docview <<>>"))
          .Build();
  const std::string_view Document = "'pdf:obj @a <<>>' 'pdf:docinfo <</Title(T)>>' "
                                    "'pdf:obj @b <<>>' 'pdf:outline 1 <<>>' 'pdf:docview <<>>'";
  ExpectSpecials(Input, {
                            {"[*]", Document},
                            {"4:3", Document}, // a modulo beyond the document
                            {"(1/2)[*,*,*,*]2:-1,0(1in,0in)", Document}, // a booklet of blanks
                        });
  const std::string Sheets = SpecialsFor(Input, "[*,*,*]");
  EXPECT_EQ("'pdf:obj @a <<>>' 'pdf:docinfo <</Title(T)>>' |  | " +
                std::string(Document.substr(46)),
            Sheets);
}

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

// dvipdfmx's "pdf:bgcolor" (and its short names) sets the background that
// "background" sets, and lasts as it does: red from page 1, blue from page 3.
TEST(WriteSheets, CarriesDvipdfmxsOwnBackgroundAsAnyOther) {
  const Bytes Input = DviBuilder()
                          .Page(1, Xxx("pdf:bgcolor 1 0 0"))
                          .Page(2)
                          .Page(3, Xxx("background rgb 0 0 1"))
                          .Page(4, Xxx("pdf:bbc 0 1 0"))
                          .Build();
  ExpectSpecials(Input, {
                            {"2:1", "[ 'pdf:bgcolor 1 0 0' | [ 'background rgb 0 0 1' "
                                    "'pdf:bbc 0 1 0'"},
                            {"1:-0", "[ 'background rgb 0 0 1' 'pdf:bbc 0 1 0' | [ "
                                     "'pdf:bgcolor 1 0 0' 'background rgb 0 0 1' | [ "
                                     "'pdf:bgcolor 1 0 0' | [ 'background gray 1' "
                                     "'pdf:bgcolor 1 0 0'"},
                        });
}

// Each page alone on its sheet is printed on the paper it had in the input:
// page 1's papersize= from page 1, page 3's from page 3. What the output has
// reached is not written again: page 1's paper, written on the first sheet
// with page 1's definitions, is the paper of a page that starts on it.
TEST(WriteSheets, WritesThePaperAPageStartsWithOnlyWhereTheOutputHasAnother) {
  const Bytes Input = DviBuilder()
                          .Page(1, Xxx("papersize=3in,2in"))
                          .Page(2)
                          .Page(3, Xxx("papersize=2in,3in"))
                          .Page(4)
                          .Build();
  ExpectSpecials(Input,
                 {
                     {"", "[ 'papersize=3in,2in' | [ | [ 'papersize=2in,3in' | ["},
                     {"[2]", "'papersize=3in,2in' ["},
                     {"2:1", "'papersize=3in,2in' [ | [ 'papersize=2in,3in'"},
                     {"[2..4]", "'papersize=3in,2in' [ | [ 'papersize=2in,3in' | ["},
                     {"[3,1]", "'papersize=3in,2in' [ 'papersize=2in,3in' | [ 'papersize=3in,2in'"},
                     {"[*,2,1]", "'papersize=3in,2in' | [ | [ 'papersize=3in,2in'"},
                     {"[4,2]", "'papersize=3in,2in' [ 'papersize=2in,3in' | [ 'papersize=3in,2in'"},
                 });
}

// Definitions and page 1's specials for the whole document: each written
// once, in input order, before the first placed page that follows it in the
// input; a page placed again, or after pages beyond it, leaves out those
// written already. The document's own specials reach the output once each,
// in input order.
TEST(WriteSheets, WritesEachDefinitionOnceBeforeThePagesAfterIt) {
  const Bytes Input = DviBuilder()
                          .Page(1, Xxx("pdf:outline 1<</Title(One)>>") + Xxx("pdf:dest (one)") +
                                       Xxx("dvipdfmx:config C 0x0010") + Xxx("pdf:obj @a <<>>") +
                                       Xxx("pdf:put @resources <<>>"))
                          .Page(2, Xxx("! /x 1 def") + Xxx("pdf:outline 2") +
                                       Xxx("pdf:put @a << /b 1 >>") + Xxx("pdf:put @thispage <<>>"))
                          .Page(3, Xxx("pdf:uxobj @a"))
                          .Build();
  const std::string_view One = "'dvipdfmx:config C 0x0010' 'pdf:obj @a <<>>'";
  const std::string_view Two = "'! /x 1 def' 'pdf:put @a << /b 1 >>'";
  const std::string_view Outlines = "'pdf:outline 1<</Title(One)>>' 'pdf:outline 2'";
  ExpectSpecials(
      Input,
      {
          {"", "[ 'pdf:outline 1<</Title(One)>>' 'pdf:dest (one)' 'dvipdfmx:config C 0x0010' "
               "'pdf:obj @a <<>>' 'pdf:put @resources <<>>' | [ '! /x 1 def' 'pdf:outline 2' "
               "'pdf:put @a << /b 1 >>' 'pdf:put @thispage <<>>' | [ 'pdf:uxobj @a'"},
          // In file order the pages passed over give their definitions and
          // the document's own specials in input order.
          {"[3]", "'pdf:outline 1<</Title(One)>>' " + std::string(One) +
                      " [ '! /x 1 def' 'pdf:outline 2' 'pdf:put @a << /b 1 >>' 'pdf:uxobj @a'"},
          // Page 1 placed later: its definitions for the whole document on the
          // first sheet, and not again in its own copy; out of file order the
          // document's own specials are left out of the pages and written once,
          // in input order, after the last page.
          {"2:-0", std::string(One) + " [ " + std::string(Two) +
                       " 'pdf:uxobj @a' | [ "
                       "'pdf:dest (one)' 'pdf:put @resources <<>>' " +
                       std::string(Outlines)},
          // Page 1 again: its destination is in the output already.
          {"[1,1,2]", "[ 'pdf:dest (one)' 'dvipdfmx:config C 0x0010' 'pdf:obj @a <<>>' "
                      "'pdf:put @resources <<>>' | [ 'pdf:put @resources <<>>' | "
                      "[ '! /x 1 def' 'pdf:put @a << /b 1 >>' 'pdf:put @thispage <<>>' " +
                          std::string(Outlines)},
          {"[3,2]", std::string(One) + " [ " + std::string(Two) +
                        " 'pdf:uxobj @a' | [ 'pdf:put @thispage <<>>' " + std::string(Outlines)},
      });
}

// A page placed again defines no name the output holds already: its
// destinations and anchors are left out, its named link and annotation keep
// working without their names; the first copy keeps everything.
TEST(WriteSheets, DefinesEachNameOnceOnPagesPlacedAgain) {
  const Bytes Input =
      DviBuilder()
          .Page(1, Xxx("pdf:dest (one) [@thispage /XYZ @xpos @ypos null]") +
                       Xxx("html:<a name=\"one\">") + Xxx("html:</a>") + Xxx("pdf:bann @l <<>>") +
                       Xxx("pdf:eann") + Xxx("pdf:ann @n <</Subtype/Text>>") +
                       Xxx("html:<a href=\"#one\">") + Xxx("html:</a>"))
          .Page(2)
          .Build();
  const std::string First = "[ 'pdf:dest (one) [@thispage /XYZ @xpos @ypos null]' "
                            "'html:<a name=\"one\">' 'html:</a>' 'pdf:bann @l <<>>' 'pdf:eann' "
                            "'pdf:ann @n <</Subtype/Text>>' 'html:<a href=\"#one\">' 'html:</a>'";
  const std::string Again = "[ 'pdf:bann  <<>>' 'pdf:eann' 'pdf:ann  <</Subtype/Text>>' "
                            "'html:<a href=\"#one\">' 'html:</a>'";
  ExpectSpecials(Input, {{"[1,1]", First + " | " + Again},
                         {"1:0,0(1in,0in)", First + " " + Again + " | [ ["},
                         {"[1,2,1]", First + " | [ | " + Again}});
  for (const std::size_t Limit : {std::size_t{0}, std::size_t{1}}) { // without kept marks too
    OutputSetup Run(Input);
    Run.State.LimitMarks(Limit);
    ASSERT_EQ("", WriteWithSpecification(Run, "[1,1]"));
    EXPECT_EQ(First + " | " + Again, SheetSpecials(Run.Output())) << Limit;
  }
}

// A destination name defined on two pages leads, for dvipdfmx, to the first
// in file order. A destination whose name an earlier page of the input
// defines is left out, wherever its page goes, and the first page's is kept,
// so that the name leads where it leads in the whole input, or nowhere where
// that page is not placed: (a) on pages 1 and 2, (b) on pages 2 and 3, (c\))
// on pages 2 and 3 written otherwise, <0a> on page 3 alone. A placed page in
// file order comes before the later pages that define its names again.
TEST(WriteSheets, LeavesOutADestinationThatAnEarlierPageDefines) {
  const Bytes Input =
      DviBuilder()
          .Page(1, Xxx("pdf:dest (a) [@thispage]"))
          .Page(2, Xxx("pdf:dest (a) [@thispage]") + Xxx("pdf:dest (b) []") +
                       Xxx("pdf:dest  (c\\)) []"))
          .Page(3, Xxx("pdf:dest (b) []") + Xxx("pdf:dest (c\\)) []") + Xxx("pdf:dest <0a> []"))
          .Build();
  const std::string Three = "[ 'pdf:dest <0a> []'";
  // The listing shows the backslash by its code.
  const std::string Two = "[ 'pdf:dest (b) []' 'pdf:dest  (c\\x5C)) []'";
  const std::string One = "[ 'pdf:dest (a) [@thispage]'";
  // In file order page 3 after page 2, which defines its names first.
  const std::string ThreeAfterTwo =
      "[ 'pdf:dest (b) []' 'pdf:dest (c\\x5C)) []' 'pdf:dest <0a> []'";
  ExpectSpecials(Input, {
                            {"1:-0", Three + " | " + Two + " | " + One},
                            {"[3,2]", Three + " | " + Two},
                            {"[2,1,2]", Two + " | " + One + " | ["},
                            {"[2..3]", Two + " | " + ThreeAfterTwo},
                            {"2:1", Two + " | "},
                        });
  for (const std::size_t Limit : {std::size_t{0}, std::size_t{1}}) { // without kept marks too
    OutputSetup Run(Input);
    Run.State.LimitMarks(Limit);
    ASSERT_EQ("", WriteWithSpecification(Run, "1:-0"));
    EXPECT_EQ(Three + " | " + Two + " | " + One, SheetSpecials(Run.Output())) << Limit;
  }
}

// The document's own specials reach the output once each and in input order
// out of file order, also when there are more than are kept by their places
// and the pages are read again for them.
TEST(WriteSheets, WritesTheDocumentsOwnSpecialsOnceInInputOrder) {
  for (const std::size_t Count : {std::size_t{3}, DefinedOnce::MaxNoted + 1}) {
    SCOPED_TRACE(Count);
    Bytes Many;
    for (std::size_t k = 0; k < Count; ++k)
      Many = Many + Xxx("pdf:out 1 <</Title(" + std::to_string(k) + ")>>");
    const Bytes Input =
        DviBuilder().Page(1).Page(2, Many).Page(3, Xxx("pdf:out 1 <</Title(last)>>")).Build();
    const std::string Listing = PageListing(WellFormedOutput(Input, "[3,1]"));
    std::vector<std::string> Titles;
    for (std::size_t At = Listing.find("Title("); At != std::string::npos;
         At = Listing.find("Title(", At + 1))
      Titles.push_back(Listing.substr(At + 6, Listing.find(')', At) - At - 6));
    ASSERT_EQ(Count + 1, Titles.size());
    for (std::size_t k = 0; k < Count; ++k)
      EXPECT_EQ(std::to_string(k), Titles[k]);
    EXPECT_EQ("last", Titles.back());
    // All after the last page.
    EXPECT_GT(Listing.find("Title(0)"), Listing.rfind("bop"));
  }
}

// Under pTeX's vertical writing a move right goes down the page and a move
// down goes left: the offsets taken back around a form at an offset, and the
// place of a form written before another page, are moves on the page, written
// in the direction that stands there.
TEST(WriteSheets, MovesFormsOnThePageUnderEveryDirection) {
  const Bytes Form = Xxx("pdf:bxobj @f") + Op1(Dvi::dir, 0) + Xxx("pdf:exobj");
  const Bytes Input =
      DviBuilder()
          .Ids(2, 3)
          .Page(1, Op(Dvi::push) + Op1(Dvi::dir, 1) + Op4(Dvi::right4, 100) + Op4(Dvi::down4, 50) +
                       Form + Op4(Dvi::right4, 7) + Op(Dvi::pop))
          .Page(2)
          .Build();
  {
    SCOPED_TRACE("at an offset: taken back as a move down and one left, given again as they read "
                 "after the form's own dir 0");
    const Bytes Output = WellFormedOutput(Input, "[1]1:0(10sp,20sp)");
    EXPECT_EQ("bop 1 0 0 0 0 0 0 0 0 0 p=-1\n"
              "push\nright4 10\ndown4 20\n"
              "push\ndir 1\nright4 100\ndown4 50\n"
              "right4 -20\ndown4 10\n"
              "xxx1 'pdf:bxobj @f'\ndir 0\nxxx1 'pdf:exobj'\n"
              "right4 10\ndown4 20\n"
              "right4 7\npop\npop\neop\n",
              PageListing(Output));
  }
  {
    SCOPED_TRACE("before another page: where it stood, 50 left and 100 down, in its direction");
    const std::string Listing = PageListing(WellFormedOutput(Input, "[2,1]"));
    // Page 1's definitions on the first sheet, before its page.
    EXPECT_TRUE(Listing.starts_with("bop 2 0 0 0 0 0 0 0 0 0 p=-1\npush\n"
                                    "right4 -50\ndown4 100\ndir 1\n"
                                    "xxx1 'pdf:bxobj @f'\ndir 0\nxxx1 'pdf:exobj'\npop\n"))
        << Listing;
  }
}

// A named image paints where it stands as it defines its name: before
// another page it is written inside a form that nothing uses, so that the name
// is defined and nothing painted there; on its own page it is copied again.
TEST(WriteSheets, PaintsANamedImageOnItsOwnPageOnly) {
  const Bytes Input =
      DviBuilder().Page(1, Xxx("pdf:image @pic (pic.png)")).Page(2, Xxx("pdf:uxobj @pic")).Build();
  const std::string Image = "'pdf:image @pic (pic.png)'";
  // Page 1's definitions before the first page, the form named by the
  // image's place in the input.
  const std::string Unused = "'pdf:bxobj @quirlex.image.71 width 1pt height 1pt' ";
  ExpectSpecials(Input, {{"[2,1]", Unused + Image + " 'pdf:exobj' [ 'pdf:uxobj @pic' | [ " + Image},
                         {"[1,1]", "[ " + Image + " | [ " + Image}});
}

// dvisvgm draws the DVI between a fragment's specials where it stands: the
// fragment written before another page keeps its specials and moves, its
// rules become moves, and nothing of it draws there.
TEST(WriteSheets, WritesAFragmentElsewhereWithoutWhatItDraws) {
  const Bytes Fragment = Xxx("dvisvgm:rawset f") + Rule(Dvi::set_rule, 5, 7) +
                         Rule(Dvi::put_rule, 5, 7) + Xxx("dvisvgm:raw <g/>") +
                         Xxx("dvisvgm:endrawset");
  const Bytes Input = DviBuilder()
                          .Page(1, Op(Dvi::push) + Fragment + Op(Dvi::pop))
                          .Page(2, Xxx("dvisvgm:rawput f"))
                          .Build();
  const std::string Listing = PageListing(WellFormedOutput(Input, "[2,1]"));
  EXPECT_TRUE(Listing.starts_with("bop 2 0 0 0 0 0 0 0 0 0 p=-1\npush\n"
                                  "xxx1 'dvisvgm:rawset f'\nright4 7\nxxx1 'dvisvgm:raw <g/>'\n"
                                  "xxx1 'dvisvgm:endrawset'\npop\n"))
      << Listing;
  // On its own page it draws as in the input, without defining it again.
  EXPECT_TRUE(Listing.ends_with("bop 1 0 0 0 0 0 0 0 0 0 p=34\npush\npush\n"
                                "set_rule 5 7\nput_rule 5 7\npop\npop\neop\n"))
      << Listing;
}

// What a form leaves set is state of its page like any other: a colour
// pushed in a form and popped two pages later, and a background set in one.
// Written before another page, the form's push is taken off again; left out
// of a page placed again, a form that leaves state set is copied again, under
// a name of its own (its place in the input), since the output has its name.
TEST(WriteSheets, CarriesTheStateThatAFormLeavesSet) {
  const Bytes Colour = DviBuilder()
                           .Page(1, Xxx("pdf:bxobj @f") + Xxx("color push rgb 1 0 0") +
                                        Xxx("pdf:exobj") + Xxx("pdf:uxobj @f"))
                           .Page(2)
                           .Page(3, Xxx("color pop"))
                           .Build();
  ExpectSpecials(
      Colour,
      {{"1:-0", "[ 'pdf:bxobj @f' 'color push rgb 1 0 0' 'pdf:exobj' 'color pop' "
                "[ 'color push rgb 1 0 0' 'color pop' | [ 'color push rgb 1 0 0' | "
                "[ 'color pop' 'pdf:bxobj @quirlex.form.71' 'color push rgb 1 0 0' 'pdf:exobj' "
                "'pdf:uxobj @f'"}});
  const Bytes Background =
      DviBuilder()
          .Page(1, Xxx("pdf:bxobj @g") + Xxx("background rgb 1 0 0") + Xxx("pdf:exobj"))
          .Build();
  // Each copy starts without a background, as page 1 did, and sets red.
  const std::string Page = "'pdf:bxobj @g' 'background rgb 1 0 0' 'pdf:exobj'";
  const std::string Again =
      "[ 'background gray 1' 'pdf:bxobj @quirlex.form.71' 'background rgb 1 0 0' 'pdf:exobj'";
  ExpectSpecials(Background, {{"[1,1,1]", "[ " + Page + " | " + Again + " | " + Again}});
}

// A form written before another page is drawn there in the colour it had at
// its place, which dvipdfmx takes into the form (page 1's too, where page 1
// is not on the first sheet), and without the background it sets, which is
// its own page's.
TEST(WriteSheets, WritesAFormElsewhereInTheColourOfItsPlaceAndWithoutItsBackground) {
  const Bytes Colour = DviBuilder()
                           .Page(1, Xxx("color push rgb 1 0 0"))
                           .Page(2, Xxx("pdf:bxobj @f") + Xxx("pdf:exobj"))
                           .Page(3, Xxx("color pop") + Xxx("pdf:uxobj @f"))
                           .Page(4, Xxx("pdf:bxobj @g") + Xxx("pdf:exobj")) // never placed
                           .Build();
  // Page 3 first: the form in red, as page 2 had it, then page 3's own red.
  const std::string Elsewhere = "[ 'color push rgb 1 0 0' [ 'pdf:bxobj @f' 'pdf:exobj' 'color pop' "
                                "'color push rgb 1 0 0' 'color pop' 'pdf:uxobj @f'";
  ExpectSpecials(Colour,
                 {{"[3,2]", Elsewhere + " | [ 'color push rgb 1 0 0'"},
                  {"[3]", Elsewhere},
                  // In file order the output draws in red already.
                  {"[1,3]", "[ 'color push rgb 1 0 0' | [ [ 'pdf:bxobj @f' 'pdf:exobj' 'color pop' "
                            "'pdf:uxobj @f'"}});
  // Page 1's forms on the first sheet where page 1 is on a later one, in file
  // order too: in the colour of their place, the reading point back at the
  // document's start after them.
  const Bytes PageOne = DviBuilder()
                            .Page(1, Xxx("color push rgb 1 0 0") + Xxx("pdf:bxobj @r") +
                                         Xxx("pdf:exobj") + Xxx("color pop"))
                            .Page(2, Xxx("pdf:uxobj @r"))
                            .Build();
  ExpectSpecials(PageOne, {{"[*,1..2]", "'color push rgb 1 0 0' [ 'pdf:bxobj @r' 'pdf:exobj' "
                                        "'color pop' | [ 'color push rgb 1 0 0' 'color pop' | "
                                        "[ 'pdf:uxobj @r'"},
                           {"[*,2]", "'color push rgb 1 0 0' [ 'pdf:bxobj @r' 'pdf:exobj' "
                                     "'color pop' | [ 'pdf:uxobj @r'"}});
  const Bytes Background =
      DviBuilder()
          .Page(1)
          .Page(2, Xxx("pdf:bxobj @g") + Xxx("background rgb 1 1 0") + Xxx("pdf:exobj"))
          .Page(3, Xxx("pdf:uxobj @g"))
          .Build();
  // The sheet keeps page 1's background; page 3 alone on its sheet gets its own.
  ExpectSpecials(
      Background,
      {{"[1,3]2:0,1(1in,0in)", "[ [ [ 'pdf:bxobj @g' 'pdf:exobj' 'pdf:uxobj @g'"},
       {"[3,2]", "[ [ 'pdf:bxobj @g' 'pdf:exobj' 'background rgb 1 1 0' 'pdf:uxobj @g' | "
                 "[ 'background gray 1' 'pdf:bxobj @quirlex.form.117' "
                 "'background rgb 1 1 0' 'pdf:exobj'"}});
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
  // A link the input leaves open at its end is closed after the last placed
  // page in every order, but where the output is the whole input as it stands.
  const Bytes Open = DviBuilder().Page(1).Page(2, Xxx("pdf:bann C")).Page(3).Build();
  ExpectSpecials(Open, {{"", "[ | [ 'pdf:bann C' | ["},
                        {"[2..3]", "[ 'pdf:bann C' | [ 'pdf:eann'"},
                        {"[3]", "[ 'pdf:bann C' 'pdf:eann'"},
                        {"[1,3]", "[ | [ 'pdf:bann C' 'pdf:eann'"},
                        {"[3,2]", "[ 'pdf:bann C' 'pdf:eann' | [ 'pdf:bann C' 'pdf:eann'"}});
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
      // A fragment whose character moves, met again: what it draws, as it stands.
      {"[3,3]", "bop 3 0 0 0 0 0 0 0 0 0 p=-1\n"
                "push\nw4 7\nfnt_def1 0 cmr10\nfnt_num_0\n" +
                    FormLines +
                    "pop\n"
                    "push\n"
                    "xxx1 'dvisvgm:rawset p'\nfnt_num_0\nset_char_68\nxxx1 'dvisvgm:endrawset'\n"
                    "pop\neop\n"
                    // Again: what the fragment draws, without defining it twice.
                    "bop 3 0 0 0 0 0 0 0 0 0 p=34\npush\n"
                    "fnt_num_0\nset_char_68\n"
                    "pop\neop\n"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Argument);
    const Bytes Output = WellFormedOutput(Input, C.Argument);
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
                     // The input leaves the link open to its end; the output
                     // closes it after its last page, as in every other order.
                     {"[3]", "[ 'pdf:obj @w <<>>' 'pdf:bann L' 'dvisvgm:rawset f' "
                             "'dvisvgm:endrawset' 'pdf:eann'"},
                     {"[2,1]", "[ 'pdf:bann L' 'pdf:bxobj @v' [ 'pdf:exobj' 'pdf:obj @w <<>>' "
                               "'pdf:eann' | [ 'pdf:bxobj @u' 'pdf:bann L' 'pdf:eann'"},
                     // Page 3 again: its fragment is in the output already.
                     {"[3,3]1:0(1in,0in)", "[ 'pdf:obj @w <<>>' 'pdf:bann L' 'dvisvgm:rawset f' "
                                           "'dvisvgm:endrawset' | [ 'pdf:eann'"},
                 });
}

namespace {
// A job refused for the state it would carry: the message, an empty output
// file and no sheet listed.
void ExpectRefusedBeforeTheFirstSheet(OutputSetup& Run, const std::string& Fatal) {
  EXPECT_EQ("! too much state to carry between pages", Fatal);
  EXPECT_EQ(Bytes{}, Run.Output());
  EXPECT_EQ("", Run.Listing().substr(0, Run.Listing().find('\n')));
}
} // namespace

namespace {
// 101 pages: page 1 pushes Depth entries of 240 bytes, page 51 replaces them
// with one; the others are empty.
Bytes DeepStackPages(int Depth) {
  DviBuilder Builder;
  for (int k = 1; k <= 101; ++k) {
    Bytes Body;
    if (k == 1)
      for (int e = 0; e < Depth; ++e)
        Body = Body + Xxx("color push " + std::string(229, 'a') + std::to_string(1000 + e));
    if (k == 51)
      Body = Xxx("color gray 0");
    Builder.Page(k, Body);
  }
  return Builder.Build();
}
} // namespace

// The colour specials written to carry the stacks of pages out of file order
// are counted before anything is written: a job that would write more than
// four times the input's size and 64 KB is refused, its output file empty and
// its listing not begun. Jobs in file order need no count: what they carry is
// paid for by the specials of the pages they pass over.
TEST(WriteSheets, RefusesToCarryMoreThanItsLimitBeforeTheFirstSheet) {
  struct Case {
    int Depth;
    std::string_view Argument;
    bool Refused;
  };
  const Case Cases[] = {
      {100, "(1/2)2:-1,0(5.5in,0in)", true}, // about 100 moves of 100 entries: 2.5 MB
      {100, "(1/2)2:1,-0(5.5in,0in)", true},
      {100, "2:-0", false}, // backwards, but the stack changes only twice
      {100, "2:1", false},  // in file order
      {100, "", false},
      {2, "(1/2)2:-1,0(5.5in,0in)", false}, // a shallow stack
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Depth << " " << C.Argument);
    OutputSetup Run(DeepStackPages(C.Depth));
    const std::string Fatal = WriteWithSpecification(Run, C.Argument);
    if (C.Refused) {
      ExpectRefusedBeforeTheFirstSheet(Run, Fatal);
    } else {
      EXPECT_EQ("", Fatal);
      ExpectWellFormedDvi(Run.Output());
    }
  }
}

// What definitions and forms add grows with the input and the output alike
// and is not counted against the bound: pages of forms that each hold a
// character, every page placed twice, are carried at every size, the kept
// marks or not; the output is the pages twice and the moves around each form.
TEST(WriteSheets, CarriesPagesOfFormsAtEverySize) {
  for (const int Forms : {100, 1000, 6000}) {
    SCOPED_TRACE(Forms);
    DviBuilder Builder;
    Builder.Font(0, "cmr10");
    for (int k = 0; k < Forms; k += 100) {
      Bytes Body = Op(Dvi::fnt_num_0);
      for (int f = k; f < k + 100; ++f)
        Body = Body + Xxx("pdf:bxobj @f" + std::to_string(f)) + Op('A') + Xxx("pdf:exobj");
      Builder.Page(k / 100 + 1, Body);
    }
    const Bytes Input = Builder.Build();
    for (const std::size_t Marks : {DefinedOnce::MaxMarks, std::size_t{0}}) {
      OutputSetup Run(Input);
      Run.State.LimitMarks(Marks);
      ASSERT_EQ("", WriteWithSpecification(Run, "1:0,0(1in,0in)")) << Marks;
      ExpectWellFormedDvi(Run.Output());
      EXPECT_LE(Run.Output().size(), 3 * Input.size()) << Marks;
    }
  }
}

namespace {
// 200 pages: page 1 opens a link whose pdf:bann is Long bytes, which page 100
// closes, and sets a page background of Long bytes, which page 100 replaces by
// a short one; or only one of the two. Pages 2 to 100 start inside both.
enum class Carried { Link, Background, Both };
Bytes LongStatePages(std::size_t Long, Carried What) {
  DviBuilder Builder;
  for (int k = 1; k <= 200; ++k) {
    Bytes Body = Op(Dvi::push) + Op(Dvi::pop);
    if (k == 1 && What != Carried::Background)
      Body = Body + Op(Dvi::push) + XxxN(4, "pdf:bann " + std::string(Long, 'a')) + Op(Dvi::pop);
    if (k == 1 && What != Carried::Link)
      Body = Body + XxxN(4, "background gray 0.5" + std::string(Long, ' '));
    if (k == 100 && What != Carried::Link)
      Body = Body + Xxx("background gray 0");
    if (k == 100 && What != Carried::Background)
      Body = Body + Xxx("pdf:eann");
    Builder.Page(k, Body);
  }
  return Builder.Build();
}
} // namespace

// A link or a background in force over many pages is written again before
// every placed page (or sheet) that starts inside it: out of file order its
// bytes are counted with the colour specials', and a job that would write
// more than the limit is refused before its first sheet. In file order each
// is written again at most once, paid for by the pages passed over, and the
// output stays within the input's size and the limit.
TEST(WriteSheets, CountsLinksAndBackgroundsCarriedOverManyPagesAgainstTheLimit) {
  // Pages 2 and 101 in turn, 30 times: page 2 starts inside the link and on
  // the long background, page 101 after them.
  std::string Alternating = "[2,101";
  for (int k = 1; k < 30; ++k)
    Alternating += ",2,101";
  Alternating += "]";
  struct Case {
    std::size_t Long;
    Carried What;
    std::string_view Argument;
    bool Refused;
  };
  const Case Cases[] = {
      // The link opened again on 30 sheets: 3 MB.
      {100000, Carried::Link, Alternating, true},
      {100000, Carried::Link, "(1/2)2:-1,0(5.5in,0in)", true}, // on 49 sheets
      {100000, Carried::Background, Alternating, true},        // on every other sheet
      {100000, Carried::Both, "(1/2)2:1,-0(5.5in,0in)", true},
      // Backwards, the link is opened again once, on page 100, and stays open
      // to page 2; the long background is written once too.
      {100000, Carried::Both, "2:-0", false},
      {100000, Carried::Link, "1:0,0(5.5in,0in),0(0in,8.5in)", false}, // each page three times
      {100000, Carried::Link, "2:1", false}, // in file order: opened again once, on page 2
      {100000, Carried::Both, "2:1", false},
      {100000, Carried::Both, "2:0,1(5.5in,0in)", false},
      {100000, Carried::Link, "[200,150,100,50]", false}, // four times: 400 KB, within the limit
      {100, Carried::Both, "2:-0", false}, // a link and a background of real documents
      {100, Carried::Both, "(1/2)2:-1,0(5.5in,0in)", false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message()
                 << C.Long << " " << static_cast<int>(C.What) << " " << C.Argument);
    const Bytes Input = LongStatePages(C.Long, C.What);
    OutputSetup Run(Input);
    const std::string Fatal = WriteWithSpecification(Run, C.Argument);
    if (C.Refused) {
      ExpectRefusedBeforeTheFirstSheet(Run, Fatal);
    } else {
      EXPECT_EQ("", Fatal);
      ExpectWellFormedDvi(Run.Output());
      // The input's own bytes (at most once each here), plus what carrying adds.
      EXPECT_LE(Run.Output().size(), Input.size() + 4 * Input.size() + 65536);
    }
  }
  // The link opened again is counted: the same layout without it passes.
  OutputSetup Plain(LongStatePages(0, Carried::Both));
  EXPECT_EQ("", WriteWithSpecification(Plain, "2:-0"));
}

// The stacks recorded for pages out of file order hold a limited number of
// entries: a file whose pages start with more distinct stacks than that is
// refused before anything is written; the same pages in file order are not.
TEST(WriteSheets, RefusesMoreRecordedStacksThanItKeeps) {
  DviBuilder Builder;
  for (int k = 1; k <= 3000; ++k)
    Builder.Page(k, Xxx("color a" + std::to_string(k)) + Xxx("color push b" + std::to_string(k)) +
                        Xxx("color push c" + std::to_string(k)));
  const Bytes Input = Builder.Build();
  {
    OutputSetup Run(Input);
    EXPECT_EQ("! too much state to carry between pages", WriteWithSpecification(Run, "2:-0"));
    EXPECT_EQ(Bytes{}, Run.Output());
  }
  OutputSetup Run(Input);
  EXPECT_EQ("", WriteWithSpecification(Run, "2:0"));
  ExpectWellFormedDvi(Run.Output());
}

// Pages read for the state they carry (colour, background, an open link,
// definitions and forms) pass over pTeX's dir, XDV's native font definitions
// and glyph runs, and font numbers above 255: the same pages with those
// commands ahead of every special start with the same specials.
TEST(WriteSheets, CarriedStatePassesOverTheCommandsOfPTeXAndXdvAndLargeFontNumbers) {
  struct Kind {
    std::uint8_t Preamble, Trailer;
    Bytes FontDefinition, Select, Set, Ahead;
  };
  const auto Pages = [](const Kind& K) {
    DviBuilder B;
    B.Ids(K.Preamble, K.Trailer);
    B.FontDef(K.FontDefinition);
    const Bytes Start = K.Select + K.Ahead + K.Set;
    return B
        .Page(1, Start + Xxx("background rgb 1 1 0") + Xxx("pdf:obj @o <<>>") +
                     Xxx("pdf:bxobj @f") + K.Set + Xxx("pdf:exobj") + Xxx("color push rgb 0 0 1"))
        .Page(2, Start + Xxx("color pop") + Xxx("color push rgb 1 0 0") + Xxx("pdf:bann <<>>"))
        .Page(3, Start + Xxx("pdf:eann") + Xxx("color pop") + Xxx("background gray 0.5"))
        .Page(4, Start + Xxx("color rgb 0 1 0"))
        .Build();
  };
  const Bytes Standard = Pages({2, 2, FntDef1(0, "cmr10"), Op(Dvi::fnt_num_0), Op('x'), {}});
  const Bytes Kinds[] = {
      Pages({2, 3, FntDef1(0, "cmr10"), Op(Dvi::fnt_num_0), Op('x'),
             Op1(Dvi::dir, 1) + Op1(Dvi::dir, 3) + Op1(Dvi::dir, 0)}),
      Pages({7, 7, NativeFontDef(0, "[lmroman10-regular.otf]"), Op(Dvi::fnt_num_0), Glyphs({1, 2}),
             NativeFontDef(0, "[lmroman10-regular.otf]") + TextAndGlyphs("ab", {3, 4})}),
      Pages({2, 2, FntDefN(2, 300, "cmr10"), Op2(Dvi::fnt1 + 1, 300), Op('x'),
             FntDefN(2, 300, "cmr10") + Op2(Dvi::fnt1 + 1, 300)}),
  };
  for (const std::string_view Argument :
       {"[3,4]", "2:1", "2:-0", "[2]", "(1/2)2:-1,0(5.5in,0in)", "2:0,1(5.5in,0in)"}) {
    SCOPED_TRACE(Argument);
    OutputSetup Expected(Standard);
    ASSERT_EQ("", WriteWithSpecification(Expected, Argument));
    for (const Bytes& Input : Kinds) {
      OutputSetup Run(Input);
      ASSERT_EQ("", WriteWithSpecification(Run, Argument));
      ExpectWellFormedDvi(Run.Output());
      EXPECT_EQ(WithoutPlaces(SheetSpecials(Expected.Output())),
                WithoutPlaces(SheetSpecials(Run.Output())));
    }
  }
  // The state is carried at all: page 3 alone starts after the definitions of
  // the pages before it (page 1's before the first page, its form after a
  // character among them), on the background, inside the link and with the
  // stack.
  OutputSetup Run(Standard);
  ASSERT_EQ("", WriteWithSpecification(Run, "[3]"));
  ExpectWellFormedDvi(Run.Output());
  EXPECT_EQ("'pdf:obj @o <<>>' [ 'pdf:bxobj @f' 'pdf:exobj' [ 'background rgb 1 1 0' "
            "'pdf:bann <<>>' 'color push rgb 1 0 0' 'pdf:eann' 'color pop' "
            "'background gray 0.5'",
            SheetSpecials(Run.Output()));
}

// A form after characters on its line is written before other pages like any
// other form (dvipdfmx draws it the same wherever it is defined), and on a
// page whose definitions the output has it is left out or, where it sets
// characters, copied again under a name of its own, on a page placed again
// too; nothing is said of it. A dvisvgm fragment after characters stays on
// its own page, defined there; where that page is placed again, it draws
// without its specials.
TEST(WriteSheets, WritesAFormAfterCharactersElsewhereAndNamesItOnceOnARepeatedPage) {
  const Bytes Input =
      DviBuilder()
          .Font(0, "cmr10")
          .Page(1, Op(Dvi::fnt_num_0) + Op(Dvi::push) + Op('A') + Op('B') + Xxx("pdf:bxobj @f") +
                       Op('x') + Xxx("pdf:exobj") + Op(Dvi::pop) + Op(Dvi::push) + Op('C') +
                       Xxx("pdf:bxobj @g") + Xxx("pdf:exobj") + Op(Dvi::pop))
          .Page(2, Xxx("pdf:uxobj @f") + Xxx("pdf:uxobj @g"))
          .Page(3, Op(Dvi::fnt_num_0) + Op(Dvi::push) + Op('D') + Xxx("dvisvgm:rawset r") +
                       Op('y') + Xxx("dvisvgm:endrawset") + Op(Dvi::pop))
          .Page(4, Xxx("dvisvgm:usesvg r"))
          .Build();
  const std::string Text(Input.begin(), Input.end());
  const std::string Renamed =
      "'pdf:bxobj @quirlex.form." + std::to_string(Text.find("pdf:bxobj @f") - 2) + "'";
  const std::string PageOnesForms = "[ 'pdf:bxobj @f' 'pdf:exobj' [ 'pdf:bxobj @g' 'pdf:exobj' ";
  for (const auto& [Argument, Specials] :
       {std::pair{"[2,1]", PageOnesForms + "[ 'pdf:uxobj @f' 'pdf:uxobj @g' | [ [ " + Renamed +
                               " 'pdf:exobj' ["},
        std::pair{"[1,1]", "[ [ 'pdf:bxobj @f' 'pdf:exobj' [ 'pdf:bxobj @g' 'pdf:exobj' | [ [ " +
                               Renamed + " 'pdf:exobj' ["},
        // Page 1's forms before page 3 or 4, then the fragment.
        std::pair{"[3,3]", PageOnesForms + "[ [ 'dvisvgm:rawset r' 'dvisvgm:endrawset' | [ ["},
        std::pair{"[4,3]", PageOnesForms + "[ 'dvisvgm:usesvg r' | [ [ 'dvisvgm:rawset r' "
                                           "'dvisvgm:endrawset'"}}) {
    SCOPED_TRACE(Argument);
    OutputSetup Run(Input);
    ASSERT_EQ("", WriteWithSpecification(Run, Argument));
    ExpectWellFormedDvi(Run.Output());
    EXPECT_EQ(Specials, SheetSpecials(Run.Output()));
    EXPECT_EQ(std::string::npos, Run.Setup.Text.str().find("warning")) << Run.Setup.Text.str();
  }
}

// The pages after the last placed one give their definitions at the end, but
// not their forms (no placed page comes after them to use them): every
// definition that names such a form is left out with it, and so is one that
// names what such a definition defined, in file order and out of it alike;
// a definition that only adds to an object defined elsewhere leaves that
// object in place.
TEST(WriteSheets, WritesNoDefinitionAtTheEndThatNamesAFormLeftOut) {
  const Bytes Input =
      DviBuilder()
          .Page(1, Xxx("pdf:obj @ext <<>>"))
          .Page(2)
          .Page(3, Xxx("pdf:bxobj @m width 1pt height 1pt") + Xxx("pdf:exobj") +
                       Xxx("pdf:obj @x << /G @m >>") + Xxx("pdf:put @ext << /T @x >>") +
                       Xxx("pdf:put @ext << /Other 1 >>") + Xxx("pdf:obj @y <<>>") +
                       Xxx("pdf:put @x << /More 2 >>"))
          .Build();
  for (const auto& [Argument, Specials] :
       {std::pair{"[1]", "[ 'pdf:obj @ext <<>>' 'pdf:put @ext << /Other 1 >>' 'pdf:obj @y <<>>'"},
        std::pair{"[2,1]", "'pdf:obj @ext <<>>' [ | [ 'pdf:put @ext << /Other 1 >>' "
                           "'pdf:obj @y <<>>'"}}) {
    SCOPED_TRACE(Argument);
    OutputSetup Run(Input);
    ASSERT_EQ("", WriteWithSpecification(Run, Argument));
    ExpectWellFormedDvi(Run.Output());
    EXPECT_EQ(Specials, SheetSpecials(Run.Output()));
  }
}

// Out of file order the pass before the first sheet keeps where each page's
// definitions and forms stand, and the copier stops at those alone; where it
// cannot keep them all, pages are read again and the copier looks at every
// special that may be one. Both ways write the same bytes, also when the
// marks run out part of the way through the pass.
TEST(WriteSheets, WritesTheSameWithAndWithoutTheMarksOfDefinitions) {
  const Bytes Form = Xxx("pdf:bxobj @f") + Op(Dvi::push) + Op('A') + Op(Dvi::pop) +
                     Op4(Dvi::right4, 5) + Xxx("pdf:exobj");
  const Bytes Input =
      DviBuilder()
          .Font(0, "cmr10")
          .Page(1, Op(Dvi::fnt_num_0) + Xxx("pdf:outline 1") + Xxx("pdf:obj @a <<>>") + Form +
                       Xxx("color push gray 0") + Xxx("pdf:bann A"))
          .Page(2, Op(Dvi::fnt_num_0) + Xxx("pdf:put @a <<>>") + Form + Xxx("! /x 1 def") +
                       Xxx("pdf:eann") + Op('B') + Xxx("color pop"))
          .Page(3, Op(Dvi::fnt_num_0) + Xxx("pdf:bxobj @g") + Op('C') + Xxx("pdf:uxobj @f") +
                       Xxx("dvisvgm:rawset r") + Op('D') + Xxx("dvisvgm:endrawset"))
          .Page(4, Op(Dvi::fnt_num_0) + Form + Xxx("background gray 0.5") + Form)
          .Build();
  for (const std::string_view Argument :
       {"[-1..1]", "(1/2)2:-1,0(-.6cm,-1.5cm)", "(1/2)2:1,-0(13.5cm,-1.5cm)", "[4,1,1,3,2]",
        "[2,1]1:0(10sp,20sp)"}) {
    SCOPED_TRACE(Argument);
    const auto OutputWith = [&](std::size_t Marks) {
      OutputSetup Run(Input);
      Run.State.LimitMarks(Marks);
      EXPECT_EQ("", WriteWithSpecification(Run, Argument));
      return Run.Output();
    };
    const Bytes Marked = OutputWith(DefinedOnce::MaxMarks);
    ExpectWellFormedDvi(Marked);
    EXPECT_EQ(Marked, OutputWith(0));
    EXPECT_EQ(Marked, OutputWith(3));
  }
}

namespace {
// The specials of each sheet of Output, without the placed pages' pushes and
// with the places in the names the output makes ("@quirlex.image.<place>")
// left out.
std::string SpecialsOnly(const Bytes& Output) {
  std::string Text = SheetSpecials(Output);
  for (std::size_t At; (At = Text.find("[ ")) != std::string::npos;)
    Text.erase(At, 2);
  for (std::size_t At; (At = Text.find(" [")) != std::string::npos;)
    Text.erase(At, 2);
  return WithoutPlaces(Text);
}

// Page bodies with Special after Before commands that move and draw nothing,
// inside a push where Pushed.
Bytes PageWith(const Bytes& Special, int Before, bool Pushed) {
  Bytes Body;
  for (int k = 0; k < Before; ++k)
    Body = Body + (k % 2 == 0 ? Op1(Dvi::right1, 3) : Op1(Dvi::down1, 2));
  Body = Body + (Pushed ? Op(Dvi::push) + Special + Op(Dvi::pop) : Special);
  return Body + Op(Dvi::fnt_num_0) + Op('A');
}
} // namespace

// Where a special stands on its page changes nothing of how it is carried:
// every kind of special the drivers carry, on page 1 or on page 2, after 5 or
// 20 other commands or inside a push writes the same specials on every sheet
// as when it is the page's first command, which every reading of pages
// classes, under every plan: file order, with pages before the first placed
// one and with gaps, out of file order, page 1 not on the first sheet, pages
// placed again, two pages to a sheet.
TEST(WriteSheets, EveryKindIsCarriedWhereverItStandsOnItsPage) {
  const std::string_view Layouts[] = {"",         "[2..4]",  "2:0",       "[3,1,2,4]",
                                      "[*,1..4]", "[1,1,2]", "[2,2,3,1]", "2:0,1(5in,0in)"};
  const struct {
    int Before;
    bool Pushed;
  } Places[] = {{5, false}, {20, false}, {0, true}};
  for (const SpecialKindRow& Row : SpecialKindTable)
    for (const int Page : {1, 2}) {
      const auto Input = [&](int Before, bool Pushed) {
        const Bytes Special = Xxx(Row.Prefix);
        const Bytes Plain = Op(Dvi::fnt_num_0) + Op('B');
        return DviBuilder()
            .Font(0, "cmr10")
            .Page(1, Page == 1 ? PageWith(Special, Before, Pushed) : Plain)
            .Page(2, Page == 2 ? PageWith(Special, Before, Pushed) : Plain)
            .Page(3, Plain)
            .Page(4, Plain)
            .Build();
      };
      const Bytes First = Input(0, false);
      for (const std::string_view Layout : Layouts) {
        const std::string Expected = SpecialsOnly(WellFormedOutput(First, Layout));
        for (const auto& Place : Places) {
          SCOPED_TRACE(testing::Message()
                       << "'" << Row.Prefix << "' on page " << Page << " after " << Place.Before
                       << (Place.Pushed ? ", pushed" : "") << ", layout '" << Layout << "'");
          EXPECT_EQ(Expected,
                    SpecialsOnly(WellFormedOutput(Input(Place.Before, Place.Pushed), Layout)));
        }
      }
    }
}
