// The selection in square brackets: page references by position in the file, by
// place in page-number order or by page number and run, ranges over either
// order, and blank pages.
#include "analysis/InputAnalysis.hpp"
#include "common/Console.hpp"
#include "pagespec/LayoutSettings.hpp"

std::uint16_t ParsePageRef(SpecText& S, const InputAnalysis& Analysis, Console& Con) {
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
    Con.Fatal("! Page " + IntToText(N) + "." + IntToText(R) + " not found");
  }

  const std::int32_t P = Negative ? Total - N : N - 1;
  if (P < 0 || P >= Total)
    Con.Fatal("! Invalid page count");
  if (RefKind == Kind::Sorted)
    return static_cast<std::uint16_t>(P);
  for (std::int32_t s = 0; s < Total; ++s)
    if (Analysis.PageOrder[static_cast<std::size_t>(s)] == P)
      return static_cast<std::uint16_t>(s);
  Con.Fatal("! Page sort error");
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
        Con.Fatal("! Invalid page count");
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
      if (Layout.SelectedCount == static_cast<std::int32_t>(MaxSelection))
        Con.Fatal("! too many pages selected");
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
    Con.Fatal("! No ']' found");
  ++S.Pos;
}
