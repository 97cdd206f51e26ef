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

// Writes Bytes to the file Name; false if it cannot be written completely.
bool WriteBytesToFile(const std::string& Name, const std::vector<std::uint8_t>& Bytes);
