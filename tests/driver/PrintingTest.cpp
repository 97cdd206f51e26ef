// The outputs of real LaTeX documents printed as TeX users print them: through
// dvips and Ghostscript, dvipdfmx and dvisvgm, with no error that the input does
// not give too, and drawn by dvipng with every placed page's pixels, colours
// included, where the input page has them. Each test skips itself when its
// driver is not installed.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#if QUIRLEX_HAVE_PNG
#include <png.h>
#endif

#include "support/DviCheck.hpp"
#include "support/Pictures.hpp"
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
} // namespace
#endif

#if QUIRLEX_HAVE_PNG && defined(QUIRLEX_DVIPNG)
namespace {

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
} // namespace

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
  GTEST_SKIP() << "dvipng or libpng is not installed";
}
#endif

// The recipes of README.md that shrink pages and lay out booklets, run as README.md gives them
// on the A4 fixture, whose pages carry a frame 10 mm inside their edges and a square that
// stands 30 mm lower on each page. Every drawn sheet must show each page's frame where its
// place and the driver's magnification put it, and the right page's square.
#if QUIRLEX_HAVE_PNG
namespace {
constexpr double Dpi = 40;
double Pixels(double Mm) { return Mm * Dpi / 25.4; }

// One place on a sheet: the top left corner of the page as drawn, in mm from the sheet's top
// left corner.
struct Corner {
  double X, Y;
};

[[maybe_unused]] bool Dark(const Picture& P, int x, int y) {
  const std::uint8_t* c = P.At(x, y);
  return c[0] + c[1] + c[2] < 384;
}

// Checks one drawn sheet of SheetWidth x SheetHeight mm: Pages[j] (0 for an empty place) at
// Corners[j], drawn at Scale.
[[maybe_unused]] void ExpectSheet(const Picture& P, double SheetWidth, double SheetHeight,
                                  double Scale, const std::vector<Corner>& Corners,
                                  const std::vector<int>& Pages) {
  EXPECT_NEAR(Pixels(SheetWidth), P.Width, 1.0);
  EXPECT_NEAR(Pixels(SheetHeight), P.Height, 1.0);
  for (std::size_t j = 0; j < Corners.size() && j < Pages.size(); ++j) {
    SCOPED_TRACE("place " + std::to_string(j) + ", page " + std::to_string(Pages[j]));
    const Corner At = Corners[j];
    const int x0 = std::max(0, static_cast<int>(Pixels(At.X)));
    const int y0 = std::max(0, static_cast<int>(Pixels(At.Y)));
    const int x1 = std::min(P.Width, static_cast<int>(Pixels(At.X + Scale * 210)) + 1);
    const int y1 = std::min(P.Height, static_cast<int>(Pixels(At.Y + Scale * 297)) + 1);
    int Left = P.Width, Top = P.Height, Right = -1, Bottom = -1;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (Dark(P, x, y)) {
          Left = std::min(Left, x);
          Top = std::min(Top, y);
          Right = std::max(Right, x);
          Bottom = std::max(Bottom, y);
        }
    if (Pages[j] == 0) {
      EXPECT_EQ(-1, Right) << "ink on an empty place";
      continue;
    }
    ASSERT_GE(Right, 0) << "nothing drawn";
    // The frame's outer edges, 10 mm inside the page's.
    EXPECT_NEAR(Pixels(At.X + Scale * 10), Left, 1.5);
    EXPECT_NEAR(Pixels(At.Y + Scale * 10), Top, 1.5);
    EXPECT_NEAR(Pixels(At.X + Scale * 200), Right + 1, 1.5);
    EXPECT_NEAR(Pixels(At.Y + Scale * 287), Bottom + 1, 1.5);
    // The square's top, on a column through its middle, tells the page.
    const int Column = static_cast<int>(Pixels(At.X + Scale * 157.5));
    int Found = 0;
    for (int y = static_cast<int>(Pixels(At.Y + Scale * 20));
         y < static_cast<int>(Pixels(At.Y + Scale * 280)) && y < P.Height; ++y)
      if (Dark(P, Column, y)) {
        const double Mm = (y / Pixels(1) - At.Y) / Scale;
        Found = static_cast<int>(std::lround((Mm - 25) / 30)) + 1;
        break;
      }
    EXPECT_EQ(Pages[j], Found);
  }
}

// Runs quirlex with Layout on Input in Dir, into out.dvi; returns its console text.
std::string MakeSheets(const std::string& Layout, const std::string& Input,
                       const ScopedTempDir& Dir) {
  const RunResult R = RunProgram({Layout, Input, "out.dvi"}, Dir.Path());
  EXPECT_EQ(0, R.ExitCode) << Layout << "\n" << R.Console;
  ExpectWellFormedDvi(ReadFileBytes(Dir.File("out.dvi")));
  return R.Console;
}

// The sheets of Dir/out.dvi as Driver draws them with Options, at 40 dots per inch: dvipng
// itself, dvips and dvipdfmx through Ghostscript. None when the driver is not installed.
[[maybe_unused]] std::vector<Picture> Draw(const std::string& Driver,
                                           [[maybe_unused]] const std::vector<std::string>& Options,
                                           const ScopedTempDir& Dir, std::size_t Count) {
  std::vector<std::string> Args = {"-q"};
  std::string Program;
  std::string Printed;
  if (Driver == "dvipng") {
#ifdef QUIRLEX_DVIPNG
    Program = QUIRLEX_DVIPNG;
    Args.insert(Args.end(), {"-D", "40"});
    Args.insert(Args.end(), Options.begin(), Options.end());
    Args.insert(Args.end(), {"-o", "sheet-%d.png", "out.dvi"});
#endif
  } else {
#ifdef QUIRLEX_GS
    Printed = Driver == "dvips" ? "out.ps" : "out.pdf";
#ifdef QUIRLEX_DVIPS
    if (Driver == "dvips")
      Program = QUIRLEX_DVIPS;
#endif
#ifdef QUIRLEX_DVIPDFMX
    if (Driver == "dvipdfmx")
      Program = QUIRLEX_DVIPDFMX;
#endif
    Args.insert(Args.end(), Options.begin(), Options.end());
    Args.insert(Args.end(), {"-o", Printed, "out.dvi"});
#endif
  }
  if (Program.empty())
    return {};
  const RunResult R = RunExecutable(Program, Driver, Args, Dir.Path());
  EXPECT_EQ(0, R.ExitCode) << Driver << "\n" << R.Console << R.Errors;
#ifdef QUIRLEX_GS
  if (!Printed.empty()) {
    const RunResult Gs = RunExecutable(QUIRLEX_GS, "gs",
                                       {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m",
                                        "-r40", "-sOutputFile=sheet-%d.png", Printed},
                                       Dir.Path());
    EXPECT_EQ(0, Gs.ExitCode) << Gs.Console << Gs.Errors;
  }
#endif
  std::vector<Picture> Pictures;
  for (std::size_t k = 1; k <= Count; ++k)
    Pictures.push_back(ReadPng(Dir.File("sheet-" + std::to_string(k) + ".png")));
  return Pictures;
}

// Two A4 pages at 70.7 % side by side on landscape A4, as README.md prints them.
const std::map<std::string, std::vector<std::string>> TwoUpOptions = {
    {"dvips", {"-x", "707", "-O", "-0.293in,-0.293in", "-T", "297mm,210mm"}},
    {"dvipdfmx", {"-m", "0.707", "-x", "0.707in", "-y", "0.707in", "-p", "297mm,210mm"}},
    {"dvipng", {"-x", "707", "-O", "0.707in,0.707in", "-T", "297mm,210mm"}}};
const std::vector<Corner> TwoUpCorners = {{0, 0}, {0.707 * 210, 0}};
} // namespace

