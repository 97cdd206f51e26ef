// Microbenchmarks of the hot paths in bytes per second, over a generated
// book-sized input (or the DVI file named by QUIRLEX_BENCH_INPUT): the page
// copier writing whole sheets, the pass over unchanged commands by each
// method, ReadByte across the file and ReadQuad at random offsets. Not part of
// the test suite.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "DviGenerator.hpp"
#include "analysis/InputAnalysis.hpp"
#include "common/Console.hpp"
#include "driverstate/DriverState.hpp"
#include "dvi/UnchangedPass.hpp"
#include "input/InputAccess.hpp"
#include "output/OutputFile.hpp"
#include "output/PageCopier.hpp"
#include "output/SheetAssembly.hpp"
#include "pagespec/LayoutSettings.hpp"

namespace {
// The generated input, written once per process to memory-backed storage when
// there is some, and removed at exit.
class BenchInput {
public:
  BenchInput() {
    const std::filesystem::path Dir = std::filesystem::is_directory("/dev/shm")
                                          ? "/dev/shm"
                                          : std::filesystem::temp_directory_path();
    Name = (Dir / ("quirlex-copybench-" + std::to_string(::getpid()) + ".dvi")).string();
    if (!WriteBytesToFile(Name, GenerateDvi(GeneratorSettings{}))) {
      std::fprintf(stderr, "can't write the benchmark input %s\n", Name.c_str());
      std::exit(1);
    }
  }
  ~BenchInput() { std::remove(Name.c_str()); }
  BenchInput(const BenchInput&) = delete;
  BenchInput& operator=(const BenchInput&) = delete;
  std::string Name;
};

const std::string& InputName() {
  static const std::string Given = [] {
    const char* Name = std::getenv("QUIRLEX_BENCH_INPUT");
    return std::string(Name ? Name : "");
  }();
  if (!Given.empty())
    return Given;
  static const BenchInput Input;
  return Input.Name;
}

// The input opened and analysed as a run does before it writes anything.
struct OpenedInput {
  std::ostringstream Listing;
  Console Con{Listing};
  InputAccess In{Con};
  InputAnalysis Analysis{Con, In};

