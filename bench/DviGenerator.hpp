// A generator of large DVI files shaped like TeX's own output, for measuring
// the program on book-sized inputs without running TeX. The same settings and
// seed always give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GeneratorSettings {
  std::int32_t Pages = 3000;
  std::uint64_t Seed = 1;
  // The body of a page grows until it holds about this many bytes.
  std::int32_t PageBytes = 14000;
};

// The whole file: preamble, pages (roman front matter with negative page
// numbers, then arabic), postamble with the fonts used, trailer.
std::vector<std::uint8_t> GenerateDvi(const GeneratorSettings& Settings);

// Files that push the carrying of colour stacks to its bounds (HostileDvi.cpp):
// Deep, 3500 empty pages, page 1 pushing Scale entries of 240 bytes and page
// 1751 replacing them with one; Rebuilt, 4 pages whose 2nd and 4th start with
// the same Scale entries built twice; Distinct, Scale distinct entries pushed
// on page 1 of 2; Long, one entry of Scale bytes pushed on page 1 of 2; Link
// and Background, 3500 empty pages whose first half lies inside a link or on a
// background of Scale bytes. And files that push the walking of pages for
// forms and links: Forms, Scale forms on page 1 of 4 that each pop below where
// they begin; OpenForms, the same with a form after each that is never closed;
// Links2, 2 * (Scale / 1000) pages (4 to 3500) whose two halves lie inside two
// links, each opened after Scale bytes of its half's first page.
enum class HostileKind {
  Deep,
  Rebuilt,
  Distinct,
  Long,
  Link,
  Background,
  Forms,
  OpenForms,
  Links2
};
std::vector<std::uint8_t> GenerateHostileDvi(HostileKind Kind, std::int64_t Scale);

// Writes Bytes to the file Name; false if it cannot be written completely.
bool WriteBytesToFile(const std::string& Name, const std::vector<std::uint8_t>& Bytes);
