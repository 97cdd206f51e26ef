// Microbenchmarks of the hot paths in bytes per second, over a generated
// book-sized input: the page copier writing whole sheets, ReadByte across the
// file and ReadQuad at random offsets. Not part of the test suite.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "DviGenerator.hpp"
#include "analysis/InputAnalysis.hpp"
#include "common/Console.hpp"
#include "input/InputAccess.hpp"
#include "output/OutputWriter.hpp"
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
      OutputWriter Out(Input.Con, Input.In);
      Out.OpenOutput(NullOutput);
      Out.WriteSheets(Input.Analysis, Layout);
      Bytes += Out.ByteCount();
    }
  } catch (const RunStop&) {
    State.SkipWithError("the run stopped with a fatal message");
  }
  State.SetBytesProcessed(Bytes);
}
BENCHMARK(WriteSheets)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
