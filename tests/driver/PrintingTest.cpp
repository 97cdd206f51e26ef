// The outputs of real LaTeX documents printed as TeX users print them: through
// dvips and Ghostscript, dvipdfmx and dvisvgm, with no error that the input does
// not give too, and drawn by dvipng with every placed page's pixels, colours
// included, where the input page has them. Each test skips itself when its
// driver is not installed.
#include <algorithm>
#include <set>
#include <sstream>
#include <string>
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

#if QUIRLEX_HAVE_PNG && defined(QUIRLEX_DVIPNG)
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
  if (!png_image_finish_read(&Image, nullptr, P.Rgb.data(), 0, nullptr)) {
    ADD_FAILURE() << "can't decode " << Path;
    return P;
  }
  P.Width = static_cast<int>(Image.width);
  P.Height = static_cast<int>(Image.height);
  return P;
}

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
