// Shared by the fuzz targets: a scratch directory in memory, and one whole run
// of the program on files in it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/Dvi.hpp"
#include "driver/Run.hpp"
#include "support/DviCheck.hpp"

namespace Fuzz {

inline const std::string& ScratchDir() {
  static const std::string Dir = [] {
    std::string Template = (std::ifstream("/dev/shm").good() ? "/dev/shm" : "/tmp");
    Template += "/quirlex-fuzz-XXXXXX";
    std::vector<char> Name(Template.begin(), Template.end());
    Name.push_back('\0');
    if (!mkdtemp(Name.data()))
      std::abort();
    return std::string(Name.data());
  }();
  return Dir;
}

inline void WriteBytes(const std::string& Path, const std::uint8_t* Data, std::size_t Size) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
}

inline Bytes ReadBytes(const std::string& Path) {
  std::ifstream File(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

struct Outcome {
  int ExitCode;
  std::string Console;
  Bytes Output;
};

// One run with the given first argument on the input at InputPath, the
// input's block cache given MemoryBudget bytes.
inline Outcome RunOnce(const std::string& Spec, const std::string& InputPath,
                       std::size_t MemoryBudget = DefaultMemoryBudget) {
  const std::string OutputPath = ScratchDir() + "/out.dvi";
  std::remove(OutputPath.c_str());
  std::ostringstream Console;
  const char* Args[] = {Spec.c_str(), InputPath.c_str(), OutputPath.c_str()};
  const int ExitCode = RunQuirlex(Args, Console, std::cerr, MemoryBudget);
  return {ExitCode, Console.str(), ReadBytes(OutputPath)};
}

// A broken promise is a finding: print what broke and stop with a crash the
// fuzzer records.
inline void Require(bool Condition, const char* What, const Outcome& O) {
  if (Condition)
    return;
  std::fprintf(stderr, "violated: %s\nexit code %d\nconsole:\n%s\n", What, O.ExitCode,
               O.Console.c_str());
  std::abort();
}

} // namespace Fuzz