  OpenedInput() {
    In.OpenInput(InputName());
    In.InitBlockCache();
    Analysis.ReadPostamble();
  }
};

// "/dev/./null" rather than "/dev/null": an output name without a "." gets
// ".DVI" appended.
constexpr const char* NullOutput = "/dev/./null";

// The page copier: every sheet of a layout written to /dev/null. Arguments
// select the layout: 0 is every page on a sheet of its own (the empty first
// argument), 1 is two-up. Bytes counted are the output's.
void WriteSheets(benchmark::State& State) {
  constexpr const char* Specifications[] = {"", "2:0,1(5.5in,0in)"};
  const char* Specification = Specifications[State.range(0)];
  State.SetLabel(*Specification ? Specification : "\"\"");
  std::int64_t Bytes = 0;
  try {
    OpenedInput Input;
    for (auto _ : State) {
      Input.Listing.str("");
      LayoutSettings Layout;
      if (*Specification)
        ParseSpecification(Specification, Input.Analysis, Layout, Input.Con);
      else
        Layout.SetDefaults(Input.Analysis.TotalPages);
      OutputFile Out(Input.Con, Input.In);
      PageCopier Copier(Input.Con, Input.In, Input.Analysis, Out);
      DriverState Carried(Input.Con, Input.In, Input.Analysis);
      SheetAssembly Sheets(Input.Con, Input.In, Input.Analysis, Out, Copier, Carried);
      Out.OpenOutput(NullOutput);
      Sheets.WriteSheets(Layout);
      Bytes += Out.ByteCount();
    }
  } catch (const RunStop&) {
    State.SkipWithError("the run stopped with a fatal message");
  }
  State.SetBytesProcessed(Bytes);
}
BENCHMARK(WriteSheets)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The pass over unchanged commands by one method (0 plain, 1 word, 2 SSSE3,
// 3 AVX2, 4 AVX-512, 5 NEON; PassMethod) over every page body of the input held in memory, cut
// at 16384-byte block ends as the copier sees them. A command that stops the
// pass is stepped over as the copier would; every font counts as defined.
void PassUnchanged(benchmark::State& State) {
  const auto Method = static_cast<PassMethod>(State.range(0));
  if (!PassMethodAvailable(Method)) {
    State.SkipWithError("this processor lacks the method");
    return;
  }
  std::ifstream File(InputName(), std::ios::binary);
  const std::vector<std::uint8_t> Bytes{std::istreambuf_iterator<char>(File), {}};
  // The copier's table once every font is defined and no colour is followed:
  // every special goes unchanged, and so does every fnt_num and every fnt1
  // of a font from 64 on (fonts below 64 are selected with fnt_num).
  PassTable Table = PlainPassTable();
  for (std::size_t k = Dvi::fnt_num_0; k <= Dvi::fnt_num_63; ++k)
    Table.Lengths[k] = 1;
  for (std::size_t k = 64; k < 256; ++k)
    Table.Fnt1Lengths[k] = 2;
  const std::array<std::uint8_t, 256>& Lengths = Table.Lengths;
  const auto Size = static_cast<std::int64_t>(Bytes.size());
  std::int64_t Passed = 0;
  for (auto _ : State) {
    std::int64_t p = 15 + Bytes[14]; // after the preamble
    Passed = 0;
    while (p < Size && Bytes[static_cast<std::size_t>(p)] != Dvi::post) {
      const std::int64_t BlockEnd = std::min(Size, (p / 16384 + 1) * 16384);
      const std::int64_t Run =
          UnchangedRunBy(Method, &Bytes[static_cast<std::size_t>(p)], BlockEnd - p, Table);
      Passed += Run;
      p += Run;
      if (Run > 0 && p < BlockEnd)
        continue;
      if (p >= Size)
        break;
      const std::uint8_t op = Bytes[static_cast<std::size_t>(p)];
      const auto At = [&](std::int64_t k) {
        return std::int64_t{Bytes[static_cast<std::size_t>(p + k)]};
      };
      if (Lengths[op] != 0)
        p += Lengths[op]; // a command that straddles the block end
      else if (op == Dvi::bop)
        p += Dvi::bop_length;
      else if (op >= Dvi::fnt1 && op < Dvi::xxx1)
        p += 2 + (op - Dvi::fnt1);
      else if (op >= Dvi::xxx1 && op <= Dvi::xxx4) {
        std::int64_t Len = 0;
        for (int b = 0; b <= op - Dvi::xxx1; ++b)
          Len = Len << 8 | At(1 + b);
        p += 2 + (op - Dvi::xxx1) + Len;
      } else if (op >= Dvi::fnt_def1 && op <= Dvi::fnt_def4) {
        const int m = op - Dvi::fnt_def1 + 1;
        p += m + 15 + At(m + 13) + At(m + 14);
      } else
        p += 1; // eop, nop between pages
    }
    benchmark::DoNotOptimize(Passed);
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations()) * Passed);
}
BENCHMARK(PassUnchanged)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// ReadByte over the whole input, front to back.
void ReadByteSequential(benchmark::State& State) {
  try {
    OpenedInput Input;
    const std::int64_t Size = Input.In.InputSize();
    for (auto _ : State) {
      std::uint32_t Sum = 0;
      for (InputPos p = 0; p < Size; ++p)
        Sum += Input.In.ReadByte(p);
      benchmark::DoNotOptimize(Sum);
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations()) * Size);
  } catch (const RunStop&) {
    State.SkipWithError("the run stopped with a fatal message");
  }
}
BENCHMARK(ReadByteSequential)->Unit(benchmark::kMillisecond);

// ReadQuad at offsets spread evenly at random over the input: most miss the
// cache and fetch a block.
void ReadQuadRandom(benchmark::State& State) {
  try {
    OpenedInput Input;
    std::mt19937_64 Engine(1);
    std::uniform_int_distribution<InputPos> Offset(0, Input.In.InputSize() - 4);
    std::vector<InputPos> Offsets(65536);
    for (InputPos& p : Offsets)
      p = Offset(Engine);
    for (auto _ : State) {
      std::uint32_t Sum = 0;
      for (const InputPos p : Offsets)
        Sum += static_cast<std::uint32_t>(Input.In.ReadQuad(p));
      benchmark::DoNotOptimize(Sum);
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations()) *
                            static_cast<std::int64_t>(Offsets.size()) * 4);
  } catch (const RunStop&) {
    State.SkipWithError("the run stopped with a fatal message");
  }
}
BENCHMARK(ReadQuadRandom)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
