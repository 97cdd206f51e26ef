// The kinds of special by their text.
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "driverstate/SpecialKinds.hpp"

// Checks the two functions that work on a special's text alone, with no DVI input behind them.
// ClassifySpecial gets only the head and the tail of a text, cut here to the lengths it expects,
// and must name the kind from those. PageDeviceFor turns a papersize text into the PostScript
// special that sets the same paper, or into an empty string when it finds no paper size in it.
// Both tests are tables, so a new form of special needs only a new row.
TEST(ClassifySpecial, KnowsTheSpecialsThatCarryStateByTheirText) {
  struct Case {
    std::string_view Text;
    SpecialKind Kind;
  };
  // Many rows come in pairs that differ by little, to show that a word counts only when it is
  // whole: "background" sets a background but "backgrounds" does not, and "@catalog" belongs to
  // the document while "@catalogue" is an ordinary object name. A change that matches by prefix
  // alone would pass the first of each pair and fail the second.
  const Case Cases[] = {
      {"color push gray 0", SpecialKind::Colour},
      {"background cmyk 0 0 1 0", SpecialKind::Background},
      {"backgrounds", SpecialKind::Other},
      // dvipdfmx's own background, under each of its names, sets the same
      // colour as "background".
      {"pdf:bgcolor 1 0 0", SpecialKind::Background},
      {"pdf: bgc [0.5]", SpecialKind::Background},
      {"pdf:bbc 0 0 1", SpecialKind::Background},
      {"pdf:bbg 0.5", SpecialKind::Background},
      {"pdf:bgcolour 1 0 0", SpecialKind::Other},
      {"pdf:bann<</Type/Annot>>", SpecialKind::LinkBegin},
      {"pdf: bannot <<>>", SpecialKind::LinkBegin},
      {"pdf:eann", SpecialKind::LinkEnd},
      {"pdf:endann", SpecialKind::LinkEnd},
      {"pdf:obj @pgfextgs <<>>", SpecialKind::Definition},
      {"pdf:put @pgfextgs << /a 1 >>", SpecialKind::Definition},
      {"pdf:stream @s (x)", SpecialKind::Definition},
      {"pdf:fstream @s (file)", SpecialKind::Definition},
      {"pdf:image @img (pic.png)", SpecialKind::Image},
      {"pdf:put @resources << /ExtGState @pgfextgs >>", SpecialKind::Other},
      // A page's own rotation is its paper's; other entries make it no
      // longer so.
      {"pdf:put @thispage <</Rotate 90>>", SpecialKind::PdfPageSize},
      {"pdf:put @thispage << /Rotate -270 >> ", SpecialKind::PdfPageSize},
      {"pdf:put @thispage <</Rotate 90 /Group @g>>", SpecialKind::Other},
      {"pdf:put @thispage <</Rotate>>", SpecialKind::Other},
      {"pdf:put @thispage <</Group @g>>", SpecialKind::Other},
      {"pdf:put @page12 <<>>", SpecialKind::Other},
      {"pdf:put @pages <<>>", SpecialKind::Definition}, // not a page number
      {"pdf:put @xpos 1", SpecialKind::Other},
      {"pdf:image (pic.png)", SpecialKind::Other}, // placed, not named
      {"pdf:bxobj @pgfshade1 width 1pt height 1pt", SpecialKind::FormBegin},
      {"pdf:exobj <</Group <<>> >>", SpecialKind::FormEnd},
      {"pdf:uxobj @pgfshade1", SpecialKind::Other},
      {"pdf:bop pdf:code 1 0 0 rg", SpecialKind::PageCode},
      {"pdf:tounicode 90ms-RKSJ-UCS2", SpecialKind::FirstPageDefinition},
      {"pdf:mapline rml H !ipaexm.ttf", SpecialKind::Definition},
      {"pdf:mapfile ptex-ipaex.map", SpecialKind::Definition},
      {"pdf:outline 1<</Title(One)>>", SpecialKind::Document},
      {"pdf:out -1 <</Title(One)>>", SpecialKind::Document},
      {"pdf:docinfo<</Title(T)>>", SpecialKind::Document},
      {"pdf:docview<</PageMode/UseOutlines>>", SpecialKind::Document},
      {"pdf:put @catalog <</OCProperties @ocp>>", SpecialKind::Document},
      {"pdf:put @catalogue <<>>", SpecialKind::Definition},
      {"pdf:minorversion 5", SpecialKind::FirstPageDefinition},
      {"dvipdfmx:config C 0x0010", SpecialKind::FirstPageDefinition},
      {"pdf:dest (page.1) [@thispage /XYZ @xpos @ypos null]", SpecialKind::Name},
      {"pdf:ann @anim.1 <</Subtype/Widget>>", SpecialKind::Name},
      {"pdf:ann <</Subtype/Text>>", SpecialKind::Other},
      {"pdf:bann @l <</Subtype/Link>>", SpecialKind::LinkBegin},
      {"html:<a name=\"page.1\">", SpecialKind::Anchor},
      {"html:</a>", SpecialKind::AnchorEnd},
      {"html:<a href=\"#page.1\">", SpecialKind::Other},
      {"! /H.S {} def", SpecialKind::Definition},
      {"header=l3backend-dvips.pro", SpecialKind::Definition},
      {"papersize=5.5in,8.5in", SpecialKind::PaperSize},
      {"pdf:pagesize width 3in height 2in", SpecialKind::PdfPageSize},
      {"ps::<< /PageSize [595 842] >> setpagedevice", SpecialKind::PageDevice},
      {"landscape", SpecialKind::FirstPageDefinition},
      {"ps:SDict begin [/Count -0/Dest (section.1) cvn/Title (One) /OUT pdfmark end",
       SpecialKind::Document},
      {"ps:SDict begin [/PageMode /UseOutlines/Page 1/View [/Fit] /DOCVIEW pdfmark end",
       SpecialKind::Document},
      {"ps:SDict begin [ {Catalog}<<>> /PUT pdfmark end", SpecialKind::Document},
      {"ps:SDict begin [ {ThisPage}<<>> /PUT pdfmark end", SpecialKind::Other},
      {"ps:SDict begin [/View [/XYZ H.V]/Dest (page.1) cvn /DEST pdfmark end", SpecialKind::Other},
      {"dvisvgm:rawset 3", SpecialKind::FragmentBegin},
      {"dvisvgm:endrawset", SpecialKind::FragmentEnd},
      {"dvisvgm:rawdef <pattern/>", SpecialKind::Other},
      {"", SpecialKind::Other},
  };
  for (const Case& C : Cases) {
    // The expectation below compares bare numbers, so the trace is what tells which row failed.
    SCOPED_TRACE(C.Text);
    // substr cuts at the end of the text by itself, so a text shorter than SpecialHeadLength is
    // its own head; the empty text gives an empty head.
    const std::string_view Head = C.Text.substr(0, SpecialHeadLength);
    // A short text needs its own branch here: the subtraction is unsigned and would wrap round to
    // a huge start, for which substr throws. Such a text is passed whole as its tail, so head and
    // tail may overlap or be equal.
    const std::string_view Tail = C.Text.size() > SpecialTailLength
                                      ? C.Text.substr(C.Text.size() - SpecialTailLength)
                                      : C.Text;
    EXPECT_EQ(static_cast<int>(C.Kind), static_cast<int>(ClassifySpecial(Head, Tail)));
  }
}