TEST(Printing, ShrinkingRecipesPutEveryPageInItsPlaceAtItsSize) {
  // Four A4 pages at 50 % on portrait A4.
  const std::map<std::string, std::vector<std::string>> FourUpOptions = {
      {"dvips", {"-x", "500", "-O", "-0.5in,-0.5in", "-T", "210mm,297mm"}},
      {"dvipdfmx", {"-m", "0.5", "-x", "0.5in", "-y", "0.5in", "-p", "210mm,297mm"}},
      {"dvipng", {"-x", "500", "-O", "0.5in,0.5in", "-T", "210mm,297mm"}}};
  struct Recipe {
    std::string Layout;
    const std::map<std::string, std::vector<std::string>>* Options;
    double Width, Height, Scale;
    std::vector<Corner> Corners;
    std::vector<std::vector<int>> Sheets;
  };
  const Recipe Recipes[] = {
      {"2:0,1(210mm,0mm)",
       &TwoUpOptions,
       297,
       210,
       0.707,
       TwoUpCorners,
       {{1, 2}, {3, 4}, {5, 6}, {7, 8}}},
      {"4:0,1(210mm,0mm),2(0mm,297mm),3(210mm,297mm)",
       &FourUpOptions,
       210,
       297,
       0.5,
       {{0, 0}, {105, 0}, {0, 148.5}, {105, 148.5}},
       {{1, 2, 3, 4}, {5, 6, 7, 8}}},
  };
  int Drawn = 0;
  for (const Recipe& R : Recipes)
    for (const auto& [Driver, Options] : *R.Options) {
      SCOPED_TRACE(Driver + " '" + R.Layout + "'");
      ScopedTempDir Dir;
      MakeSheets(R.Layout, FixturePath("a4.dvi"), Dir);
      const std::vector<Picture> Sheets = Draw(Driver, Options, Dir, R.Sheets.size());
      Drawn += !Sheets.empty();
      for (std::size_t s = 0; s < Sheets.size(); ++s) {
        SCOPED_TRACE("sheet " + std::to_string(s + 1));
        ExpectSheet(Sheets[s], R.Width, R.Height, R.Scale, R.Corners, R.Sheets[s]);
      }
    }
  if (Drawn == 0)
    GTEST_SKIP() << "no driver is installed";
}

TEST(Printing, BookletAndDuplexRecipesForAnyPageCount) {
#ifndef QUIRLEX_DVIPNG
  GTEST_SKIP() << "dvipng is not installed";
#endif
  const std::vector<std::string>& Options = TwoUpOptions.at("dvipng");
  // Blanks that make the count a multiple of 4, by the count's remainder.
  const std::string Padding[] = {"", "[1__-1,*,*,*]", "[1__-1,*,*]", "[1__-1,*]"};
  // One file for a printer that prints both sides, for 5 to 8 pages.
  const std::string Duplex[] = {"[*,1,2,*,*,3,4,5]", "[*,1,2,*,6,3,4,5]", "[*,1,2,7,6,3,4,5]",
                                "[8,1,2,7,6,3,4,5]"};
  for (int n = 5; n <= 8; ++n) {
    SCOPED_TRACE(std::to_string(n) + " pages");
    ScopedTempDir Dir;
    // A document of n pages: the first n of the fixture.
    ASSERT_EQ(0, RunProgram({"[1.." + std::to_string(n) + "]", FixturePath("a4.dvi"), "doc.dvi"},
                            Dir.Path())
                     .ExitCode);
    const int Padded = 8;
    auto Page = [n](int k) { return k <= n ? k : 0; };
    std::vector<std::vector<int>> Front, Back, BothSides;
    for (int s = 0; s < Padded / 4; ++s) {
      Front.push_back({Page(Padded - 2 * s), Page(2 * s + 1)});
      Back.push_back({Page(2 * s + 2), Page(Padded - 2 * s - 1)});
      BothSides.push_back(Front.back());
      BothSides.push_back(Back.back());
    }
    const std::string& Pad = Padding[n % 4];
    const std::pair<std::string, std::vector<std::vector<int>>> Jobs[] = {
        {"(1/2)" + Pad + "2:-1,0(210mm,0mm)", Front},
        {"(1/2)" + Pad + "2:1,-0(210mm,0mm)", Back},
        {Duplex[n - 5] + "2:0,1(210mm,0mm)", BothSides},
    };
    for (const auto& [Layout, Sheets] : Jobs) {
      SCOPED_TRACE(Layout);
      ScopedTempDir JobDir;
      MakeSheets(Layout, Dir.File("doc.dvi"), JobDir);
      const std::vector<Picture> Drawn = Draw("dvipng", Options, JobDir, Sheets.size());
      for (std::size_t s = 0; s < Drawn.size(); ++s) {
        SCOPED_TRACE("sheet " + std::to_string(s + 1));
        ExpectSheet(Drawn[s], 297, 210, 0.707, TwoUpCorners, Sheets[s]);
      }
    }
  }
  // Each page twice on its sheet, to be cut apart.
  ScopedTempDir Dir;
  MakeSheets("[1..3]1:0,0(210mm,0mm)", FixturePath("a4.dvi"), Dir);
  const std::vector<Picture> Twice = Draw("dvipng", Options, Dir, 3);
  for (std::size_t s = 0; s < Twice.size(); ++s) {
    const int k = static_cast<int>(s) + 1;
    ExpectSheet(Twice[s], 297, 210, 0.707, TwoUpCorners, {k, k});
  }
}

