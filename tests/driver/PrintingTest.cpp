// The outputs of real LaTeX documents printed as TeX users print them: through
// dvips and Ghostscript, dvipdfmx and dvisvgm, with no error that the input does
// not give too, and drawn by dvipng with every placed page's pixels, colours
// included, where the input page has them. Each test skips itself when its
// driver is not installed.
#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if QUIRLEX_HAVE_PNG
#include <png.h>
#endif

#include "support/DviCheck.hpp"
#include "support/Process.hpp"

namespace {

// hyperref (page 1 holds its PostScript definitions and a papersize special),
// xcolor across page breaks, and geometry with hyperref for dvipdfmx.
struct Document {
  std::string Name;
  std::string Width, Height; // the paper, as geometry sets it
};
const std::vector<Document> Documents = {
    {"links", "5.5in", "8.5in"}, {"colours", "4in", "3in"}, {"sizes", "5.5in", "8.5in"}};

// The layouts of the usage text, with the page's own width where a layout has
// an offset to the right.
std::vector<std::string> UsageLayouts(const Document& D) {
  return {"",
          "2:1",
          "2:0",
          "2:-0",
          "2:0,1(" + D.Width + ",0in)",
          "(1/2)2:-1,0(-.6cm,-1.5cm)",
          "(1/2)2:1,-0(13.5cm,-1.5cm)",
          "(1/2)2:-1,0(" + D.Width + ",0in)",
          "(1/2)2:1,-0(" + D.Width + ",0in)"};
}

std::string DocumentPath(const std::string& Name) { return FixturePath(Name + ".dvi"); }

// Runs quirlex on the fixture into Dir/out.dvi.
void MakeOutput(const Document& D, const std::string& Layout, const ScopedTempDir& Dir) {
  const RunResult R = RunProgram({Layout, DocumentPath(D.Name), "out.dvi"}, Dir.Path());
  ASSERT_EQ(0, R.ExitCode) << R.Console;
  ExpectWellFormedDvi(ReadFileBytes(Dir.File("out.dvi")));
}

// The lines of a driver's messages that report an error.
std::set<std::string> ErrorLines(const RunResult& R) {
  std::set<std::string> Lines;
  std::istringstream Text(R.Console + "\n" + R.Errors);
  for (std::string Line; std::getline(Text, Line);) {
    std::string Lower = Line;
    std::transform(Lower.begin(), Lower.end(), Lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (Lower.find("error") != std::string::npos)
      Lines.insert(Line);
  }
  return Lines;
}

// Runs a driver on the input and on every layout's output, and checks that
// the output gives exit status 0 and no error line the input does not give.
template <typename RunDriver> void PrintEveryLayout(RunDriver Run) {
  for (const Document& D : Documents) {
    ScopedTempDir InputDir;
    WriteFileBytes(InputDir.File("in.dvi"), ReadFileBytes(DocumentPath(D.Name)));
    const RunResult Input = Run(InputDir, "in.dvi");
    ASSERT_EQ(0, Input.ExitCode) << D.Name << "\n" << Input.Console << Input.Errors;
    const std::set<std::string> InputErrors = ErrorLines(Input);
    for (const std::string& Layout : UsageLayouts(D)) {
      SCOPED_TRACE(D.Name + " '" + Layout + "'");
      ScopedTempDir Dir;
      MakeOutput(D, Layout, Dir);
      const RunResult Output = Run(Dir, "out.dvi");
      EXPECT_EQ(0, Output.ExitCode) << Output.Console << Output.Errors;
      for (const std::string& Line : ErrorLines(Output))
        EXPECT_TRUE(InputErrors.contains(Line)) << Line;
    }
  }
}

} // namespace

TEST(Printing, DvipsAndGhostscriptPrintEveryLayout) {
#if defined(QUIRLEX_DVIPS) && defined(QUIRLEX_GS)
  PrintEveryLayout([](const ScopedTempDir& Dir, const std::string& File) {
    const RunResult Dvips =
        RunExecutable(QUIRLEX_DVIPS, "dvips", {"-q", File, "-o", "out.ps"}, Dir.Path());
    if (Dvips.ExitCode != 0)
      return Dvips;
    return RunExecutable(QUIRLEX_GS, "gs",
                         {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=nullpage", "out.ps"},
                         Dir.Path());
  });
#else
  GTEST_SKIP() << "dvips or gs is not installed";
#endif
}

TEST(Printing, DvipdfmxPrintsEveryLayout) {
#if defined(QUIRLEX_DVIPDFMX)
  PrintEveryLayout([](const ScopedTempDir& Dir, const std::string& File) {
    return RunExecutable(QUIRLEX_DVIPDFMX, "dvipdfmx", {"-q", "-o", "out.pdf", File}, Dir.Path());
  });
#else
  GTEST_SKIP() << "dvipdfmx is not installed";
#endif
}

TEST(Printing, DvisvgmDrawsEveryLayout) {
#if defined(QUIRLEX_DVISVGM)
  PrintEveryLayout([](const ScopedTempDir& Dir, const std::string& File) {
    return RunExecutable(QUIRLEX_DVISVGM, "dvisvgm",
                         {"--no-fonts", "--page=1-", "--output=page-%p.svg", File}, Dir.Path());
  });
#else
  GTEST_SKIP() << "dvisvgm is not installed";
#endif
}

#if QUIRLEX_HAVE_PNG
namespace {
struct Picture {
  int Width = 0, Height = 0;
  std::vector<std::uint8_t> Rgb; // 3 bytes a pixel, rows top down

  [[nodiscard]] bool Inside(int x, int y) const {
    return x >= 0 && y >= 0 && x < Width && y < Height;
  }
  [[nodiscard]] const std::uint8_t* At(int x, int y) const {
    return &Rgb[3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                     static_cast<std::size_t>(x))];
  }
};

Picture ReadPng(const std::string& Path) {
  Picture P;
  png_image Image{};
  Image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&Image, Path.c_str())) {
    ADD_FAILURE() << "can't read " << Path;
    return P;
  }
  Image.format = PNG_FORMAT_RGB;
  P.Rgb.resize(PNG_IMAGE_SIZE(Image));
  const png_color White{255, 255, 255}; // where a picture is transparent
  if (!png_image_finish_read(&Image, &White, P.Rgb.data(), 0, nullptr)) {
    ADD_FAILURE() << "can't decode " << Path;
    return P;
  }
  P.Width = static_cast<int>(Image.width);
  P.Height = static_cast<int>(Image.height);
  return P;
}

