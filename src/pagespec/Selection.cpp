// The selection in square brackets: page references by position in the file, by
// place in page-number order or by page number and run, ranges over either
// order, and blank pages.
#include "analysis/InputAnalysis.hpp"
#include "common/Console.hpp"
#include "pagespec/LayoutSettings.hpp"

namespace {
// "page 14: the document has 13 pages", or with a note of how pages are
// counted.
std::string PageCountDetail(std::string_view Reference, std::int32_t N, std::int32_t Total) {
  std::string Detail = "page ";
  Detail += Reference;
  Detail += ": ";
  const bool Sorted = Reference.starts_with("!");
  if (N == 0 && Reference.find('-') != std::string_view::npos)
    Detail += Sorted ? "pages from the end are counted from !-1, the last in page-number order; "
                     : "pages from the end are counted from -1, the last; ";
  else if (N == 0)
    Detail += Sorted ? "pages are counted from 1 in page-number order (!1); "
                     : "pages are counted from 1; ";
  Detail += "the document has ";
  Detail += IntToText(Total);
  Detail += Total == 1 ? " page" : " pages";
  return Detail;
}

// "page #7.1: no page is numbered 7 in run 1; the document has numbers ...",
// and the runs where the number is, if any.
std::string NumberDetail(std::string_view Reference, std::int32_t N, std::int32_t R,
                         const InputAnalysis& Analysis) {
  std::string Detail = "page ";
  Detail += Reference;
  Detail += ": ";
  if (R == 0) {
    Detail += "runs are counted from 1; ";
  } else {
    Detail += "no page is numbered ";
    Detail += IntToText(N);
    Detail += " in run ";
    Detail += IntToText(R);
    Detail += "; ";
  }
  Detail += "the document has ";
  Detail += PageNumberRuns(Analysis);
  // The same number in other runs: LaTeX numbers its front matter and its
  // text from 1 each.
  std::int32_t Found = 0;
  for (std::int32_t s = 0; s < Analysis.TotalPages && Found < 4; ++s) {
    const PageEntry& Entry = Analysis.PageTable[Analysis.PageOrder[static_cast<std::size_t>(s)]];
    if (Entry.BopPos == -1 || Entry.Count0 != N || Entry.Run < 0 || Entry.Run == R - 1)
      continue;
    if (Found == 0) {
      Detail += "; number ";
      Detail += IntToText(N);
      Detail += " is #";
    } else {
      Detail += " and #";
    }
    Detail += IntToText(N);
    Detail += '.';
    Detail += IntToText(Entry.Run + 1);
    ++Found;
  }
  return Detail;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

std::uint16_t ParsePageRef(SpecText& S, const InputAnalysis& Analysis, Console& Con) {
  const std::size_t Start = S.Pos;
  enum class Kind { Plain, Number, Sorted } RefKind = Kind::Plain;
  if (S.Peek() == '#') {
    RefKind = Kind::Number;
    ++S.Pos;
  } else if (S.Peek() == '!') {
    RefKind = Kind::Sorted;
    ++S.Pos;
  }
  bool Negative = false;
  if (S.Peek() == '-') {
    Negative = true;
    ++S.Pos;
  }
  const bool HasDigits = IsDigit(S.Peek());
  std::int32_t N = ParseNumber(S, Con);
  const std::int32_t Total = Analysis.TotalPages;

  if (RefKind == Kind::Number) {
    if (Negative)
      N = -N;
    // "#5.2" is page 5 of run 2; in "#5..#7" the dots are a range.
    std::int32_t R = 1;
    if (S.Peek() == '.' && S.Peek(1) != '.') {
      ++S.Pos;
      R = ParseNumber(S, Con);
    }
    // Count0 holds 16 bits, so a number outside them never matches. Pages the
    // chain of bops did not reach are never found by number.
    for (std::int32_t s = 0; s < Total; ++s) {
      const PageEntry& Entry = Analysis.PageTable[Analysis.PageOrder[static_cast<std::size_t>(s)]];
      if (Entry.BopPos != -1 && Entry.Count0 == N && Entry.Run == std::int64_t{R} - 1)
        return static_cast<std::uint16_t>(s);
    }
    std::string Message = "! Page ";
    Message += IntToText(N);
    Message += '.';
    Message += IntToText(R);
    Message += " not found";
    Con.Fatal(Message, NumberDetail(S.Text.substr(Start, S.Pos - Start), N, R, Analysis));
  }

  const std::int32_t P = Negative ? Total - N : N - 1;
  if (P < 0 || P >= Total)
    Con.Fatal("! Invalid page count",
              HasDigits ? PageCountDetail(S.Text.substr(Start, S.Pos - Start), N, Total)
                        : ArgumentDetail(S.Text, S.Pos, "a page number was expected here"));
  if (RefKind == Kind::Sorted)
    return static_cast<std::uint16_t>(P);
  for (std::int32_t s = 0; s < Total; ++s)
    if (Analysis.PageOrder[static_cast<std::size_t>(s)] == P)
      return static_cast<std::uint16_t>(s);
  std::string Detail = "page ";
  Detail += IntToText(P + 1);
  Detail += " of the file has no place in the page order: an internal fault";
  Con.Fatal("! Page sort error", Detail);
}

void ParseSelection(SpecText& S, const InputAnalysis& Analysis, LayoutSettings& Layout,
                    Console& Con) {
  if (S.Peek() != '[') {
    Layout.SelectAllPages(Analysis.TotalPages);
    return;
  }
  Layout.SelectionList.fill(0);
  Layout.SelectedCount = 0;
  ++S.Pos;
  while (!S.AtEnd()) {
    if (S.Peek() == ']')
      break;
    const std::size_t EntryStart = S.Pos;
    bool Blank = false;
    std::int32_t First = 0;
    if (S.Peek() == '*') {
      Blank = true;
      ++S.Pos;
    } else {
      First = ParsePageRef(S, Analysis, Con);
    }
    std::int32_t Second = First;
    char Operator = '.';
    if (S.Peek() == '.' || S.Peek() == '_') {
      // A blank names no page, so it cannot begin a range.
      if (Blank)
        Con.Fatal("! Invalid page count",
                  ArgumentDetail(S.Text, S.Pos, "a blank page (*) cannot begin a range"));
      Operator = S.Peek();
      while (S.Peek() == Operator)
        ++S.Pos;
      Second = ParsePageRef(S, Analysis, Con);
    }
    if (S.Peek() == ',' || S.Peek() == '/')
      ++S.Pos;
    // "_" walks the file order: turn both sorted positions into indices.
    if (Operator == '_') {
      First = Analysis.PageOrder[static_cast<std::size_t>(First)];
      Second = Analysis.PageOrder[static_cast<std::size_t>(Second)];
    }
    const std::int32_t Step = First <= Second ? 1 : -1;
    for (std::int32_t v = First;; v += Step) {
      if (Layout.SelectedCount == static_cast<std::int32_t>(MaxSelection)) {
        std::string What = "the selection passes ";
        What += std::to_string(MaxSelection);
        What += " pages, the most it holds, here";
        Con.Fatal("! too many pages selected", ArgumentDetail(S.Text, EntryStart, What));
      }
      std::int16_t Entry = -1;
      if (!Blank)
        Entry = static_cast<std::int16_t>(
            Operator == '.' ? Analysis.PageOrder[static_cast<std::size_t>(v)] : v);
      Layout.SelectionList[static_cast<std::size_t>(Layout.SelectedCount++)] = Entry;
      if (v == Second)
        break;
    }
  }
  if (S.AtEnd())
    Con.Fatal("! No ']' found",
              ArgumentDetail(S.Text, S.Pos, "the text ends where ']' was expected"));
  ++S.Pos;
}
