// The outputs of real documents from pTeX, upTeX, XeTeX and LuaTeX, printed
// through the drivers their users print with: dvipdfmx, and xdvipdfmx for
// XeTeX's XDV. Through every layout of the usage text the output passes the own
// checker and the engine's dvitype (pdvitype, updvitype, dvitype; none reads
// XDV), the driver warns no more than on the input, and each placed page, drawn
// by Poppler on its sheet, has the pixels of the driver's drawing of that page
// of the whole input. Each test skips itself when a program it needs is
// missing.
#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/DviCheck.hpp"
#include "support/DviListing.hpp"
#include "support/Pictures.hpp"
#include "support/Process.hpp"

#if defined(QUIRLEX_DVIPDFMX) && defined(QUIRLEX_XDVIPDFMX) && defined(QUIRLEX_PDFTOPPM)
namespace {

// The fixtures number their pages from 1, have no papersize special and fit on
// paper of PaperWidth by PaperHeight, which the driver is given.
constexpr double PaperWidth = 15, PaperHeight = 20; // cm
// Drawn at 50.8 dots per inch, 20 per cm: the paper and every offset of the
// layouts below fall on whole pixels.
constexpr int DotsPerCm = 20;

enum class Checker { None, Dvitype, Pdvitype, Updvitype };

struct EngineDocument {
  std::string File;
  bool Xdv = false;
  Checker Check = Checker::None;
  std::vector<std::string> DriverOptions; // the map of the Japanese fonts to embed
};

const std::vector<EngineDocument> Documents = {
    {"ptate.dvi", false, Checker::Pdvitype, {"-f", "ptex-haranoaji.map"}},
    {"ptatebox.dvi", false, Checker::Pdvitype, {"-f", "ptex-haranoaji.map"}},
    {"plaintate.dvi", false, Checker::Pdvitype, {"-f", "ptex-haranoaji.map"}},
    {"utate.dvi", false, Checker::Updvitype, {"-f", "uptex-haranoaji.map"}},
    {"xfonts.xdv", true, Checker::None, {}},
    {"xcjk.xdv", true, Checker::None, {}},
    {"lmany.dvi", false, Checker::Dvitype, {}},
};

// A layout of the usage text and where its slots put their pages, in cm.
struct Layout {
  std::string Argument;
  std::vector<std::pair<double, double>> Slots; // the offset of each slot
  bool Overlapping = false; // the pages' margins overlap: only the input's ink is looked for
};
const std::vector<Layout> Layouts = {
    {"", {{0, 0}}},
    {"2:1", {{0, 0}}},
    {"2:0", {{0, 0}}},
    {"2:-0", {{0, 0}}},
    {"2:0,1(15cm,0in)", {{0, 0}, {15, 0}}},
    {"(1/2)2:-1,0(-.6cm,-1.5cm)", {{0, 0}, {-0.6, -1.5}}, true},
    {"(1/2)2:1,-0(13.5cm,-1.5cm)", {{0, 0}, {13.5, -1.5}}, true},
    {"(1/2)2:-1,0(15cm,0in)", {{0, 0}, {15, 0}}},
    {"(1/2)2:1,-0(15cm,0in)", {{0, 0}, {15, 0}}},
    {"[*]", {{0, 0}}}, // no page placed, one blank sheet
};

std::string Cm(double Length) {
  std::ostringstream Text;
  Text << Length << "cm";
  return Text.str();
}

// The lines of a driver's messages that warn or report an error.
std::size_t Warnings(const RunResult& R) {
  std::size_t Count = 0;
  std::istringstream Text(R.Console + "\n" + R.Errors);
  for (std::string Line; std::getline(Text, Line);) {
    std::transform(Line.begin(), Line.end(), Line.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    Count += Line.find("warning") != std::string::npos || Line.find("error") != std::string::npos;
  }
  return Count;
}

// The driver on File in Dir, on paper of the given size, into out.pdf; then
// Poppler's drawing of its Count pages.
RunResult Print(const EngineDocument& D, const ScopedTempDir& Dir, const std::string& File,
                double Width, double Height) {
  std::vector<std::string> Args = D.DriverOptions;
  Args.insert(Args.end(), {"-p", Cm(Width) + "," + Cm(Height), "-o", "out.pdf", File});
  return D.Xdv ? RunExecutable(QUIRLEX_XDVIPDFMX, "xdvipdfmx", Args, Dir.Path())
               : RunExecutable(QUIRLEX_DVIPDFMX, "dvipdfmx", Args, Dir.Path());
}

std::vector<Picture> Draw(const ScopedTempDir& Dir, std::size_t Count) {
  const RunResult R =
      RunExecutable(QUIRLEX_PDFTOPPM, "pdftoppm",
                    {"-r", "50.8", "-aa", "no", "-aaVector", "no", "out.pdf", "page"}, Dir.Path());
  EXPECT_EQ(0, R.ExitCode) << R.Console << R.Errors;
  std::vector<Picture> Pictures;
  for (std::size_t k = 1; k <= Count; ++k)
    Pictures.push_back(ReadPpm(Dir.File("page-" + std::to_string(k) + ".ppm")));
  return Pictures;
}

// The engine's dvitype on the output: exit status 0.
void ExpectCheckerAccepts(Checker Check, const ScopedTempDir& Dir) {
  const std::string Path = Dir.File("out.dvi");
  switch (Check) {
  case Checker::None:
    return;
  case Checker::Dvitype: {
    const DvitypeResult R = RunDvitype(Path);
    if (R.Available) {
      EXPECT_EQ(0, R.ExitCode) << R.Output;
    }
    return;
  }
  case Checker::Pdvitype:
  case Checker::Updvitype: {
#if defined(QUIRLEX_PDVITYPE) && defined(QUIRLEX_UPDVITYPE)
    const RunResult R = Check == Checker::Pdvitype
                            ? RunExecutable(QUIRLEX_PDVITYPE, "pdvitype", {Path}, Dir.Path())
                            : RunExecutable(QUIRLEX_UPDVITYPE, "updvitype", {Path}, Dir.Path());
    EXPECT_EQ(0, R.ExitCode) << R.Console.substr(R.Console.size() > 2000 ? R.Console.size() - 2000
                                                                         : 0)
                             << R.Errors;
#else
    ADD_FAILURE() << "pdvitype or updvitype is not installed";
#endif
    return;
  }
  }
}

} // namespace

TEST(EnginePrinting, EveryLayoutPrintsEachPlacedPageAsTheInputPage) {
  for (const EngineDocument& D : Documents) {
    SCOPED_TRACE(D.File);
    const Bytes Input = ReadFileBytes(FixturePath(D.File));
    ExpectWellFormedDvi(Input);
    ScopedTempDir InputDir;
    WriteFileBytes(InputDir.File("in.dvi"), Input);
    const RunResult Printed = Print(D, InputDir, "in.dvi", PaperWidth, PaperHeight);
    ASSERT_EQ(0, Printed.ExitCode) << Printed.Console << Printed.Errors;
    const std::size_t InputWarnings = Warnings(Printed);
    const std::vector<Picture> Pages = Draw(InputDir, DviPages(Input).size());
    for (const Layout& L : Layouts) {
      SCOPED_TRACE("'" + L.Argument + "'");
      ScopedTempDir Dir;
      const RunResult R =
          RunProgram({L.Argument, FixturePath(D.File), Dir.File("out.dvi")}, Dir.Path());
      ASSERT_EQ(0, R.ExitCode) << R.Console;
      const Bytes Output = ReadFileBytes(Dir.File("out.dvi"));
      ExpectWellFormedDvi(Output);
      EXPECT_EQ(DialectOf(Input), DialectOf(Output));
      ExpectCheckerAccepts(D.Check, Dir);
      double Right = 0, Down = 0;
      for (const auto& [x, y] : L.Slots) {
        Right = std::max(Right, x);
        Down = std::max(Down, y);
      }
      const RunResult Sheet = Print(D, Dir, "out.dvi", PaperWidth + Right, PaperHeight + Down);
      EXPECT_EQ(0, Sheet.ExitCode) << Sheet.Console << Sheet.Errors;
      EXPECT_LE(Warnings(Sheet), InputWarnings) << Sheet.Console << Sheet.Errors;
      const std::vector<DviPage> Sheets = DviPages(Output);
      const std::vector<Picture> Drawn = Draw(Dir, Sheets.size());
      for (std::size_t s = 0; s < Sheets.size() && s < Drawn.size(); ++s)
        for (std::size_t j = 0; j < L.Slots.size(); ++j) {
          const std::int32_t Count0 = Sheets[s].Counts[j];
          if (Count0 < 1 || static_cast<std::size_t>(Count0) > Pages.size())
            continue; // an empty slot
          const Picture& Page = Pages[static_cast<std::size_t>(Count0 - 1)];
          const int x0 = static_cast<int>(L.Slots[j].first * DotsPerCm);
          const int y0 = static_cast<int>(L.Slots[j].second * DotsPerCm);
          EXPECT_EQ(0, UnmatchedPixels(Page, Drawn[s], x0, y0, L.Overlapping))
              << "page " << Count0 << " on sheet " << s + 1;
          if (!L.Overlapping) {
            EXPECT_EQ(0, UnmatchedPixels(Cut(Drawn[s], x0, y0, Page.Width, Page.Height), Page, 0, 0,
                                         false))
                << "page " << Count0 << " on sheet " << s + 1;
          }
        }
    }
  }
}
#else
TEST(EnginePrinting, EveryLayoutPrintsEachPlacedPageAsTheInputPage) {
  GTEST_SKIP() << "dvipdfmx, xdvipdfmx or pdftoppm is not installed";
}
#endif