// Every pixel of A has a pixel of the same colour in B, at most one pixel away,
// A lying at (x0, y0) in B. Returns the number of pixels that have none.
int UnmatchedPixels(const Picture& A, const Picture& B, int x0, int y0) {
  int Unmatched = 0;
  for (int y = 0; y < A.Height; ++y)
    for (int x = 0; x < A.Width; ++x) {
      bool Found = false;
      for (int dy = -1; dy <= 1 && !Found; ++dy)
        for (int dx = -1; dx <= 1 && !Found; ++dx)
          Found = B.Inside(x0 + x + dx, y0 + y + dy) &&
                  std::equal(A.At(x, y), A.At(x, y) + 3, B.At(x0 + x + dx, y0 + y + dy));
      Unmatched += !Found;
    }
  return Unmatched;
}

// The part of B at (x0, y0) of A's size.
Picture Cut(const Picture& B, int x0, int y0, int Width, int Height) {
  Picture P;
  P.Width = Width;
  P.Height = Height;
  P.Rgb.assign(3 * static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height), 255);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x)
      if (B.Inside(x0 + x, y0 + y))
        std::copy(B.At(x0 + x, y0 + y), B.At(x0 + x, y0 + y) + 3,
                  &P.Rgb[3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                              static_cast<std::size_t>(x))]);
  return P;
}

