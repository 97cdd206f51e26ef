// quirlex-gendvi OUTPUT [PAGES] [SEED]: writes a large DVI file shaped like a
// TeX book, the input of the benchmarks. With --hostile, a file made to push
// the carrying of colour stacks to its bounds.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "DviGenerator.hpp"
#include "common/Dvi.hpp"

namespace {
template <typename T> bool ParseWhole(std::string_view Text, T& Value) {
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return Error == std::errc{} && End == Text.data() + Text.size();
}
} // namespace

// quirlex-gendvi --hostile KIND SCALE OUTPUT: one of the files of GenerateHostileDvi.
int Hostile(int argc, char** argv) {
  const std::string_view Kinds[] = {"deep",       "rebuilt", "distinct",  "long",  "link",
                                    "background", "forms",   "openforms", "links2"};
  std::int64_t Scale = 0;
  std::size_t Kind = 0;
  while (Kind < std::size(Kinds) && (argc < 3 || Kinds[Kind] != argv[2]))
    ++Kind;
  if (argc != 5 || Kind == std::size(Kinds) || !ParseWhole(argv[3], Scale) || Scale < 1 ||
      Scale > 1000000000) {
    std::fprintf(stderr, "Usage: quirlex-gendvi --hostile "
                         "deep|rebuilt|distinct|long|link|background|forms|openforms|links2 "
                         "SCALE OUTPUT\n");
    return 2;
  }
  const std::vector<std::uint8_t> Bytes = GenerateHostileDvi(static_cast<HostileKind>(Kind), Scale);
  if (!WriteBytesToFile(argv[4], Bytes)) {
    std::fprintf(stderr, "quirlex-gendvi: can't write %s\n", argv[4]);
    return 1;
  }
  std::printf("%s: %zu bytes\n", argv[4], Bytes.size());
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--hostile")
    return Hostile(argc, argv);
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
