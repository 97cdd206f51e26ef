// The layouts by name: a booklet, or n pages up in a grid, fitted to a sheet
// of paper; and the magnification, the offsets and the paper special that
// make the output print as it stands with the drivers' plain commands.
//
// The drivers put the DVI origin one true inch right of and below the
// sheet's top left corner at any magnification, and scale everything on the
// pages by the file's magnification. So a page whose top left corner must
// stand at cx (true length from the sheet's left edge), in an output of
// magnification S made from an input of magnification m, is moved right by
// (cx - 1in) / S + 1in / m DVI units, S and m as ratios; the same downwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Console;
class InputAccess;
class InputAnalysis;
struct LayoutSettings;

// One true inch in hundredths of a scaled point: 72.27pt exactly.
inline constexpr std::int64_t TrueInchCentiSp = 473628672;

// A size of paper in true scaled points, and the name it is shown by.
struct PaperSize {
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  std::string Name;        // "A4", "letter", or the lengths as given
  std::string SpecialText; // the lengths for "papersize=", such as "210mm,297mm"
  [[nodiscard]] PaperSize Turned(bool Landscape) const;
};

enum class PaperTurn : std::uint8_t { Either, Portrait, Landscape };

struct SheetPaper {
  PaperSize Size;
  PaperTurn Turn = PaperTurn::Either;
};

enum class LayoutKind : std::uint8_t { Own, Booklet, Nup };
enum class BookletSides : std::uint8_t { Both, Fronts, Backs };

// What the options ask for. Own: the first argument's layout, scaled or on a
// paper of its own when those options are given.
struct LayoutOptions {
  LayoutKind Kind = LayoutKind::Own;
  BookletSides Sides = BookletSides::Both;
  std::int32_t Signature = 0; // pages per booklet; 0: one booklet of them all
  std::int32_t Cells = 0;     // --nup N: the grid is chosen
  std::int32_t Columns = 0;   // --nup CxR: the grid is fixed
  std::int32_t Rows = 0;
  bool RightToLeft = false;
  std::optional<SheetPaper> Paper;
  std::optional<PaperSize> PageSize;
  std::int64_t ScaleMillionths = 0; // --scale; 0: the fit
  // Whether any option changes the output; without one the run is as it
  // always was.
  [[nodiscard]] bool ChangeOutput() const {
    return Kind != LayoutKind::Own || Paper || PageSize || ScaleMillionths != 0 || RightToLeft ||
           Signature != 0;
  }
};

// A length in TeX's units with a unit always given, "true" allowed before the
// unit ("210mm", "597.50787pt", "297truemm"), read whole; in true scaled
// points, rounded. std::nullopt when Text is not such a length.
[[nodiscard]] std::optional<std::int64_t> ReadTrueLength(std::string_view Text);
// "W,H" of two such lengths.
[[nodiscard]] std::optional<PaperSize> ReadPaperLengths(std::string_view Text);

// The papers known by name, as "a4, a5, ...".
[[nodiscard]] std::string KnownPapers();
// A paper by name (any case), or std::nullopt.
[[nodiscard]] std::optional<PaperSize> FindPaper(std::string_view Name);
// The value of --paper or --page-size: a name or "W,H", then optionally
// ":landscape" or ":portrait". An unknown name is fatal with the names
// known; a size of 0 or beyond DVI's 32-bit lengths too. Option names the
// option in the messages.
[[nodiscard]] SheetPaper ParsePaper(std::string_view Text, std::string_view Option, Console& Con);
// The system's default paper as Unix tools find it: the PAPERSIZE variable
// (Environment, nullptr when unset), else the first word of the file
// PaperFile that is not a comment (/etc/papersize), else A4.
[[nodiscard]] SheetPaper SystemPaper(const char* Environment, const std::string& PaperFile,
                                     Console& Con);
// The last "papersize=" special of page Index that gives a size, its
// lengths read as true lengths; std::nullopt when it has none.
[[nodiscard]] std::optional<PaperSize> PagePaper(InputAccess& In, const InputAnalysis& Analysis,
                                                 std::int32_t Index);

// The factor of a --scale value ("0.707", "70.7%") in millionths, or
// std::nullopt when Text is no such factor.
[[nodiscard]] std::optional<std::int64_t> ReadScale(std::string_view Text);

// The booklet's order: for each sheet side in output order, its left and
// right pages as positions of the selection (Count of them), -1 for a
// blank. Sheet s of a booklet of m pages (padded to a multiple of 4, or to
// Signature) has m-1-2s and 2s on its front, 2s+1 and m-2-2s on its back.
[[nodiscard]] std::vector<std::int32_t> BookletOrder(std::int32_t Count, std::int32_t Signature,
                                                     bool RightToLeft, BookletSides Sides);

// The grid and the sheet's orientation chosen, and the output's
// magnification in thousandths.
struct Fit {
  std::int32_t Columns = 1;
  std::int32_t Rows = 1;
  bool Landscape = false;
  std::int64_t Magnification = 0;
};
// The grid and orientation that give the pages the largest factor (on a tie
// fewer rows, then landscape), among Columns x Rows (both given), every grid
// of Cells cells, or with Halves the sheet's two halves (2 x 1 on landscape,
// 1 x 2 on portrait), on the sheet in either orientation or the one Turn forces;
// the magnification fits the page into its cell, or is the input's times
// ScaleMillionths when that is not 0, rounded to whole thousandths.
[[nodiscard]] Fit ChooseFit(std::int32_t Columns, std::int32_t Rows, std::int32_t Cells,
                            bool Halves, const SheetPaper& Sheet, const PaperSize& Page,
                            std::int32_t InputMag, std::int64_t ScaleMillionths);

// The DVI offset that puts a page's corner at a place on the sheet, in one
// direction: the corner given, as Corner / (200 m) scaled points from the
// sheet's edge. Rounded, halves away from zero.
[[nodiscard]] std::int64_t CornerOffset(std::int64_t Corner, std::int32_t InputMag,
                                        std::int64_t OutputMag);
// The offset of a page of length Page (true sp) centred in the cell that
// begins at Cell and is CellLength long.
[[nodiscard]] std::int64_t CentredOffset(std::int64_t Cell, std::int64_t CellLength,
                                         std::int64_t Page, std::int32_t InputMag,
                                         std::int64_t OutputMag);
// The offset of a page whose corner stands, at full size, Full sp from the
// sheet's corner, when it is scaled about its corner with the sheet.
[[nodiscard]] std::int64_t ScaledOffset(std::int64_t Full, std::int32_t InputMag,
                                        std::int64_t OutputMag);

// A magnification ratio as a percentage with one decimal at most: "70.7".
[[nodiscard]] std::string PercentText(std::int64_t OutputMag, std::int32_t InputMag);

// Fills Layout for the named layout that Options ask for, on Sheet with pages
// of Page's size, from the selection that Layout holds; or, for Own, turns
// the first argument's offsets (in scaled points, at full size) into the
// offsets of the magnified output. Returns the console's line that says what
// is made. Fatal on a magnification or an offset out of range.
std::string MakeLayout(const LayoutOptions& Options, const SheetPaper& Sheet, const PaperSize& Page,
                       std::int32_t InputMag, LayoutSettings& Layout, Console& Con);