#if defined(QUIRLEX_DVIPNG)
// dvipng's pictures of the pages of File, at 20 dots per inch, with TeX's
// origin one inch in from the top left corner.
std::vector<Picture> DrawPages(const ScopedTempDir& Dir, const std::string& File,
                               const std::string& Size, const std::string& Prefix,
                               std::size_t Count) {
  const RunResult R = RunExecutable(
      QUIRLEX_DVIPNG, "dvipng",
      {"-q", "-D", "20", "-O", "1in,1in", "-T", Size, "-o", Prefix + "%d.png", File}, Dir.Path());
  EXPECT_EQ(0, R.ExitCode) << R.Console << R.Errors;
  std::vector<Picture> Pictures;
  for (std::size_t k = 1; k <= Count; ++k)
    Pictures.push_back(ReadPng(Dir.File(Prefix + std::to_string(k) + ".png")));
  return Pictures;
}
#endif
} // namespace

#if defined(QUIRLEX_DVIPNG)

// Each placed page, drawn on its sheet, has the input page's pixels in their
// colours, within one pixel: colour carried between pages included.
TEST(Printing, DvipngDrawsEveryPlacedPageAsTheInputPage) {
  for (const Document& D : {Documents[0], Documents[1]}) {
    const int PageWidth = D.Width == "4in" ? 80 : 110; // pixels at 20 per inch
    const std::string TwoUp = (D.Width == "4in" ? "8in," : "11in,") + D.Height;
    ScopedTempDir InputDir;
    WriteFileBytes(InputDir.File("in.dvi"), ReadFileBytes(DocumentPath(D.Name)));
    const std::vector<DviPage> InputPages = DviPages(ReadFileBytes(DocumentPath(D.Name)));
    const std::vector<Picture> Pages =
        DrawPages(InputDir, "in.dvi", D.Width + "," + D.Height, "in", InputPages.size());
    struct Layout {
      std::string Argument;
      bool TwoSlots;
    };
    const std::vector<Layout> Layouts = {{"2:1", false},
                                         {"2:0", false},
                                         {"2:-0", false},
                                         {"[3,1,2]", false},
                                         {"2:0,1(" + D.Width + ",0in)", true},
                                         {"(1/2)2:-1,0(" + D.Width + ",0in)", true},
                                         {"(1/2)2:1,-0(" + D.Width + ",0in)", true}};
    for (const Layout& L : Layouts) {
      SCOPED_TRACE(D.Name + " '" + L.Argument + "'");
      ScopedTempDir Dir;
      MakeOutput(D, L.Argument, Dir);
      const std::vector<DviPage> Sheets = DviPages(ReadFileBytes(Dir.File("out.dvi")));
      const std::vector<Picture> Drawn = DrawPages(
          Dir, "out.dvi", L.TwoSlots ? TwoUp : D.Width + "," + D.Height, "sheet", Sheets.size());
      for (std::size_t s = 0; s < Sheets.size() && s < Drawn.size(); ++s)
        for (int j = 0; j < (L.TwoSlots ? 2 : 1); ++j) {
          const std::int32_t Count0 = Sheets[s].Counts[static_cast<std::size_t>(j)];
          if (Count0 == 0)
            continue; // an empty slot: the fixtures number their pages from 1
          const Picture& Page = Pages[static_cast<std::size_t>(Count0 - 1)];
          const int x0 = j * PageWidth;
          EXPECT_EQ(0, UnmatchedPixels(Page, Drawn[s], x0, 0))
              << "page " << Count0 << " on sheet " << s + 1;
          EXPECT_EQ(0, UnmatchedPixels(Cut(Drawn[s], x0, 0, Page.Width, Page.Height), Page, 0, 0))
              << "page " << Count0 << " on sheet " << s + 1;
        }
    }
  }
}
#else
TEST(Printing, DvipngDrawsEveryPlacedPageAsTheInputPage) {
  GTEST_SKIP() << "dvipng is not installed";
}
#endif
#else
TEST(Printing, DvipngDrawsEveryPlacedPageAsTheInputPage) {
  GTEST_SKIP() << "libpng is not installed";
}
#endif

