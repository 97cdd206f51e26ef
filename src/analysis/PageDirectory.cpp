// The page directory: every page's bop and page number in file order, the runs
// in which no page number repeats, and the pages sorted by run and page number.
#include <array>
#include <bitset>
#include <string>
#include <utility>

#include "analysis/InputAnalysis.hpp"
#include "common/Console.hpp"
#include "input/InputAccess.hpp"

void InputAnalysis::BuildPageDirectory() {
  std::int32_t n = TotalPages; // entries still to fill, from the end
  std::int32_t p = In.ReadPointer(InputPos{PostamblePos} + 1);
  if (p == -1)
    Con.Fatal("! empty DVI file", In.Called() + " has no page: its postamble points to none");
  // Every pointer of the chain points back, before the command that holds it:
  // one that points forward or to itself would enter pages twice.
  const auto CheckPointsBack = [&](std::int32_t Pointer, std::int32_t Holder) {
    if (Pointer != -1 && Pointer >= Holder)
      Con.Fatal("! DVI file malformed; impossible pointer",
                In.Called() + " is damaged: the pointer to the page before byte " +
                    std::to_string(Holder) + " leads forward, to byte " + std::to_string(Pointer));
  };
  CheckPointsBack(p, PostamblePos);
  // bop c0[4] ... c9[4] p[4]. At most TotalPages steps. The bops are read past
  // the block cache: the walk touches 45 bytes of every page, and the pages are
  // read through the cache later. After a short page, the read of a bop takes
  // in the bytes before it as well, where the bops of the pages before most
  // likely lie, so that a run of short pages costs one read of the file for
  // ten bops or more; after a longer page, each bop is read on its own, since
  // moving a page's worth of bytes costs about as much as one more read. The
  // checks come in the order of reading the fields one by one: the opcode, the
  // count and the back pointer.
  constexpr std::int64_t ShortPage = InputAccess::DirectWindowSize / 10;
  std::int64_t LastPageLength = ShortPage + 1; // nothing known before the last page
  std::array<std::uint8_t, Dvi::bop_length> Bop{};
  const auto Quad = [&Bop](std::size_t k) {
    return static_cast<std::int32_t>(std::uint32_t{Bop[k]} << 24 | std::uint32_t{Bop[k + 1]} << 16 |
                                     std::uint32_t{Bop[k + 2]} << 8 | std::uint32_t{Bop[k + 3]});
  };
  while (n > 0 && p != -1) {
    const std::int64_t Behind =
        LastPageLength <= ShortPage ? InputAccess::DirectWindowSize - Dvi::bop_length : 0;
    const std::int64_t Got = In.ReadDirect(p, Bop.data(), Dvi::bop_length, Behind);
    if (Got == 0)
      In.RefuseOffset();
    if (Bop[0] != Dvi::bop)
      Con.Fatal("! missed a bop somehow", In.Called() + " is damaged: byte " + std::to_string(p) +
                                              ", where a page should begin, holds command " +
                                              std::to_string(Bop[0]) + ", not bop (139)");
    if (Got < Dvi::bop_length) // the bop runs past the end of the file
      In.RefuseOffset();
    --n;
    PageEntry& Entry = PageTable[static_cast<std::size_t>(n)];
    Entry.BopPos = p;
    Entry.Count0 = static_cast<std::int16_t>(Quad(1)); // low 16 bits
    const std::int32_t Previous = Quad(41);
    In.CheckPointer(Previous);
    CheckPointsBack(Previous, p);
    LastPageLength = std::int64_t{p} - Previous;
    p = Previous;
  }
  // The chain goes on after as many pages as the postamble counts: the count is
  // wrong (TeX itself writes it modulo 65536), and the first pages would be lost.
  if (p != -1)
    Con.Fatal("! impossible page count value", In.Called() +
                                                   " has more pages than its postamble counts (" +
                                                   std::to_string(TotalPages) + ")");
  // Pages the chain did not reach are marked missing, so that nothing ever reads
  // or copies them: they are placed as blanks.
  for (std::int32_t k = 0; k < n; ++k)
    PageTable[static_cast<std::size_t>(k)] = PageEntry{};
  if (n > 0)
    Con.ReportMessage("some pages are missing",
                      "the chain of pages of " + In.Called() + " ends after " +
                          std::to_string(TotalPages - n) + " of the " + std::to_string(TotalPages) +
                          " its postamble counts: the first " + std::to_string(n) +
                          " are left blank");

  for (std::int32_t k = 0; k < TotalPages; ++k)
    PageOrder[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(k);
  NumberRuns(n);
  SortPages(0, TotalPages - 1);
}

// A run is a stretch of consecutive pages, cut greedily from the first page
// found, in which no page number occurs twice. A page opens a new run as soon as
// its number repeats any number of the current run.
void InputAnalysis::NumberRuns(std::int32_t First) {
  std::bitset<65536> InRun; // the page numbers (as 16-bit values) of the current run
  std::int16_t Run = 0;
  std::int32_t RunStart = First;
  for (std::int32_t i = First; i < TotalPages; ++i) {
    PageEntry& Entry = PageTable[static_cast<std::size_t>(i)];
    const auto Key = static_cast<std::uint16_t>(Entry.Count0);
    if (InRun[Key]) {
      for (std::int32_t k = RunStart; k < i; ++k)
        InRun[static_cast<std::uint16_t>(PageTable[static_cast<std::size_t>(k)].Count0)] = false;
      ++Run;
      RunStart = i;
    }
    InRun[Key] = true;
    Entry.Run = Run;
  }
}

bool InputAnalysis::ComparePages(std::uint16_t a, std::uint16_t b) const {
  const PageEntry& A = PageTable[a];
  const PageEntry& B = PageTable[b];
  if (A.Run != B.Run)
    return A.Run < B.Run;
  if (A.Count0 != B.Count0)
    return A.Count0 < B.Count0;
  return a < b; // only missing pages share a key: keep them in file order
}

// Quicksort of the 16-bit page indices; the entries of PageTable never move, so
// the pivot's key stays put while positions are exchanged.
void InputAnalysis::SortPages(std::int32_t lo, std::int32_t hi) {
  std::int32_t i = lo;
  std::int32_t j = hi;
  const std::uint16_t Pivot = PageOrder[static_cast<std::size_t>((lo + hi) / 2)];
  while (i <= j) {
    while (ComparePages(PageOrder[static_cast<std::size_t>(i)], Pivot))
      ++i;
    while (ComparePages(Pivot, PageOrder[static_cast<std::size_t>(j)]))
      --j;
    if (i <= j) {
      std::swap(PageOrder[static_cast<std::size_t>(i)], PageOrder[static_cast<std::size_t>(j)]);
      ++i;
      --j;
    }
  }
  if (lo < j)
    SortPages(lo, j);
  if (i < hi)
    SortPages(i, hi);
}
