// Fuzz target: the first argument's text against a small fixed input. Every run
// ends with exit code 0, 1 or 2; a refused argument, or options answered with
// the usage text or the version, leave an empty output, and an accepted
// argument a valid DVI file.
#include "FuzzCommon.hpp"
#include "driver/Options.hpp"
#include "support/DviBuilder.hpp"

namespace {
const std::string& FixedInput() {
  static const std::string Path = [] {
    DviBuilder B;
    B.Font(0, "cmr10").Font(70, "cmbx10");
    const std::int32_t Numbers[] = {-2, -1, 1, 2, 3, 1, 2, 5, 4, 70000};
    for (std::int32_t n : Numbers)
      B.Page(n, Op(Dvi::push) + Op(Dvi::fnt_num_0) + Op('A') + Op(Dvi::pop) + Op1(Dvi::fnt1, 70) +
                    Op('B') + Xxx("color push Black"));
    const Bytes Input = B.Mag(1200).Build();
    const std::string P = Fuzz::ScratchDir() + "/fixed.dvi";
    Fuzz::WriteBytes(P, Input.data(), Input.size());
    return P;
  }();
  return Path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  // argv strings end at a zero byte.
  std::string Spec(reinterpret_cast<const char*>(Data), Size);
  Spec = Spec.substr(0, Spec.find('\0'));
  const Fuzz::Outcome O = Fuzz::RunOnce(Spec, FixedInput());
  Fuzz::Require(O.ExitCode >= 0 && O.ExitCode <= 2, "exit code 0, 1 or 2", O);
  // Options that ask for the usage text or the version are answered, with
  // nothing written.
  const char* Args[] = {Spec.c_str(), "input", "output"};
  const CommandLine Line = SplitCommandLine(Args);
  const bool Answered = (Line.Help || Line.Version) && Line.Malformed.empty();
  if (O.ExitCode != 0 || Answered)
    Fuzz::Require(O.Output.empty(), "an empty output after a refusal or an answer", O);
  else
    Fuzz::Require(CheckDvi(O.Output).empty(), "a valid output", O);
  return 0;
}