// Documents whose drivers carry state from page to page: each placed page,
// printed on its sheet, is that page as the driver prints the whole input.
#if QUIRLEX_HAVE_PNG
namespace {
struct StateDocument {
  std::string Name;
  double WidthMm, HeightMm; // the paper
  double Dpi;               // the resolution: the paper's width is a whole number of dots
  std::vector<std::string> Drivers;
  bool SheetBackground; // one background covers a sheet: only its first page is compared
};
const std::vector<StateDocument> StateDocuments = {
    {"pagecolours", 76.2, 50.8, 20, {"dvips", "dvipdfmx", "dvisvgm", "dvipng"}, true},
    {"shadings", 76.2, 50.8, 20, {"dvipdfmx"}, false},
    {"slides", 128, 96, 25.4, {"dvipdfmx"}, false},
    {"outlines", 76.2, 63.5, 20, {"dvipdfmx"}, false},
    {"pdfmarks", 76.2, 63.5, 20, {"dvips"}, false},
    {"patterns", 76.2, 50.8, 20, {"dvisvgm"}, false},
};

std::string Mm(double Value) {
  std::ostringstream s;
  s.precision(10);
  s << Value << "mm";
  return s.str();
}

// Every usage layout, a range that starts after the first page's
// definitions, a selection by page number, and every page moved right by
// 5 in (127 mm, a whole number of dots at both resolutions); the sheet's
// width and where each slot's page lies on it.
struct StateLayout {
  std::string Argument;
  double SheetWidthMm;
  std::vector<double> SlotXMm;
};
std::vector<StateLayout> StateLayouts(const StateDocument& D) {
  const double W = D.WidthMm;
  const std::string Right = "(" + Mm(W) + ",0in)";
  const std::vector<double> One = {0}, Two = {0, W};
  return {{"", W, One},
          {"2:0", W, One},
          {"2:1", W, One},
          {"1:-0", W, One},
          {"2:-0", W, One},
          {"[3..4]", W, One},
          {"[#4,#2]", W, One},
          {"1:0(127mm,0in)", W + 127, {127}},
          {"2:0,1" + Right, 2 * W, Two},
          {"(1/2)2:-1,0" + Right, 2 * W, Two},
          {"(1/2)2:1,-0" + Right, 2 * W, Two}};
}

struct Printed {
  std::vector<RunResult> Runs; // the drivers' and converters' runs, for their messages
  std::vector<Picture> Pages;
  std::string Pdf; // the PDF made, if any
};

RunResult RunTool([[maybe_unused]] const std::string& Tool,
                  [[maybe_unused]] const std::vector<std::string>& Arguments,
                  [[maybe_unused]] const ScopedTempDir& Dir) {
#define QUIRLEX_TOOL(Name, Macro)                                                                  \
  if (Tool == Name)                                                                                \
    return RunExecutable(Macro, Name, Arguments, Dir.Path());
#ifdef QUIRLEX_DVIPS
  QUIRLEX_TOOL("dvips", QUIRLEX_DVIPS)
#endif
#ifdef QUIRLEX_GS
  QUIRLEX_TOOL("gs", QUIRLEX_GS)
#endif
#ifdef QUIRLEX_DVIPDFMX
  QUIRLEX_TOOL("dvipdfmx", QUIRLEX_DVIPDFMX)
#endif
#ifdef QUIRLEX_DVISVGM
  QUIRLEX_TOOL("dvisvgm", QUIRLEX_DVISVGM)
#endif
#ifdef QUIRLEX_DVIPNG
  QUIRLEX_TOOL("dvipng", QUIRLEX_DVIPNG)
#endif
#ifdef QUIRLEX_PDFTOPPM
  QUIRLEX_TOOL("pdftoppm", QUIRLEX_PDFTOPPM)
#endif
#ifdef QUIRLEX_PDFINFO
  QUIRLEX_TOOL("pdfinfo", QUIRLEX_PDFINFO)
#endif
#ifdef QUIRLEX_PDFTOHTML
  QUIRLEX_TOOL("pdftohtml", QUIRLEX_PDFTOHTML)
#endif
#ifdef QUIRLEX_RSVG_CONVERT
  QUIRLEX_TOOL("rsvg-convert", QUIRLEX_RSVG_CONVERT)
#endif
#undef QUIRLEX_TOOL
  ADD_FAILURE() << Tool << " is not installed";
  return RunResult{};
}

// The tools each driver's test needs.
std::vector<std::string> ToolsOf(const std::string& Driver) {
  if (Driver == "dvips")
    return {"dvips", "gs", "pdfinfo", "pdftohtml"};
  if (Driver == "dvipdfmx")
    return {"dvipdfmx", "pdftoppm", "pdfinfo", "pdftohtml"};
  if (Driver == "dvisvgm")
    return {"dvisvgm", "rsvg-convert"};
  return {"dvipng"};
}

bool Installed(const std::string& Tool) {
  const std::vector<std::string> Known = {
#ifdef QUIRLEX_DVIPS
      "dvips",
#endif
#ifdef QUIRLEX_GS
      "gs",
#endif
#ifdef QUIRLEX_DVIPDFMX
      "dvipdfmx",
#endif
#ifdef QUIRLEX_DVISVGM
      "dvisvgm",
#endif
#ifdef QUIRLEX_DVIPNG
      "dvipng",
#endif
#ifdef QUIRLEX_PDFTOPPM
      "pdftoppm",
#endif
#ifdef QUIRLEX_PDFINFO
      "pdfinfo",
#endif
#ifdef QUIRLEX_PDFTOHTML
      "pdftohtml",
#endif
#ifdef QUIRLEX_RSVG_CONVERT
      "rsvg-convert",
#endif
  };
  return std::find(Known.begin(), Known.end(), Tool) != Known.end();
}

// The pictures Prefix-1.png ... Prefix-Count.png, or with the page number
// written in two digits.
std::vector<Picture> ReadPictures(const ScopedTempDir& Dir, const std::string& Prefix,
                                  std::size_t Count) {
  std::vector<Picture> Pictures;
  for (std::size_t k = 1; k <= Count; ++k) {
    std::string Name = Dir.File(Prefix + "-" + std::to_string(k) + ".png");
    if (!FileExists(Name))
      Name = Dir.File(Prefix + "-" + (k < 10 ? "0" : "") + std::to_string(k) + ".png");
    Pictures.push_back(ReadPng(Name));
  }
  return Pictures;
}

// Prints File through Driver at the document's resolution, each sheet a
// picture WidthMm wide, given on the driver's command line (it wins over the
// document's own paper size).
Printed Print(const std::string& Driver, const StateDocument& D, const ScopedTempDir& Dir,
              const std::string& File, std::size_t Sheets, double WidthMm) {
  Printed P;
  const std::string Prefix = "pic";
  const std::string Paper = Mm(WidthMm) + "," + Mm(D.HeightMm);
  std::ostringstream Dpi;
  Dpi << D.Dpi;
  if (Driver == "dvips") {
    P.Runs.push_back(RunTool("dvips", {"-q", "-T", Paper, File, "-o", "out.ps"}, Dir));
    P.Runs.push_back(RunTool("gs",
                             {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m",
                              "-r" + Dpi.str(), "-sOutputFile=" + Prefix + "-%d.png", "out.ps"},
                             Dir));
    P.Runs.push_back(RunTool("gs",
                             {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                              "-sOutputFile=out.pdf", "out.ps"},
                             Dir));
    P.Pdf = "out.pdf";
  } else if (Driver == "dvipdfmx") {
    P.Runs.push_back(RunTool("dvipdfmx", {"-p", Paper, "-o", "out.pdf", File}, Dir));
    P.Runs.push_back(RunTool("pdftoppm", {"-r", Dpi.str(), "-png", "out.pdf", Prefix}, Dir));
    P.Pdf = "out.pdf";
  } else if (Driver == "dvisvgm") {
    const double Pt = 72.27 / 25.4; // TeX points per millimetre, from TeX's origin
    std::ostringstream Box;
    Box.precision(10);
    Box << -25.4 * Pt << "," << -25.4 * Pt << "," << (WidthMm - 25.4) * Pt << ","
        << (D.HeightMm - 25.4) * Pt;
    P.Runs.push_back(RunTool(
        "dvisvgm",
        {"--no-fonts", "--page=1-", "--bbox=" + Box.str(), "--output=" + Prefix + "-%p.svg", File},
        Dir));
    for (std::size_t k = 1; k <= Sheets; ++k)
      P.Runs.push_back(RunTool("rsvg-convert",
                               {"-d", Dpi.str(), "-p", Dpi.str(), "-o",
                                Prefix + "-" + std::to_string(k) + ".png",
                                Prefix + "-" + std::to_string(k) + ".svg"},
                               Dir));
  } else {
    P.Runs.push_back(RunTool(
        "dvipng",
        {"-q", "-D", Dpi.str(), "-O", "1in,1in", "-T", Paper, "-o", Prefix + "-%d.png", File},
        Dir));
  }
  P.Pages = ReadPictures(Dir, Prefix, Sheets);
  return P;
}

// The lines of the runs' messages that report an error or a warning.
std::set<std::string> MessageLines(const std::vector<RunResult>& Runs) {
  std::set<std::string> Lines;
  for (const RunResult& R : Runs) {
    EXPECT_EQ(0, R.ExitCode) << R.Console << R.Errors;
    std::istringstream Text(R.Console + "\n" + R.Errors);
    for (std::string Line; std::getline(Text, Line);) {
      std::string Lower = Line;
      std::transform(Lower.begin(), Lower.end(), Lower.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (Lower.find("error") != std::string::npos || Lower.find("warning") != std::string::npos)
        Lines.insert(Line);
    }
  }
  return Lines;
}

// What a PDF says about the whole document: its title, its bookmarks and the
// names of its destinations.
struct PdfFacts {
  std::string Title;
  std::vector<std::string> Bookmarks;
  std::set<std::string> Destinations;
};

PdfFacts ReadPdfFacts(const ScopedTempDir& Dir, const std::string& Pdf) {
  PdfFacts F;
  const RunResult Info = RunTool("pdfinfo", {Pdf}, Dir);
  std::istringstream InfoText(Info.Console);
  for (std::string Line; std::getline(InfoText, Line);)
    if (Line.starts_with("Title:"))
      F.Title = Line.substr(Line.find_first_not_of(' ', 6));
  const RunResult Outline = RunTool("pdftohtml", {"-xml", "-stdout", "-i", "-q", Pdf}, Dir);
  std::istringstream OutlineText(Outline.Console);
  for (std::string Line; std::getline(OutlineText, Line);)
    if (Line.find("<item") != std::string::npos)
      F.Bookmarks.push_back(Line.substr(Line.find('>') + 1));
  const RunResult Dests = RunTool("pdfinfo", {"-dests", Pdf}, Dir);
  std::istringstream DestText(Dests.Console);
  for (std::string Line; std::getline(DestText, Line);)
    if (const std::size_t q = Line.find('"'); q != std::string::npos)
      F.Destinations.insert(Line.substr(q));
  return F;
}

// For each document made for Driver and each layout: the drivers give no
// message the input does not give; every placed page, printed on its sheet, has
// the pixels of that page printed from the whole input (within one pixel);
// a PDF keeps the input's title and bookmarks and names its destinations as
// the input does.
void PrintPagesAsTheWholeInput(const std::string& Driver) {
  for (const std::string& Tool : ToolsOf(Driver))
    if (!Installed(Tool))
      GTEST_SKIP() << Tool << " is not installed";
  for (const StateDocument& D : StateDocuments) {
    if (std::find(D.Drivers.begin(), D.Drivers.end(), Driver) == D.Drivers.end())
      continue;
    ScopedTempDir InputDir;
    // The input and the output under one name: dvips takes the title from it.
    WriteFileBytes(InputDir.File("doc.dvi"), ReadFileBytes(DocumentPath(D.Name)));
    const std::vector<DviPage> InputPages = DviPages(ReadFileBytes(DocumentPath(D.Name)));
    const Printed Input = Print(Driver, D, InputDir, "doc.dvi", InputPages.size(), D.WidthMm);
    const std::set<std::string> InputMessages = MessageLines(Input.Runs);
    PdfFacts InputFacts;
    if (!Input.Pdf.empty())
      InputFacts = ReadPdfFacts(InputDir, Input.Pdf);
    for (const StateLayout& L : StateLayouts(D)) {
      SCOPED_TRACE(D.Name + " '" + L.Argument + "'");
      ScopedTempDir Dir;
      const RunResult R = RunProgram({L.Argument, DocumentPath(D.Name), "doc.dvi"}, Dir.Path());
      ASSERT_EQ(0, R.ExitCode) << R.Console;
      const Bytes Output = ReadFileBytes(Dir.File("doc.dvi"));
      ExpectWellFormedDvi(Output);
      const std::vector<DviPage> Sheets = DviPages(Output);
      const bool TwoSlots = L.SlotXMm.size() > 1;
      const Printed Sheet = Print(Driver, D, Dir, "doc.dvi", Sheets.size(), L.SheetWidthMm);
      for (const std::string& Line : MessageLines(Sheet.Runs))
        EXPECT_TRUE(InputMessages.contains(Line)) << Line;
      for (std::size_t s = 0; s < Sheets.size(); ++s)
        for (std::size_t j = 0; j < L.SlotXMm.size(); ++j) {
          const std::int32_t Count0 = Sheets[s].Counts[j];
          if (Count0 == 0 || (j > 0 && D.SheetBackground))
            continue; // an empty slot: the fixtures number their pages from 1
          // dvisvgm fills the background over the bounds of all that a sheet
          // draws, which takes in the pages beside this one.
          if (TwoSlots && D.SheetBackground && Driver == "dvisvgm")
            continue;
          // Beside another page, the column at the border between them is
          // left out: what a page draws past its paper's edge shows there.
          const Picture& Whole = Input.Pages[static_cast<std::size_t>(Count0 - 1)];
          const int Inset = TwoSlots ? 1 : 0;
          const Picture Page = Cut(Whole, Inset, 0, Whole.Width - 2 * Inset, Whole.Height);
          const Picture& Drawn = Sheet.Pages[s];
          const int x0 = static_cast<int>(std::lround(L.SlotXMm[j] / 25.4 * D.Dpi)) + Inset;
          EXPECT_EQ(0, UnmatchedPixels(Page, Drawn, x0, 0))
              << "page " << Count0 << ", sheet " << s + 1;
          EXPECT_EQ(0, UnmatchedPixels(Cut(Drawn, x0, 0, Page.Width, Page.Height), Page, 0, 0))
              << "page " << Count0 << ", sheet " << s + 1;
        }
      if (!Input.Pdf.empty()) {
        const PdfFacts Facts = ReadPdfFacts(Dir, Sheet.Pdf);
        EXPECT_EQ(InputFacts.Title, Facts.Title);
        EXPECT_EQ(InputFacts.Bookmarks, Facts.Bookmarks);
        for (const std::string& Name : Facts.Destinations)
          EXPECT_TRUE(InputFacts.Destinations.contains(Name)) << Name;
      }
    }
  }
}
} // namespace

TEST(Printing, DvipsPrintsEveryPlacedPageAsTheWholeInput) { PrintPagesAsTheWholeInput("dvips"); }
TEST(Printing, DvipdfmxPrintsEveryPlacedPageAsTheWholeInput) {
  PrintPagesAsTheWholeInput("dvipdfmx");
}
TEST(Printing, DvisvgmDrawsEveryPlacedPageAsTheWholeInput) { PrintPagesAsTheWholeInput("dvisvgm"); }
TEST(Printing, DvipngDrawsEveryPlacedPageAsTheWholeInput) { PrintPagesAsTheWholeInput("dvipng"); }
#endif
