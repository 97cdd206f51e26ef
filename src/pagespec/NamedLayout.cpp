// The layouts by name: paper names and sizes, the fit of the pages on the
// sheet, the booklet's order, and the magnification and offsets written.
#include "pagespec/NamedLayout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>

#include "analysis/InputAnalysis.hpp"
#include "common/Console.hpp"
#include "dvi/Commands.hpp"
#include "input/InputAccess.hpp"
#include "pagespec/LayoutSettings.hpp"

namespace {
// TeX's units as fractions of a point.
struct TrueUnit {
  std::string_view Name;
  std::int64_t Num;
  std::int64_t Den;
};
constexpr std::array<TrueUnit, 9> TrueUnits{{{"pt", 1, 1},
                                             {"pc", 12, 1},
                                             {"in", 7227, 100},
                                             {"bp", 7227, 7200},
                                             {"cm", 7227, 254},
                                             {"mm", 7227, 2540},
                                             {"dd", 1238, 1157},
                                             {"cc", 14856, 1157},
                                             {"sp", 1, 65536}}};

// The papers by name, portrait, with the lengths the paper special is
// written in: millimetres for ISO and JIS, points for the American sizes.
struct NamedPaper {
  std::string_view Name;
  std::string_view Shown;
  std::string_view Width;
  std::string_view Height;
};
constexpr std::array<NamedPaper, 20> Papers{{
    {"a0", "A0", "841mm", "1189mm"},
    {"a1", "A1", "594mm", "841mm"},
    {"a2", "A2", "420mm", "594mm"},
    {"a3", "A3", "297mm", "420mm"},
    {"a4", "A4", "210mm", "297mm"},
    {"a5", "A5", "148mm", "210mm"},
    {"a6", "A6", "105mm", "148mm"},
    {"b4", "B4", "250mm", "353mm"},
    {"b5", "B5", "176mm", "250mm"},
    {"b6", "B6", "125mm", "176mm"},
    {"jisb4", "JIS B4", "257mm", "364mm"},
    {"jisb5", "JIS B5", "182mm", "257mm"},
    {"jisb6", "JIS B6", "128mm", "182mm"},
    {"letter", "letter", "614.295pt", "794.97pt"},           // 8.5in x 11in
    {"legal", "legal", "614.295pt", "1011.78pt"},            // 8.5in x 14in
    {"tabloid", "tabloid", "794.97pt", "1228.59pt"},         // 11in x 17in
    {"ledger", "ledger", "794.97pt", "1228.59pt"},           // the same sheet
    {"executive", "executive", "523.9575pt", "758.835pt"},   // 7.25in x 10.5in
    {"halfletter", "half letter", "397.485pt", "614.295pt"}, // 5.5in x 8.5in
    {"statement", "statement", "397.485pt", "614.295pt"},    // the same sheet
}};

// The largest length a DVI file holds in its 32-bit fields.
constexpr std::int64_t MaxLength = 0x7FFFFFFF;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number at the start of a text, "12", "12.5" or ".5": its whole
// part, at most IntegerCap (larger ones are kept there, for a range check to
// refuse), and its fraction as Fraction / Scale, of as many digits as keep
// Scale at most ScaleCap (later ones are too small to count).
struct Decimal {
  std::int64_t Integer = 0;
  std::int64_t Fraction = 0;
  std::int64_t Scale = 1;
  std::size_t Length = 0; // the characters read
  bool Digits = false;    // whether any digit was read
};
Decimal ReadDecimal(std::string_view Text, std::int64_t IntegerCap, std::int64_t ScaleCap) {
  Decimal D;
  std::size_t& k = D.Length;
  for (; k < Text.size() && IsDigit(Text[k]); ++k, D.Digits = true)
    D.Integer = std::min<std::int64_t>(D.Integer * 10 + (Text[k] - '0'), IntegerCap);
  if (k < Text.size() && Text[k] == '.')
    for (++k; k < Text.size() && IsDigit(Text[k]); ++k, D.Digits = true)
      if (D.Scale < ScaleCap) {
        D.Fraction = D.Fraction * 10 + (Text[k] - '0');
        D.Scale *= 10;
      }
  return D;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

// n / d rounded, halves away from zero; d > 0.
std::int64_t RoundDiv(std::int64_t n, std::int64_t d) {
  const std::int64_t q = n / d;
  const std::int64_t r = n % d;
  if (r >= 0 ? r >= d - r : -r >= d + r)
    return q + (n >= 0 ? 1 : -1);
  return q;
}

// A length in points with at most five decimals, for the paper special.
std::string PointsText(std::int64_t Sp) {
  const std::int64_t HundredThousandths = RoundDiv(Sp * 100000, 65536);
  std::string Text = std::to_string(HundredThousandths / 100000);
  std::string Fraction = std::to_string(100000 + HundredThousandths % 100000).substr(1);
  while (!Fraction.empty() && Fraction.back() == '0')
    Fraction.pop_back();
  if (!Fraction.empty())
    Text += "." + Fraction;
  return Text + "pt";
}

// The factor of a grid: the smaller of the two ratios of cell to page.
double GridFactor(std::int64_t SheetW, std::int64_t SheetH, std::int32_t Columns, std::int32_t Rows,
                  const PaperSize& Page) {
  return std::min(static_cast<double>(SheetW) / static_cast<double>(Columns * Page.Width),
                  static_cast<double>(SheetH) / static_cast<double>(Rows * Page.Height));
}

std::string Counted(std::int64_t n, std::string_view Word) {
  return std::to_string(n) + " " + std::string(Word) + (n == 1 ? "" : "s");
}
} // namespace

PaperSize PaperSize::Turned(bool Landscape) const {
  PaperSize P = *this;
  if ((Width > Height) != Landscape)
    std::swap(P.Width, P.Height);
  if (Width != P.Width) {
    const auto Comma = SpecialText.find(',');
    P.SpecialText = SpecialText.substr(Comma + 1) + "," + SpecialText.substr(0, Comma);
  }
  return P;
}

std::optional<std::int64_t> ReadTrueLength(std::string_view Text) {
  // Past 10^10 of any unit the length is beyond DVI's lengths; digits past
  // the ninth of the fraction are far below a scaled point.
  const Decimal D = ReadDecimal(Text, 10'000'000'000, 1'000'000'000);
  if (!D.Digits)
    return std::nullopt;
  std::string_view Unit = Text.substr(D.Length);
  if (Unit.starts_with("true"))
    Unit.remove_prefix(4);
  for (const TrueUnit& U : TrueUnits) {
    if (Unit != U.Name)
      continue;
    // (Integer + Fraction / Scale) * 65536 * Num / Den, rounded, in two parts
    // that stay within 64 bits.
    const double Value = (static_cast<double>(D.Integer) +
                          static_cast<double>(D.Fraction) / static_cast<double>(D.Scale)) *
                         65536.0 * static_cast<double>(U.Num) / static_cast<double>(U.Den);
    if (Value > 4.0 * MaxLength)
      return MaxLength + 1; // beyond what DVI holds, whatever the rounding
    return std::llround(Value);
  }
  return std::nullopt;
}

std::optional<PaperSize> ReadPaperLengths(std::string_view Text) {
  const auto Comma = Text.find(',');
  if (Comma == std::string_view::npos)
    return std::nullopt;
  const auto Width = ReadTrueLength(Text.substr(0, Comma));
  const auto Height = ReadTrueLength(Text.substr(Comma + 1));
  if (!Width || !Height)
    return std::nullopt;
  PaperSize P;
  P.Width = *Width;
  P.Height = *Height;
  P.Name = std::string(Text);
  P.SpecialText = PointsText(P.Width) + "," + PointsText(P.Height);
  return P;
}

std::string KnownPapers() {
  std::string Names;
  for (const NamedPaper& P : Papers)
    Names += (Names.empty() ? "" : ", ") + std::string(P.Name);
  return Names;
}

std::optional<PaperSize> FindPaper(std::string_view Name) {
  for (const NamedPaper& P : Papers) {
    if (!SameName(Name, P.Name))
      continue;
    PaperSize Size;
    Size.Width = *ReadTrueLength(P.Width);
    Size.Height = *ReadTrueLength(P.Height);
    Size.Name = std::string(P.Shown);
    Size.SpecialText = std::string(P.Width) + "," + std::string(P.Height);
    return Size;
  }
  return std::nullopt;
}

SheetPaper ParsePaper(std::string_view Text, std::string_view Option, Console& Con) {
  SheetPaper Sheet;
  std::string_view Size = Text;
  if (const auto Colon = Text.rfind(':'); Colon != std::string_view::npos) {
    const std::string_view Turn = Text.substr(Colon + 1);
    if (SameName(Turn, "landscape"))
      Sheet.Turn = PaperTurn::Landscape;
    else if (SameName(Turn, "portrait"))
      Sheet.Turn = PaperTurn::Portrait;
    else
      Con.ShowUsageFor(std::string(Option) +
                       " takes \"landscape\" or \"portrait\" after its \":\", not \"" +
                       std::string(Turn) + "\"");
    Size = Text.substr(0, Colon);
  }
  if (Size.find(',') != std::string_view::npos) {
    const auto Lengths = ReadPaperLengths(Size);
    if (!Lengths)
      Con.ShowUsageFor(
          std::string(Option) +
          " takes a paper name or two lengths with units, such as 297mm,210mm, not \"" +
          std::string(Size) + "\"");
    Sheet.Size = *Lengths;
  } else if (const auto Named = FindPaper(Size)) {
    Sheet.Size = *Named;
  } else {
    std::string Detail = "unknown paper ";
    Detail += Quoted(Size);
    Detail += " for ";
    Detail += Option;
    Detail += ": give a paper name (";
    Detail += KnownPapers();
    Detail += ") or the width and height with units, such as 297mm,210mm";
    Con.Fatal("! unknown paper \"" + std::string(Size.substr(0, 40)) + "\" for " +
                  std::string(Option) + "; known: " + KnownPapers() + ", or W,H",
              Detail);
  }
  if (Sheet.Size.Width <= 0 || Sheet.Size.Height <= 0 || Sheet.Size.Width > MaxLength ||
      Sheet.Size.Height > MaxLength) {
    const bool Width = Sheet.Size.Width <= 0 || Sheet.Size.Width > MaxLength;
    const std::int64_t Wrong = Width ? Sheet.Size.Width : Sheet.Size.Height;
    std::string Detail(Option);
    Detail += ' ';
    Detail += Quoted(Size);
    Detail += Width ? ": the width is " : ": the height is ";
    Detail += Wrong <= 0 ? "not above 0" : "more than 32767pt, the most DVI measures";
    Con.Fatal("! " + std::string(Option) + " " + std::string(Size.substr(0, 40)) +
                  ": a size must be above 0 and at most 2147483647sp (32767pt)",
              Detail);
  }
  return Sheet;
}

SheetPaper SystemPaper(const char* Environment, const std::string& PaperFile, Console& Con) {
  if (Environment != nullptr && *Environment != '\0')
    return ParsePaper(Environment, "PAPERSIZE", Con);
  std::ifstream File(PaperFile);
  std::string Line;
  while (File && std::getline(File, Line)) {
    const auto First = Line.find_first_not_of(" \t\r");
    if (First == std::string::npos || Line[First] == '#')
      continue;
    const auto End = Line.find_first_of(" \t\r", First);
    return ParsePaper(Line.substr(First, End - First), PaperFile, Con);
  }
  SheetPaper A4;
  A4.Size = *FindPaper("a4");
  return A4;
}

// The page's commands are passed over by their lengths up to its eop; the
// walk ends at any command that cannot stand in a page, and never reads
// past the postamble.
std::optional<PaperSize> PagePaper(InputAccess& In, const InputAnalysis& Analysis,
                                   std::int32_t Index) {
  std::optional<PaperSize> Found;
  if (Index < 0 || Index >= Analysis.TotalPages)
    return Found;
  const InputPos Bop = Analysis.PageTable[static_cast<std::size_t>(Index)].BopPos;
  if (Bop == -1)
    return Found;
  const InputPos Limit = Analysis.PostamblePos;
  InputPos Pos = Bop + Dvi::bop_length;
  while (Pos < Limit) {
    const std::uint8_t op = In.ReadByte(Pos);
    if (DviCommands::IsSpecial(op)) {
      const std::int64_t Length = DviCommands::SpecialLength(In, Pos, Limit);
      if (Length < 0)
        break;
      const InputPos Text = DviCommands::SpecialTextPos(op, Pos);
      const std::int64_t k = Pos + Length - Text;
      if (k > Limit - Text)
        break;
      constexpr std::string_view Key = "papersize=";
      if (k > std::ssize(Key) && k <= 255) {
        std::string Special;
        for (std::int64_t i = 0; i < k; ++i)
          Special += static_cast<char>(In.ReadByte(Text + i));
        // The drivers take the last; one of no size, or of more than DVI's
        // lengths hold, gives no page to fit.
        if (Special.starts_with(Key))
          if (auto Size = ReadPaperLengths(std::string_view(Special).substr(Key.size()));
              Size && Size->Width > 0 && Size->Height > 0 && Size->Width <= MaxLength &&
              Size->Height <= MaxLength)
            Found = Size;
      }
      Pos = Text + k;
    } else if (const std::int64_t Len =
                   DviCommands::CommandLength(In, Analysis.Dialect, Pos, Limit);
               Len > 0) {
      Pos += Len;
    } else {
      break; // eop, a command that cannot stand in a page, or one cut by the postamble
    }
  }
  return Found;
}

std::optional<std::int64_t> ReadScale(std::string_view Text) {
  bool Percent = false;
  if (Text.ends_with('%')) {
    Percent = true;
    Text.remove_suffix(1);
  }
  // A factor past 1000000 makes any magnification too large: it is kept
  // just past it, where the magnification's range refuses it.
  const Decimal D = ReadDecimal(Text, 1'000'001, 100'000'000);
  if (!D.Digits || D.Length != Text.size())
    return std::nullopt;
  // Millionths: 1e6 per unit, or 1e4 per percent.
  const std::int64_t PerUnit = Percent ? 10'000 : 1'000'000;
  return D.Integer * PerUnit + RoundDiv(D.Fraction * PerUnit, D.Scale);
}

std::vector<std::int32_t> BookletOrder(std::int32_t Count, std::int32_t Signature, bool RightToLeft,
                                       BookletSides Sides) {
  std::vector<std::int32_t> Order;
  const std::int32_t Padded = (Count + 3) / 4 * 4;
  const std::int32_t PerBooklet = Signature > 0 ? Signature : Padded;
  for (std::int32_t Base = 0; Base < Count; Base += PerBooklet) {
    const std::int32_t m = PerBooklet;
    const auto Place = [&](std::int32_t Left, std::int32_t Right) {
      if (RightToLeft)
        std::swap(Left, Right);
      for (const std::int32_t p : {Left, Right})
        Order.push_back(Base + p < Count ? Base + p : -1);
    };
    for (std::int32_t s = 0; s < m / 4; ++s) {
      if (Sides != BookletSides::Backs)
        Place(m - 1 - 2 * s, 2 * s);
      if (Sides != BookletSides::Fronts)
        Place(2 * s + 1, m - 2 - 2 * s);
    }
  }
  return Order;
}

Fit ChooseFit(std::int32_t Columns, std::int32_t Rows, std::int32_t Cells, bool Halves,
              const SheetPaper& Sheet, const PaperSize& Page, std::int32_t InputMag,
              std::int64_t ScaleMillionths) {
  Fit Best;
  double BestFactor = -1;
  for (const bool Landscape : {false, true}) {
    if ((Sheet.Turn == PaperTurn::Portrait && Landscape) ||
        (Sheet.Turn == PaperTurn::Landscape && !Landscape))
      continue;
    const PaperSize S = Sheet.Size.Turned(Landscape);
    for (std::int32_t c = 1; c <= 32; ++c) {
      std::int32_t r = Rows;
      if (Halves) { // side by side on a landscape sheet, one above the other on a portrait one
        if (c != (Landscape ? 2 : 1))
          continue;
        r = Landscape ? 1 : 2;
      } else if (Columns > 0 && c != Columns) {
        continue;
      } else if (Columns == 0) {
        if (Cells % c != 0)
          continue;
        r = Cells / c;
      }
      const double Factor = GridFactor(S.Width, S.Height, c, r, Page);
      // Landscape comes second: on a tie it wins only with fewer rows or as many.
      if (Factor > BestFactor ||
          (Factor == BestFactor && (r < Best.Rows || (r == Best.Rows && Landscape)))) {
        BestFactor = Factor;
        Best.Columns = c;
        Best.Rows = r;
        Best.Landscape = Landscape;
      }
    }
  }
  const PaperSize S = Sheet.Size.Turned(Best.Landscape);
  if (ScaleMillionths > 0) {
    Best.Magnification = RoundDiv(std::int64_t{InputMag} * ScaleMillionths, 1'000'000);
  } else {
    const std::int64_t m = InputMag;
    Best.Magnification = std::min(RoundDiv(m * (S.Width / Best.Columns), Page.Width),
                                  RoundDiv(m * (S.Height / Best.Rows), Page.Height));
  }
  return Best;
}

// With the corner cx as C / (2m) hundredths of a scaled point:
// ((cx - 1in) / S + 1in / m) DVI units, magnifications in thousandths, is
// (5 (C - 2m I) + 10 I S) / (m S) with I the inch in hundredths of sp.
std::int64_t CornerOffset(std::int64_t Corner, std::int32_t InputMag, std::int64_t OutputMag) {
  const std::int64_t m = InputMag;
  const std::int64_t Numerator =
      5 * (Corner - 2 * m * TrueInchCentiSp) + 10 * TrueInchCentiSp * OutputMag;
  return RoundDiv(Numerator, m * OutputMag);
}

// cx = Cell + (CellLength - Page S / m) / 2.
std::int64_t CentredOffset(std::int64_t Cell, std::int64_t CellLength, std::int64_t Page,
                           std::int32_t InputMag, std::int64_t OutputMag) {
  const std::int64_t m = InputMag;
  return CornerOffset(100 * (2 * m * Cell + m * CellLength - Page * OutputMag), InputMag,
                      OutputMag);
}

// cx = Full S / m.
std::int64_t ScaledOffset(std::int64_t Full, std::int32_t InputMag, std::int64_t OutputMag) {
  return CornerOffset(200 * Full * OutputMag, InputMag, OutputMag);
}

std::string PercentText(std::int64_t OutputMag, std::int32_t InputMag) {
  const std::int64_t Tenths = RoundDiv(OutputMag * 1000, InputMag);
  std::string Text = std::to_string(Tenths / 10);
  if (Tenths % 10 != 0) {
    Text += '.';
    Text += std::to_string(Tenths % 10);
  }
  return Text;
}

std::string MakeLayout(const LayoutOptions& Options, const SheetPaper& Sheet, const PaperSize& Page,
                       std::int32_t InputMag, LayoutSettings& Layout, Console& Con) {
  std::int32_t Columns = Options.Columns;
  std::int32_t Rows = Options.Rows;
  std::int32_t Cells = Options.Cells;
  if (Options.Kind == LayoutKind::Own) {
    Columns = Rows = 1;
  }
  Fit F = ChooseFit(Columns, Rows, Cells, Options.Kind == LayoutKind::Booklet, Sheet, Page,
                    InputMag, Options.ScaleMillionths);
  if (Options.Kind == LayoutKind::Own) {
    // The first argument's sheet: landscape when its pages reach farther
    // across than down, unless the option says.
    std::int64_t Wide = 0;
    std::int64_t Tall = 0;
    for (std::size_t j = 0; j < Layout.SlotCount; ++j) {
      Wide = std::max<std::int64_t>(Wide, Layout.SheetLayout[j].XOffset + Page.Width);
      Tall = std::max<std::int64_t>(Tall, Layout.SheetLayout[j].YOffset + Page.Height);
    }
    F.Landscape =
        Sheet.Turn == PaperTurn::Landscape || (Sheet.Turn == PaperTurn::Either && Wide > Tall);
    if (Options.ScaleMillionths == 0)
      F.Magnification = InputMag;
  }
  const std::int64_t S = F.Magnification;
  if (S < 1 || S > 1'000'000) {
    std::string Detail =
        Options.ScaleMillionths != 0 ? "the --scale factor" : "the fit to the sheet";
    Detail += " times the input's magnification ";
    Detail += std::to_string(InputMag);
    Detail += " gives ";
    Detail += std::to_string(S);
    Detail += ", and DVI's magnification goes from 1 to 1000000";
    Con.Fatal("! the pages' factor makes the magnification " + std::to_string(S) +
                  ", out of range [1..1000000]",
              Detail);
  }
  const PaperSize Paper = Sheet.Size.Turned(F.Landscape);
  const auto Checked = [&](std::int64_t Offset) {
    if (Offset < INT32_MIN || Offset > INT32_MAX) {
      std::string Detail = "an offset on the sheet comes to ";
      Detail += std::to_string(Offset);
      Detail += " DVI units at magnification ";
      Detail += std::to_string(S);
      Detail += ", beyond the 2147483647 DVI holds: give smaller offsets or a smaller factor";
      Con.Fatal("! an offset on the sheet is too large for DVI at magnification " +
                    std::to_string(S),
                Detail);
    }
    return static_cast<std::int32_t>(Offset);
  };
  Layout.OutputMagnification = S;
  Layout.PaperSpecial = "papersize=" + Paper.SpecialText;
  const std::string Where = " of " + Paper.Name + (F.Landscape ? " landscape" : " portrait") +
                            ", pages at " + PercentText(S, InputMag) + " %";

  if (Options.Kind == LayoutKind::Own) {
    for (std::size_t j = 0; j < Layout.SlotCount; ++j) {
      SheetSlot& Slot = Layout.SheetLayout[j];
      Slot.XOffset = Checked(ScaledOffset(Slot.XOffset, InputMag, S));
      Slot.YOffset = Checked(ScaledOffset(Slot.YOffset, InputMag, S));
    }
    return "the first argument's layout on sheets" + Where;
  }

  // The pages the selection holds, before the blanks that fill the sheets.
  std::int64_t Pages = 0;
  for (std::int32_t k = 0; k < Layout.SelectedCount; ++k)
    Pages += Layout.SelectionList[static_cast<std::size_t>(k)] >= 0 ? 1 : 0;
  const std::int32_t CellCount = F.Columns * F.Rows;
  std::int64_t Places = 0;
  std::int64_t Sheets = 0;
  std::string What;
  if (Options.Kind == LayoutKind::Booklet) {
    const std::vector<std::int32_t> Order =
        BookletOrder(Layout.SelectedCount, Options.Signature, Options.RightToLeft, Options.Sides);
    if (Order.size() > MaxSelection) {
      std::string Detail = "the booklet of the ";
      Detail += std::to_string(Layout.SelectedCount);
      Detail += " pages selected, with the blanks its sheets need, takes ";
      Detail += std::to_string(Order.size());
      Detail += " places, and a run holds ";
      Detail += std::to_string(MaxSelection);
      Detail += ": select fewer pages, such as [1..1000]";
      Con.Fatal("! the booklet takes " + std::to_string(Order.size()) + " places, more than " +
                    std::to_string(MaxSelection),
                Detail);
    }
    const auto Selected = Layout.SelectionList;
    for (std::size_t k = 0; k < Order.size(); ++k)
      Layout.SelectionList[k] =
          Order[k] < 0 ? std::int16_t{-1} : Selected[static_cast<std::size_t>(Order[k])];
    Layout.SelectedCount = static_cast<std::int32_t>(Order.size());
    const std::int64_t Sides = Options.Sides == BookletSides::Both ? 4 : 2;
    Places = static_cast<std::int64_t>(Order.size()) * 4 / Sides;
    Sheets = static_cast<std::int64_t>(Order.size()) / Sides;
    What = "booklet";
    if (Options.Signature > 0)
      What += " in signatures of " + std::to_string(Options.Signature);
    if (Options.Sides != BookletSides::Both)
      What += Options.Sides == BookletSides::Fronts ? ", fronts" : ", backs";
    if (Options.RightToLeft)
      What += ", bound on the right";
  } else {
    Sheets = (Layout.SelectedCount + CellCount - 1) / CellCount;
    Places = Layout.SelectedCount;
    What = std::to_string(CellCount) + " up, " + std::to_string(F.Columns) + " x " +
           std::to_string(F.Rows);
    if (Options.RightToLeft)
      What += ", right to left";
  }
  Layout.Modulo = static_cast<std::int16_t>(CellCount);
  Layout.SlotCount = static_cast<std::uint16_t>(CellCount);
  Layout.ScaleNum = Layout.ScaleDen = 1;
  Layout.SheetLayout.fill(SheetSlot{});
  const std::int64_t CellW = Paper.Width / F.Columns;
  const std::int64_t CellH = Paper.Height / F.Rows;
  for (std::int32_t j = 0; j < CellCount; ++j) {
    std::int32_t Column = j % F.Columns;
    if (Options.RightToLeft && Options.Kind == LayoutKind::Nup)
      Column = F.Columns - 1 - Column; // a booklet's order swaps its pages
    const std::int32_t Row = j / F.Columns;
    SheetSlot& Slot = Layout.SheetLayout[static_cast<std::size_t>(j)];
    Slot.PageInGroup = j;
    Slot.XOffset = Checked(CentredOffset(Column * CellW, CellW, Page.Width, InputMag, S));
    Slot.YOffset = Checked(CentredOffset(Row * CellH, CellH, Page.Height, InputMag, S));
  }
  const std::int64_t Blanks = Places - Pages;
  return What + ": " + Counted(Pages, "page") +
         (Options.Kind == LayoutKind::Booklet && Blanks > 0 ? " and " + Counted(Blanks, "blank")
                                                            : "") +
         " on " + Counted(Sheets, "sheet") + Where;
}