// The layouts by name printed with the drivers' plain commands, no paper or
// scale option: the sheet is the paper, every page in its cell, centred, at
// the fitted size, and the blank cells blank.
TEST(Printing, NamedLayoutsPrintAsTheyStandOnTheirPaper) {
  // A4 pages at 70.7 % centred in the halves of landscape A4.
  const double Bx = (148.5 - 0.707 * 210) / 2, By = (210 - 0.707 * 297) / 2;
  const std::vector<Corner> Halves = {{Bx, By}, {148.5 + Bx, By}};
  const std::vector<Corner> Quarters = {{0, 0}, {105, 0}, {0, 148.5}, {105, 148.5}};
  const std::vector<Corner> QuartersFromTheRight = {{105, 0}, {0, 0}, {105, 148.5}, {0, 148.5}};
  struct Job {
    std::vector<std::string> Options;
    double Width, Height, Scale;
    const std::vector<Corner>* Corners;
    std::vector<std::vector<int>> Sheets;
  };
  const Job Jobs[] = {
      {{"--booklet"}, 297, 210, 0.707, &Halves, {{8, 1}, {2, 7}, {6, 3}, {4, 5}}},
      {{"--booklet=front"}, 297, 210, 0.707, &Halves, {{8, 1}, {6, 3}}},
      {{"--booklet=back", "-r"}, 297, 210, 0.707, &Halves, {{7, 2}, {5, 4}}},
      {{"--booklet", "--right-to-left"},
       297,
       210,
       0.707,
       &Halves,
       {{1, 8}, {7, 2}, {3, 6}, {5, 4}}},
      {{"--booklet", "[1..5]"}, 297, 210, 0.707, &Halves, {{0, 1}, {2, 0}, {0, 3}, {4, 5}}},
      {{"--booklet", "--signature=4"}, 297, 210, 0.707, &Halves, {{4, 1}, {2, 3}, {8, 5}, {6, 7}}},
      {{"--nup=4"}, 210, 297, 0.5, &Quarters, {{1, 2, 3, 4}, {5, 6, 7, 8}}},
      {{"--nup=4", "[1..6]"}, 210, 297, 0.5, &Quarters, {{1, 2, 3, 4}, {5, 6, 0, 0}}},
      {{"--nup=2x2", "-r"}, 210, 297, 0.5, &QuartersFromTheRight, {{1, 2, 3, 4}, {5, 6, 7, 8}}},
  };
  int Drawn = 0;
  // dvipng applies the magnification but reads no paper special: it is given
  // the sheet and the origin, as the manual page says.
  for (const std::string Driver : {"dvips", "dvipdfmx", "dvipng"})
    for (const Job& J : Jobs) {
      SCOPED_TRACE(Driver + " " + J.Options[0] + " " + J.Options.back());
      ScopedTempDir Dir;
      std::vector<std::string> Args = {"--paper=a4"};
      Args.insert(Args.end(), J.Options.begin(), J.Options.end());
      Args.insert(Args.end(), {FixturePath("a4.dvi"), "out.dvi"});
      const RunResult R = RunProgram(Args, Dir.Path());
      ASSERT_EQ(0, R.ExitCode) << R.Console;
      ExpectWellFormedDvi(ReadFileBytes(Dir.File("out.dvi")));
      const std::vector<std::string> Sheet = {"-T",
                                              std::to_string(static_cast<int>(J.Width)) + "mm," +
                                                  std::to_string(static_cast<int>(J.Height)) + "mm",
                                              "-O", "1in,1in"};
      const std::vector<Picture> Sheets = Draw(
          Driver, Driver == "dvipng" ? Sheet : std::vector<std::string>{}, Dir, J.Sheets.size());
      Drawn += !Sheets.empty();
      for (std::size_t s = 0; s < Sheets.size(); ++s) {
        SCOPED_TRACE("sheet " + std::to_string(s + 1));
        ExpectSheet(Sheets[s], J.Width, J.Height, J.Scale, *J.Corners, J.Sheets[s]);
      }
    }
  if (Drawn == 0)
    GTEST_SKIP() << "no driver is installed";
}
#else
TEST(Printing, ShrinkingRecipesPutEveryPageInItsPlaceAtItsSize) {
  GTEST_SKIP() << "libpng is not installed";
}
TEST(Printing, BookletAndDuplexRecipesForAnyPageCount) {
  GTEST_SKIP() << "libpng is not installed";
}
TEST(Printing, NamedLayoutsPrintAsTheyStandOnTheirPaper) {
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
  // What it draws for a sheet stands at the sheet's corner (dvipdfmx's page
  // code): a page moved from there is not compared.
  bool AtSheetCorner = false;
  std::vector<std::string> Files = {}; // fixtures the driver reads beside the DVI file
  // Layouts printed beside the usage layouts, each with one page to a sheet.
  std::vector<std::string> MoreLayouts = {};
  // Pages whose own rotation (pdf:put @thispage <</Rotate 90>>) turns their
  // paper a quarter clockwise: on a sheet of their own the sheet is turned
  // with them, on a sheet of several pages nothing is.
  std::set<std::int32_t> TurnedPages = {};
};
const std::vector<StateDocument> StateDocuments = {
    {"pagecolours", 76.2, 50.8, 20, {"dvips", "dvipdfmx", "dvisvgm", "dvipng"}, true},
    {"shadings", 76.2, 50.8, 20, {"dvipdfmx"}, false},
    {"slides", 128, 96, 25.4, {"dvipdfmx"}, false},
    {"outlines", 76.2, 63.5, 20, {"dvipdfmx"}, false},
    {"pdfmarks", 76.2, 63.5, 20, {"dvips"}, false},
    {"patterns", 76.2, 50.8, 20, {"dvisvgm"}, false},
    {"docspecials", 76.2, 50.8, 20, {"dvipdfmx"}, false},
    {"colourbase", 76.2, 50.8, 20, {"dvips", "dvipdfmx", "dvisvgm", "dvipng"}, false},
    {"pagecode", 76.2, 50.8, 20, {"dvipdfmx"}, true, true},
    {"bgcolor", 76.2, 50.8, 20, {"dvipdfmx"}, true},
    {"tounicode", 76.2, 50.8, 20, {"dvipdfmx"}, false},
    {"maplines", 76.2, 50.8, 20, {"dvipdfmx"}, false},
    {"namedimage", 76.2, 50.8, 20, {"dvipdfmx"}, false, false, {"square.pdf"}},
    {"rawsets", 76.2, 50.8, 20, {"dvisvgm"}, false},
    {"formstate", 76.2, 50.8, 20, {"dvipdfmx"}, true},
    {"tateforms", 76.2, 50.8, 20, {"dvipdfmx"}, false},
    {"afterwords", 76.2, 50.8, 20, {"dvipdfmx"}, false},
    {"formcolour", 76.2, 50.8, 20, {"dvipdfmx"}, false, false, {}, {"[*,1..4]", "[*,*,1..2]"}},
    {"fadings", 76.2, 50.8, 20, {"dvipdfmx"}, false},
    {"turned", 76.2, 50.8, 20, {"dvipdfmx"}, false, false, {}, {}, {2}},
    {"destinations", 76.2, 50.8, 20, {"dvipdfmx"}, false},
};

// A picture turned a quarter counterclockwise: what a page turned a quarter
// clockwise by its rotation looks like unturned.
Picture TurnedBack(const Picture& R) {
  Picture U;
  U.Width = R.Height;
  U.Height = R.Width;
  U.Rgb.resize(R.Rgb.size());
  for (int y = 0; y < U.Height; ++y)
    for (int x = 0; x < U.Width; ++x)
      std::copy_n(R.At(R.Width - 1 - y, x), 3,
                  &U.Rgb[3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(U.Width) +
                              static_cast<std::size_t>(x))]);
  return U;
}

std::string Mm(double Value) {
  std::ostringstream s;
  s.precision(10);
  s << Value << "mm";
  return s.str();
}