// The page device that returns Ghostscript to the document's paper, from the
// papersize special as geometry, typearea and hyperref write it.
TEST(PageDeviceFor, SetsThePaperOfAPapersizeSpecialInBigPoints) {
  // An inch is 72 big points and 72.27 TeX points, and the result is rounded to the nearest whole
  // number: 3in gives 216, 597.50787pt gives 597.50787 / 72.27 * 72 = 595.28, so 595, and
  // 845.04684pt gives 841.89, so 842. 210mm by 297mm comes to the same sheet through 25.4mm to the
  // inch. The rows with an empty result are a paper name instead of two lengths, an unknown unit
  // in the second length, and a special that is not papersize.
  const std::pair<std::string_view, std::string_view> Cases[] = {
      {"papersize=3in,2in", "ps::<< /PageSize [216 144] >> setpagedevice 0 0 bop"},
      {"papersize=597.50787pt,845.04684pt", "ps::<< /PageSize [595 842] >> setpagedevice 0 0 bop"},
      {"papersize=*210mm,297mm", "ps::<< /PageSize [595 842] >> setpagedevice 0 0 bop"},
      {"papersize=8.5truein,11truein", "ps::<< /PageSize [612 792] >> setpagedevice 0 0 bop"},
      {"papersize=a4", ""},
      {"papersize=3in,2furlongs", ""},
      {"landscape", ""},
  };
  for (const auto& [Text, Special] : Cases)
    EXPECT_EQ(Special, PageDeviceFor(Text)) << Text;
}
