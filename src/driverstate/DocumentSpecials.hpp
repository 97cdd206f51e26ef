// The specials that drivers read for the whole document from page 1 (the
// paper, the document's information, bookmarks, the dvipdfmx configuration,
// the PDF version, hyperref's catalogue pdfmarks for dvips): when page 1 is
// not on the first sheet, its definitions, these among them, are written on
// the first sheet before any page.
#pragma once

#include <cstdint>

class InputAnalysis;

class DocumentSpecials {
public:
  // Every placed page in output order, before the preamble.
  void NotePlacedPage(std::int32_t Index, bool OnFirstSheet) {
    if (OnFirstSheet && Index == 0)
      PageOneOnFirstSheet = true;
  }
  // Page 1's definitions go on the first sheet before its pages: page 1 is
  // not among them, and the chain of bops reached it.
  [[nodiscard]] bool PageOneWrittenFirst(const InputAnalysis& Analysis) const;

private:
  bool PageOneOnFirstSheet = false;
};