// Every usage layout, a range that starts after the first page's
// definitions, a selection by page number, each page twice side by side,
// every page moved right by 5 in (127 mm, a whole number of dots at both
// resolutions) and, at 20 dots per inch, 1 in right and 0.5 in down; the
// sheet's size and where each slot's page lies on it.
struct StateLayout {
  std::string Argument;
  double SheetWidthMm;
  std::vector<double> SlotXMm;
  double SlotYMm = 0; // every slot's offset down, by which the sheet is taller
};
std::vector<StateLayout> StateLayouts(const StateDocument& D) {
  const double W = D.WidthMm;
  const std::string Right = "(" + Mm(W) + ",0in)";
  const std::vector<double> One = {0}, Two = {0, W};
  std::vector<StateLayout> Layouts = {
      {"", W, One},
      {"2:0", W, One},
      {"2:1", W, One},
      {"1:-0", W, One},
      {"2:-0", W, One},
      {"[3..4]", W, One},
      {"[#4,#2]", W, One},
      {"1:0(127mm,0in)", W + 127, {127}},
      {"2:0,1" + Right, 2 * W, Two},
      {"1:0,0" + Right, 2 * W, Two}, // each page twice: its names once
      {"(1/2)2:-1,0" + Right, 2 * W, Two},
      {"(1/2)2:1,-0" + Right, 2 * W, Two},
      {"[*]", W, One}}; // no page placed: the document's own specials all the same
  if (D.Dpi == 20)
    Layouts.push_back({"1:0(1in,0.5in)", W + 25.4, {25.4}, 12.7});
  for (const std::string& More : D.MoreLayouts)
    Layouts.push_back({More, W, One});
  return Layouts;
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
// picture WidthMm by HeightMm, given on the driver's command line (it wins
// over the document's own paper size).
Printed Print(const std::string& Driver, const StateDocument& D, const ScopedTempDir& Dir,
              const std::string& File, std::size_t Sheets, double WidthMm, double HeightMm) {
  Printed P;
  const std::string Prefix = "pic";
  const std::string Paper = Mm(WidthMm) + "," + Mm(HeightMm);
  std::ostringstream Resolution;
  Resolution << D.Dpi;
  if (Driver == "dvips") {
    P.Runs.push_back(RunTool("dvips", {"-q", "-T", Paper, File, "-o", "out.ps"}, Dir));
    P.Runs.push_back(
        RunTool("gs",
                {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m",
                 "-r" + Resolution.str(), "-sOutputFile=" + Prefix + "-%d.png", "out.ps"},
                Dir));
    P.Runs.push_back(RunTool("gs",
                             {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                              "-sOutputFile=out.pdf", "out.ps"},
                             Dir));
    P.Pdf = "out.pdf";
  } else if (Driver == "dvipdfmx") {
    P.Runs.push_back(RunTool("dvipdfmx", {"-p", Paper, "-o", "out.pdf", File}, Dir));
    // The same uncompressed, without object streams, for the catalogue's keys.
    P.Runs.push_back(
        RunTool("dvipdfmx", {"-p", Paper, "-z", "0", "-V", "4", "-o", "plain.pdf", File}, Dir));
    P.Runs.push_back(RunTool("pdftoppm", {"-r", Resolution.str(), "-png", "out.pdf", Prefix}, Dir));
    P.Pdf = "out.pdf";
  } else if (Driver == "dvisvgm") {
    const double Pt = 72.27 / 25.4; // TeX points per millimetre, from TeX's origin
    std::ostringstream Box;
    Box.precision(10);
    Box << -25.4 * Pt << "," << -25.4 * Pt << "," << (WidthMm - 25.4) * Pt << ","
        << (HeightMm - 25.4) * Pt;
    P.Runs.push_back(RunTool(
        "dvisvgm",
        {"--no-fonts", "--page=1-", "--bbox=" + Box.str(), "--output=" + Prefix + "-%p.svg", File},
        Dir));
    for (std::size_t k = 1; k <= Sheets; ++k)
      P.Runs.push_back(RunTool("rsvg-convert",
                               {"-d", Resolution.str(), "-p", Resolution.str(), "-o",
                                Prefix + "-" + std::to_string(k) + ".png",
                                Prefix + "-" + std::to_string(k) + ".svg"},
                               Dir));
  } else {
    P.Runs.push_back(RunTool("dvipng",
                             {"-q", "-D", Resolution.str(), "-O", "1in,1in", "-T", Paper, "-o",
                              Prefix + "-%d.png", File},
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

// What a PDF says about the whole document: its title and author, its
// bookmarks (each with its depth), the names of its destinations with the
// page each leads to and, for dvipdfmx, which of the catalogue's keys that
// packages add it has.
struct PdfFacts {
  std::string Title, Author;
  std::vector<std::string> Bookmarks;
  std::map<std::string, int> Destinations;
  std::set<std::string> CatalogKeys;
};

PdfFacts ReadPdfFacts(const ScopedTempDir& Dir, const std::string& Pdf) {
  PdfFacts F;
  const RunResult Info = RunTool("pdfinfo", {Pdf}, Dir);
  std::istringstream InfoText(Info.Console);
  for (std::string Line; std::getline(InfoText, Line);) {
    const auto Value = [&Line](std::size_t From) {
      const std::size_t At = Line.find_first_not_of(' ', From);
      return At == std::string::npos ? std::string() : Line.substr(At);
    };
    if (Line.starts_with("Title:"))
      F.Title = Value(6);
    if (Line.starts_with("Author:"))
      F.Author = Value(7);
  }
  const RunResult Outline = RunTool("pdftohtml", {"-xml", "-stdout", "-i", "-q", Pdf}, Dir);
  std::istringstream OutlineText(Outline.Console);
  int Depth = 0;
  for (std::string Line; std::getline(OutlineText, Line);) {
    Depth += Line.starts_with("<outline") ? 1 : Line.starts_with("</outline") ? -1 : 0;
    if (Line.find("<item") != std::string::npos)
      F.Bookmarks.push_back(std::to_string(Depth) + " " + Line.substr(Line.find('>') + 1));
  }
  const RunResult Dests = RunTool("pdfinfo", {"-dests", Pdf}, Dir);
  std::istringstream DestText(Dests.Console);
  for (std::string Line; std::getline(DestText, Line);)
    if (const std::size_t q = Line.find('"'); q != std::string::npos)
      F.Destinations[Line.substr(q)] = std::atoi(Line.c_str());
  if (FileExists(Dir.File("plain.pdf"))) {
    const Bytes Plain = ReadFileBytes(Dir.File("plain.pdf"));
    const std::string Text(Plain.begin(), Plain.end());
    for (const std::string Key : {"/PageLabels", "/OCProperties", "/AcroForm", "/Metadata", "/Lang",
                                  "/PageMode", "/EmbeddedFiles"})
      if (Text.find(Key) != std::string::npos)
        F.CatalogKeys.insert(Key);
  }
  return F;
}

// For each document made for Driver and each layout: the drivers give no
// message the input does not give; every placed page, printed on its sheet, has
// the pixels of that page printed from the whole input (within one pixel);
// a PDF keeps the input's title, author, bookmarks (text, depth and order)
// and catalogue keys, and names its destinations as the input does.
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
    for (const std::string& File : D.Files)
      WriteFileBytes(InputDir.File(File), ReadFileBytes(FixturePath(File)));
    const std::vector<DviPage> InputPages = DviPages(ReadFileBytes(DocumentPath(D.Name)));
    Printed Input = Print(Driver, D, InputDir, "doc.dvi", InputPages.size(), D.WidthMm, D.HeightMm);
    for (const std::int32_t Turned : D.TurnedPages)
      Input.Pages[static_cast<std::size_t>(Turned - 1)] =
          TurnedBack(Input.Pages[static_cast<std::size_t>(Turned - 1)]);
    const std::set<std::string> InputMessages = MessageLines(Input.Runs);
    PdfFacts InputFacts;
    if (!Input.Pdf.empty())
      InputFacts = ReadPdfFacts(InputDir, Input.Pdf);
    for (const StateLayout& L : StateLayouts(D)) {
      SCOPED_TRACE(D.Name + " '" + L.Argument + "'");
      ScopedTempDir Dir;
      for (const std::string& File : D.Files)
        WriteFileBytes(Dir.File(File), ReadFileBytes(FixturePath(File)));
      const RunResult R = RunProgram({L.Argument, DocumentPath(D.Name), "doc.dvi"}, Dir.Path());
      ASSERT_EQ(0, R.ExitCode) << R.Console;
      const Bytes Output = ReadFileBytes(Dir.File("doc.dvi"));
      ExpectWellFormedDvi(Output);
      const std::vector<DviPage> Sheets = DviPages(Output);
      const bool TwoSlots = L.SlotXMm.size() > 1;
      const Printed Sheet =
          Print(Driver, D, Dir, "doc.dvi", Sheets.size(), L.SheetWidthMm, D.HeightMm + L.SlotYMm);
      PdfFacts Facts;
      if (!Input.Pdf.empty())
        Facts = ReadPdfFacts(Dir, Sheet.Pdf);
      std::set<std::int32_t> PlacedPages;
      for (const DviPage& S : Sheets)
        for (std::size_t j = 0; j < L.SlotXMm.size(); ++j)
          PlacedPages.insert(S.Counts[j]);
      PlacedPages.erase(0);
      const bool PagesLeftOut = PlacedPages.size() < InputPages.size();
      // A sheet turns with a turned page alone on it, and only then; it is
      // compared unturned.
      std::vector<Picture> SheetPictures = Sheet.Pages;
      for (std::size_t s = 0; s < Sheets.size() && s < SheetPictures.size(); ++s) {
        const bool Turns = !TwoSlots && D.TurnedPages.contains(Sheets[s].Counts[0]);
        EXPECT_EQ(Turns, SheetPictures[s].Width < SheetPictures[s].Height) << "sheet " << s + 1;
        if (SheetPictures[s].Width < SheetPictures[s].Height)
          SheetPictures[s] = TurnedBack(SheetPictures[s]);
      }
      for (const std::string& Line : MessageLines(Sheet.Runs)) {
        // Bookmarks are the document's and all are kept: one whose
        // destination stands on a page the layout leaves out points nowhere.
        if (PagesLeftOut && Line.find("PDF destination \"") != std::string::npos &&
            Line.ends_with("\" not defined."))
          continue;
        EXPECT_TRUE(InputMessages.contains(Line)) << Line;
      }
      for (std::size_t s = 0; s < Sheets.size(); ++s)
        for (std::size_t j = 0; j < L.SlotXMm.size(); ++j) {
          const std::int32_t Count0 = Sheets[s].Counts[j];
          if (Count0 == 0 || (j > 0 && D.SheetBackground))
            continue; // an empty slot: the fixtures number their pages from 1
          if (D.AtSheetCorner && (L.SlotXMm[j] != 0 || L.SlotYMm != 0))
            continue;
          // dvisvgm fills the background over the bounds of all that a sheet
          // draws, which takes in the pages beside this one.
          if (TwoSlots && D.SheetBackground && Driver == "dvisvgm")
            continue;
          // Beside another page, the column at the border between them is
          // left out: what a page draws past its paper's edge shows there.
          const Picture& Whole = Input.Pages[static_cast<std::size_t>(Count0 - 1)];
          const int Inset = TwoSlots ? 1 : 0;
          const Picture Page = Cut(Whole, Inset, 0, Whole.Width - 2 * Inset, Whole.Height);
          const Picture& Drawn = SheetPictures[s];
          const int x0 = static_cast<int>(std::lround(L.SlotXMm[j] / 25.4 * D.Dpi)) + Inset;
          const int y0 = static_cast<int>(std::lround(L.SlotYMm / 25.4 * D.Dpi));
          EXPECT_EQ(0, UnmatchedPixels(Page, Drawn, x0, y0))
              << "page " << Count0 << ", sheet " << s + 1;
          EXPECT_EQ(0, UnmatchedPixels(Cut(Drawn, x0, y0, Page.Width, Page.Height), Page, 0, 0))
              << "page " << Count0 << ", sheet " << s + 1;
        }
      if (!Input.Pdf.empty()) {
        EXPECT_EQ(InputFacts.Title, Facts.Title);
        EXPECT_EQ(InputFacts.Author, Facts.Author);
        EXPECT_EQ(InputFacts.Bookmarks, Facts.Bookmarks);
        EXPECT_EQ(InputFacts.CatalogKeys, Facts.CatalogKeys);
        // Each destination leads to the sheet of the page it leads to in
        // the whole input: the first that defines its name.
        for (const auto& [Name, Page] : Facts.Destinations) {
          ASSERT_TRUE(InputFacts.Destinations.contains(Name)) << Name;
          ASSERT_TRUE(Page >= 1 && static_cast<std::size_t>(Page) <= Sheets.size()) << Name;
          const auto& Counts = Sheets[static_cast<std::size_t>(Page) - 1].Counts;
          EXPECT_NE(Counts.begin() + static_cast<std::ptrdiff_t>(L.SlotXMm.size()),
                    std::find(Counts.begin(),
                              Counts.begin() + static_cast<std::ptrdiff_t>(L.SlotXMm.size()),
                              InputFacts.Destinations.at(Name)))
              << Name << " on sheet " << Page;
        }
      }
    }
  }
}
} // namespace

// Dir/File printed with Driver's plain command, Options before the file,
// into the pictures Prefix-1.png ... at Resolution dots an inch.
std::vector<Picture> PrintPlain(const std::string& Driver, const std::vector<std::string>& Options,
                                const ScopedTempDir& Dir, const std::string& File,
                                std::size_t Count, const std::string& Prefix, double DotsPerInch) {
  std::ostringstream Resolution;
  Resolution << DotsPerInch;
  std::vector<std::string> Arguments = Options;
  if (Driver == "dvips") {
    Arguments.insert(Arguments.begin(), "-q");
    Arguments.insert(Arguments.end(), {File, "-o", Prefix + ".ps"});
    EXPECT_EQ(0, RunTool("dvips", Arguments, Dir).ExitCode);
    EXPECT_EQ(
        0, RunTool("gs",
                   {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m",
                    "-r" + Resolution.str(), "-sOutputFile=" + Prefix + "-%d.png", Prefix + ".ps"},
                   Dir)
               .ExitCode);
  } else {
    Arguments.insert(Arguments.end(), {"-o", Prefix + ".pdf", File});
    EXPECT_EQ(0, RunTool("dvipdfmx", Arguments, Dir).ExitCode);
    EXPECT_EQ(0, RunTool("pdftoppm", {"-r", Resolution.str(), "-png", Prefix + ".pdf", Prefix}, Dir)
                     .ExitCode);
  }
  return ReadPictures(Dir, Prefix, Count);
}

// Each page of a layout by name, printed with the driver's plain command,
// has the pixels of that page of the whole input printed at the same scale
// (the driver's own magnification and origin), its cell's blank cells blank:
// hyperref's links and colour carried between pages for both drivers,
// beamer's shaded slides and pTeX's vertical writing bound on the right for
// dvipdfmx, and a magnified input. The sheet is the cells at 50 %, each a
// whole number of pixels.
TEST(Printing, NamedLayoutsPrintEveryPageAsTheWholeInputAtItsScale) {
  struct Job {
    std::string Name;
    double WidthMm, HeightMm, Dpi;
    std::string Driver;
    std::vector<std::string> Options;
    int Columns, Rows;
    int InputMag = 1000;
  };
  const Job Jobs[] = {
      // plain TeX's \magnification=2000 on letter paper: the output's
      // magnification is 1000, its offsets at the input's 2000.
      {"mag2000", 215.9, 279.4, 20, "dvips", {"--nup=2"}, 2, 1, 2000},
      // The colour stack carried across pages, in file order and out of it.
      {"colourbase", 76.2, 50.8, 20, "dvips", {"--nup=2x2"}, 2, 2},
      {"colourbase", 76.2, 50.8, 20, "dvipdfmx", {"--booklet"}, 2, 1},
      {"colours", 101.6, 76.2, 20, "dvips", {"--booklet", "-r"}, 2, 1},
      {"mag2000", 215.9, 279.4, 20, "dvipdfmx", {"--booklet"}, 2, 1, 2000},
      {"links", 139.7, 215.9, 20, "dvips", {"--booklet"}, 2, 1},
      {"links", 139.7, 215.9, 20, "dvipdfmx", {"--booklet"}, 2, 1},
      {"links", 139.7, 215.9, 20, "dvipdfmx", {"--nup=2x2", "[1,*,2]"}, 2, 2},
      {"slides", 128, 96, 25.4, "dvipdfmx", {"--nup=2x2"}, 2, 2},
      {"slides", 128, 96, 25.4, "dvipdfmx", {"--booklet=front", "-r"}, 2, 1},
      {"ptate", 210, 297, 25.4, "dvipdfmx", {"--booklet", "--right-to-left"}, 2, 1},
      {"ptate", 210, 297, 25.4, "dvipdfmx", {"--nup=2", "--right-to-left"}, 2, 1},
  };
  int Printed = 0;
  for (const Job& J : Jobs) {
    bool Missing = false;
    for (const std::string& Tool : ToolsOf(J.Driver))
      Missing = Missing || !Installed(Tool);
    if (Missing)
      continue;
    ++Printed;
    SCOPED_TRACE(J.Name + " " + J.Driver + " " + J.Options[0]);
    const double HalfW = J.WidthMm / 2, HalfH = J.HeightMm / 2;
    ScopedTempDir InputDir;
    WriteFileBytes(InputDir.File("doc.dvi"), ReadFileBytes(DocumentPath(J.Name)));
    const std::size_t PageCount = DviPages(ReadFileBytes(DocumentPath(J.Name))).size();
    // dvips -x replaces the file's magnification, dvipdfmx -m multiplies it.
    const std::vector<std::string> AtHalf =
        J.Driver == "dvips"
            ? std::vector<std::string>{"-x", std::to_string(J.InputMag / 2), "-O", "-0.5in,-0.5in",
                                       "-T", Mm(HalfW) + "," + Mm(HalfH)}
            : std::vector<std::string>{"-m", "0.5",   "-x", "0.5in",
                                       "-y", "0.5in", "-p", Mm(HalfW) + "," + Mm(HalfH)};
    const std::vector<Picture> Pages =
        PrintPlain(J.Driver, AtHalf, InputDir, "doc.dvi", PageCount, "page", J.Dpi);
    ScopedTempDir Dir;
    std::vector<std::string> Args = {"--paper=" + Mm(HalfW * J.Columns) + "," + Mm(HalfH * J.Rows),
                                     "--page-size=" + Mm(J.WidthMm) + "," + Mm(J.HeightMm)};
    Args.insert(Args.end(), J.Options.begin(), J.Options.end());
    Args.insert(Args.end(), {DocumentPath(J.Name), "doc.dvi"});
    const RunResult R = RunProgram(Args, Dir.Path());
    ASSERT_EQ(0, R.ExitCode) << R.Console;
    ASSERT_NE(std::string::npos, R.Console.find("pages at 50 %")) << R.Console;
    const std::vector<DviPage> Sheets = DviPages(ReadFileBytes(Dir.File("doc.dvi")));
    const std::vector<Picture> Drawn =
        PrintPlain(J.Driver, {}, Dir, "doc.dvi", Sheets.size(), "sheet", J.Dpi);
    const int CellW = static_cast<int>(std::lround(HalfW / 25.4 * J.Dpi));
    const int CellH = static_cast<int>(std::lround(HalfH / 25.4 * J.Dpi));
    const bool Nup = J.Options[0].starts_with("--nup");
    const bool RightToLeft =
        std::find(J.Options.begin(), J.Options.end(), "-r") != J.Options.end() ||
        std::find(J.Options.begin(), J.Options.end(), "--right-to-left") != J.Options.end();
    for (std::size_t s = 0; s < Drawn.size(); ++s) {
      const Picture& Sheet = Drawn[s];
      EXPECT_NEAR(CellW * J.Columns, Sheet.Width, 1) << "sheet " << s + 1;
      EXPECT_NEAR(HalfH * J.Rows / 25.4 * J.Dpi, Sheet.Height, 1) << "sheet " << s + 1;
      for (int j = 0; j < J.Columns * J.Rows; ++j) {
        const int Column = Nup && RightToLeft ? J.Columns - 1 - j % J.Columns : j % J.Columns;
        const int x0 = Column * CellW, y0 = (j / J.Columns) * CellH;
        const std::int32_t Count0 = Sheets[s].Counts[static_cast<std::size_t>(j)];
        SCOPED_TRACE("sheet " + std::to_string(s + 1) + ", cell " + std::to_string(j) + ", page " +
                     std::to_string(Count0));
        if (Count0 == 0) {
          int Ink = 0;
          for (int y = y0 + 1; y < y0 + CellH - 1 && y < Sheet.Height; ++y)
            for (int x = x0 + 1; x < x0 + CellW - 1 && x < Sheet.Width; ++x)
              Ink += Sheet.White(x, y) ? 0 : 1;
          EXPECT_EQ(0, Ink) << "ink in a blank cell";
          continue;
        }
        // The border between cells is left out: what a page draws past its
        // paper's edge shows there.
        const Picture& Whole = Pages[static_cast<std::size_t>(Count0 - 1)];
        const Picture Page = Cut(Whole, 1, 1, Whole.Width - 2, Whole.Height - 2);
        EXPECT_EQ(0, UnmatchedPixels(Page, Sheet, x0 + 1, y0 + 1));
        EXPECT_EQ(0,
                  UnmatchedPixels(Cut(Sheet, x0 + 1, y0 + 1, Page.Width, Page.Height), Page, 0, 0));
      }
    }
  }
  if (Printed == 0)
    GTEST_SKIP() << "no driver is installed";
}

// What an uncompressed PDF without object streams (dvipdfmx -z 0 -V 4)
// says of its links and destinations, by page: each link's target and
// rectangle, each destination's name and point, in points.
struct PdfPlace {
  std::string What;
  std::size_t Page = 0;
  std::vector<double> Numbers; // the rectangle, or the point
};
std::vector<PdfPlace> ReadPdfPlaces(const std::string& Path) {
  const Bytes File = ReadFileBytes(Path);
  const std::string Text(File.begin(), File.end());
  std::map<int, std::string> Objects;
  for (std::size_t At = Text.find(" 0 obj"); At != std::string::npos;
       At = Text.find(" 0 obj", At + 1)) {
    std::size_t Start = At;
    while (Start > 0 && std::isdigit(static_cast<unsigned char>(Text[Start - 1])))
      --Start;
    const std::size_t End = Text.find("endobj", At);
    Objects[std::stoi(Text.substr(Start, At - Start))] = Text.substr(At + 6, End - At - 6);
  }
  const auto Refs = [](const std::string& Body, const std::string& Key) {
    std::vector<int> List;
    std::size_t At = Body.find(Key);
    if (At == std::string::npos)
      return List;
    At += Key.size();
    while (At < Body.size() && std::isspace(static_cast<unsigned char>(Body[At])))
      ++At;
    // "[n 0 R ...]", or one "n 0 R".
    const bool Array = Body[At] == '[';
    const std::size_t End = Array ? Body.find(']', At) : Body.find('R', At) + 1;
    std::istringstream Words(Body.substr(At + (Array ? 1 : 0), End - At - (Array ? 1 : 0)));
    for (std::string Number, Zero, R; Words >> Number >> Zero >> R;)
      List.push_back(std::stoi(Number));
    return List;
  };
  const auto Numbers = [](const std::string& Body, std::size_t At, int Count) {
    std::vector<double> Values;
    std::istringstream Words(Body.substr(At));
    for (double v; Count-- > 0 && Words >> v;)
      Values.push_back(v);
    return Values;
  };
  // The pages in order, from the root of the page tree down.
  std::vector<int> Pages;
  const std::function<void(int)> Walk = [&](int Object) {
    const std::string& Body = Objects[Object];
    if (Body.find("/Kids") == std::string::npos) {
      Pages.push_back(Object);
      return;
    }
    for (const int Kid : Refs(Body, "/Kids"))
      Walk(Kid);
  };
  for (const auto& [Number, Body] : Objects)
    if (Body.find("/Type/Pages") != std::string::npos && Body.find("/Parent") == std::string::npos)
      Walk(Number);
  std::vector<PdfPlace> Places;
  for (std::size_t p = 0; p < Pages.size(); ++p) {
    std::vector<int> Annots = Refs(Objects[Pages[p]], "/Annots");
    if (Annots.size() == 1 && Objects[Annots[0]].find("/Subtype") == std::string::npos)
      Annots = Refs("/A" + Objects[Annots[0]], "/A"); // an array of its own
    for (const int A : Annots) {
      const std::string& Body = Objects[A];
      const std::size_t Target = Body.find("/A<<");
      const std::size_t Rect = Body.find("/Rect[");
      if (Body.find("/Subtype/Link") == std::string::npos || Rect == std::string::npos)
        continue;
      Places.push_back(
          {Body.substr(Target, Body.find(">>", Target) - Target), p, Numbers(Body, Rect + 6, 4)});
    }
  }
  for (const auto& [Number, Body] : Objects)
    for (std::size_t At = Body.find("/Names["); At != std::string::npos; At = std::string::npos) {
      const std::string List = Body.substr(At + 7, Body.find(']', At) - At - 7);
      for (std::size_t Open = List.find('('); Open != std::string::npos;
           Open = List.find('(', Open + 1)) {
        const std::size_t Close = List.find(')', Open);
        const std::string& Dest = Objects[std::stoi(List.substr(Close + 1))];
        const std::size_t Xyz = Dest.find("/XYZ");
        if (Xyz == std::string::npos)
          continue;
        const int Page = std::stoi(Dest.substr(Dest.find('[') + 1));
        const auto Found = std::find(Pages.begin(), Pages.end(), Page);
        Places.push_back({"dest " + List.substr(Open + 1, Close - Open - 1),
                          static_cast<std::size_t>(Found - Pages.begin()),
                          Numbers(Dest, Xyz + 4, 2)});
        Open = Close;
      }
    }
  return Places;
}

// dvipdfmx magnifies links and destinations with the pages: every link's
// rectangle and every destination's point is the input page's, mapped into
// the page's cell at the layout's factor, within 0.1 pt; the bookmarks are
// the input's. A4 hyperref pages two-up at 70.7 %, booklets and right to
// left, and small pages two by two at 50 %.
TEST(Printing, NamedLayoutsKeepLinksAndDestinationsInPlace) {
  for (const std::string Tool : {"dvipdfmx", "pdfinfo", "pdftohtml"})
    if (!Installed(Tool))
      GTEST_SKIP() << Tool << " is not installed";
  struct Job {
    std::string Name;
    double PageW, PageH; // the input's pages, in points
    std::vector<std::string> Options;
    double SheetW, SheetH, Scale;
    int Columns, Rows;
    bool Booklet, RightToLeft;
  };
  const double A4W = 595.276, A4H = 841.89;
  const Job Jobs[] = {
      {"a4links", A4W, A4H, {"--paper=a4", "--nup=2"}, A4H, A4W, 0.707, 2, 1, false, false},
      {"a4links", A4W, A4H, {"--paper=a4", "--booklet"}, A4H, A4W, 0.707, 2, 1, true, false},
      {"a4links", A4W, A4H, {"--paper=a4", "--booklet", "-r"}, A4H, A4W, 0.707, 2, 1, true, true},
      {"outlines", 216, 180, {"--paper=3in,2.5in", "--nup=2x2"}, 216, 180, 0.5, 2, 2, false, false},
      {"outlines", 216, 180, {"--paper=3in,1.25in", "--booklet"}, 216, 90, 0.5, 2, 1, true, false},
      {"outlines",
       216,
       180,
       {"--paper=3in,2.5in", "--nup=2x2", "-r", "[5,4,3,2,1]"},
       216,
       180,
       0.5,
       2,
       2,
       false,
       true},
  };
  for (const Job& J : Jobs) {
    SCOPED_TRACE(J.Name + " " + J.Options[1] + " " + J.Options.back());
    ScopedTempDir InputDir;
    WriteFileBytes(InputDir.File("doc.dvi"), ReadFileBytes(DocumentPath(J.Name)));
    ASSERT_EQ(
        0,
        RunTool("dvipdfmx", {"-z", "0", "-V", "4", "-o", "in.pdf", "doc.dvi"}, InputDir).ExitCode);
    const std::vector<PdfPlace> Input = ReadPdfPlaces(InputDir.File("in.pdf"));
    ASSERT_GE(Input.size(), 10u);
    const PdfFacts InputFacts = ReadPdfFacts(InputDir, "in.pdf");
    ScopedTempDir Dir;
    std::vector<std::string> Args = J.Options;
    Args.insert(Args.end(), {DocumentPath(J.Name), "doc.dvi"});
    const RunResult R = RunProgram(Args, Dir.Path());
    ASSERT_EQ(0, R.ExitCode) << R.Console;
    const std::vector<DviPage> Sheets = DviPages(ReadFileBytes(Dir.File("doc.dvi")));
    ASSERT_EQ(
        0, RunTool("dvipdfmx", {"-z", "0", "-V", "4", "-o", "out.pdf", "doc.dvi"}, Dir).ExitCode);
    const double CellW = J.SheetW / J.Columns, CellH = J.SheetH / J.Rows;
    // Where each input page lies: its sheet, and its corner centred in its cell.
    std::vector<PdfPlace> Expected;
    for (const PdfPlace& P : Input)
      for (std::size_t s = 0; s < Sheets.size(); ++s)
        for (int j = 0; j < J.Columns * J.Rows; ++j) {
          if (Sheets[s].Counts[static_cast<std::size_t>(j)] !=
              static_cast<std::int32_t>(P.Page) + 1)
            continue;
          // A booklet bound on the right has its pages in the other order.
          const int Column =
              J.RightToLeft && !J.Booklet ? J.Columns - 1 - j % J.Columns : j % J.Columns;
          const double X0 = Column * CellW + (CellW - J.PageW * J.Scale) / 2;
          const double Y0 = (j / J.Columns) * CellH + (CellH - J.PageH * J.Scale) / 2;
          PdfPlace Q{P.What, s, {}};
          for (std::size_t k = 0; k < P.Numbers.size(); ++k)
            Q.Numbers.push_back(k % 2 == 0 ? X0 + P.Numbers[k] * J.Scale
                                           : J.SheetH - Y0 - (J.PageH - P.Numbers[k]) * J.Scale);
          Expected.push_back(Q);
        }
    std::vector<PdfPlace> Output = ReadPdfPlaces(Dir.File("out.pdf"));
    ASSERT_EQ(Expected.size(), Output.size());
    const auto Before = [](const PdfPlace& a, const PdfPlace& b) {
      return std::tie(a.Page, a.What, a.Numbers) < std::tie(b.Page, b.What, b.Numbers);
    };
    std::sort(Expected.begin(), Expected.end(), Before);
    std::sort(Output.begin(), Output.end(), Before);
    for (std::size_t k = 0; k < Output.size(); ++k) {
      SCOPED_TRACE(Expected[k].What + " on sheet " + std::to_string(Expected[k].Page + 1));
      EXPECT_EQ(Expected[k].What, Output[k].What);
      EXPECT_EQ(Expected[k].Page, Output[k].Page);
      ASSERT_EQ(Expected[k].Numbers.size(), Output[k].Numbers.size());
      for (std::size_t n = 0; n < Output[k].Numbers.size(); ++n)
        EXPECT_NEAR(Expected[k].Numbers[n], Output[k].Numbers[n], 0.1);
    }
    EXPECT_EQ(InputFacts.Bookmarks, ReadPdfFacts(Dir, "out.pdf").Bookmarks);
  }
}

TEST(Printing, DvipsPrintsEveryPlacedPageAsTheWholeInput) { PrintPagesAsTheWholeInput("dvips"); }
TEST(Printing, DvipdfmxPrintsEveryPlacedPageAsTheWholeInput) {
  PrintPagesAsTheWholeInput("dvipdfmx");
}
TEST(Printing, DvisvgmDrawsEveryPlacedPageAsTheWholeInput) { PrintPagesAsTheWholeInput("dvisvgm"); }
TEST(Printing, DvipngDrawsEveryPlacedPageAsTheWholeInput) { PrintPagesAsTheWholeInput("dvipng"); }
#endif

// The paper changing mid-document: a page alone on its sheet is printed on the
// paper it had in the input, whatever the order of the pages; a sheet of
// several pages is printed on the paper the user gives, whatever the pages on
// it set.
#if QUIRLEX_HAVE_PNG && defined(QUIRLEX_PDFINFO)
namespace {
// The size of each page of Dir/Pdf, as "W x H" in points.
std::vector<std::string> PageSizes(const ScopedTempDir& Dir, const std::string& Pdf) {
  const RunResult Info = RunTool("pdfinfo", {"-f", "1", "-l", "1000", Pdf}, Dir);
  std::vector<std::string> Sizes;
  std::istringstream Text(Info.Console);
  for (std::string Line; std::getline(Text, Line);)
    if (const std::size_t At = Line.find(" size:");
        Line.starts_with("Page") && At != std::string::npos)
      Sizes.push_back(Line.substr(Line.find_first_not_of(' ', At + 6)));
  return Sizes;
}

// Dir/File printed through Driver into Dir/out.pdf, on the given paper where
// one is given; its page sizes.
std::vector<std::string> PrintedSizes(const std::string& Driver, const ScopedTempDir& Dir,
                                      const std::string& File, const std::string& Paper) {
  std::vector<RunResult> Runs;
  if (Driver == "dvipdfmx") {
    std::vector<std::string> Arguments = {"-o", "out.pdf", File};
    if (!Paper.empty())
      Arguments.insert(Arguments.begin(), {"-p", Paper});
    Runs.push_back(RunTool("dvipdfmx", Arguments, Dir));
  } else {
    std::vector<std::string> Arguments = {"-q", File, "-o", "out.ps"};
    if (!Paper.empty())
      Arguments.insert(Arguments.begin(), {"-T", Paper});
    Runs.push_back(RunTool("dvips", Arguments, Dir));
    Runs.push_back(RunTool("gs",
                           {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                            "-sOutputFile=out.pdf", "out.ps"},
                           Dir));
  }
  for (const RunResult& R : Runs)
    EXPECT_EQ(0, R.ExitCode) << R.Console << R.Errors;
  return PageSizes(Dir, "out.pdf");
}
} // namespace

TEST(Printing, PagesAloneKeepTheirPaperAndSheetsOfSeveralTheUsers) {
  for (const auto& [Name, Driver] :
       {std::pair{"papersizes", "dvipdfmx"}, std::pair{"pagedevice", "dvips"}}) {
    for (const std::string& Tool : ToolsOf(Driver))
      if (!Installed(Tool))
        GTEST_SKIP() << Tool << " is not installed";
    ScopedTempDir InputDir;
    WriteFileBytes(InputDir.File("in.dvi"), ReadFileBytes(DocumentPath(Name)));
    const std::vector<std::string> InputSizes = PrintedSizes(Driver, InputDir, "in.dvi", "");
    ASSERT_EQ(6u, InputSizes.size()) << Name;
    ASSERT_NE(InputSizes[1], InputSizes[2]) << Name; // the paper changes on page 3
    for (const std::string Layout :
         {"", "2:0", "2:1", "1:-0", "2:-0", "[3..5]", "[#5,#2]", "[6,1,4]", "[2,2,3,3]",
          "2:0,1(3in,0in)", "(1/2)2:-1,0(3in,0in)", "(1/2)2:1,-0(3in,0in)"}) {
      SCOPED_TRACE(std::string(Name) + " '" + Layout + "'");
      ScopedTempDir Dir;
      const RunResult R = RunProgram({Layout, DocumentPath(Name), "out.dvi"}, Dir.Path());
      ASSERT_EQ(0, R.ExitCode) << R.Console;
      const std::vector<DviPage> Sheets = DviPages(ReadFileBytes(Dir.File("out.dvi")));
      const bool TwoUp = Layout.find("in,0in") != std::string::npos;
      const std::vector<std::string> Sizes =
          PrintedSizes(Driver, Dir, "out.dvi", TwoUp ? "6in,2in" : "");
      ASSERT_EQ(Sheets.size(), Sizes.size());
      for (std::size_t s = 0; s < Sheets.size(); ++s)
        EXPECT_EQ(TwoUp ? "432 x 144 pts"
                        : InputSizes[static_cast<std::size_t>(Sheets[s].Counts[0] - 1)],
                  Sizes[s])
            << "sheet " << s + 1;
    }
  }
}
#endif
