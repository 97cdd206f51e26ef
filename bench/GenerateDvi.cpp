// quirlex-gendvi OUTPUT [PAGES] [SEED]: writes a large DVI file shaped like a
// TeX book, the input of the benchmarks.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "DviGenerator.hpp"
#include "common/Dvi.hpp"

namespace {
template <typename T> bool ParseWhole(std::string_view Text, T& Value) {
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return Error == std::errc{} && End == Text.data() + Text.size();
}
} // namespace

int main(int argc, char** argv) {
  GeneratorSettings Settings;
  // The program reads at most MaxPages pages.
  const bool PagesOk = argc < 3 || (ParseWhole(argv[2], Settings.Pages) && Settings.Pages >= 1 &&
                                    Settings.Pages <= static_cast<std::int32_t>(MaxPages));
  const bool SeedOk = argc < 4 || ParseWhole(argv[3], Settings.Seed);
  if (argc < 2 || argc > 4 || !PagesOk || !SeedOk) {
    std::fprintf(stderr,
                 "Usage: quirlex-gendvi OUTPUT [PAGES] [SEED]\n"
                 "  PAGES from 1 to %zu (default 3000), SEED a whole number (default 1)\n",
                 MaxPages);
    return 2;
  }
  const std::vector<std::uint8_t> Bytes = GenerateDvi(Settings);
  if (!WriteBytesToFile(argv[1], Bytes)) {
    std::fprintf(stderr, "quirlex-gendvi: can't write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: %d pages, %zu bytes, seed %llu\n", argv[1], Settings.Pages, Bytes.size(),
              static_cast<unsigned long long>(Settings.Seed));
  return 0;
}
