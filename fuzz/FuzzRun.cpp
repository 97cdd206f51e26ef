// Fuzz target: a whole run on arbitrary input bytes, in a few fixed layouts.
// Every run ends with exit code 0 or 1 and its message; a run that succeeds on
// an input that is itself a valid DVI file writes a valid DVI file.
#include "FuzzCommon.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string InputPath = Fuzz::ScratchDir() + "/in.dvi";
  Fuzz::WriteBytes(InputPath, Data, Size);
  const bool ValidInput = CheckDvi(Bytes(Data, Data + Size)).empty();
  for (const char* Spec : {"", "2:-0,1(1in,-2cm)", "[-1..1,*,2_1]2:0", "(3/2)3:2,-1,0"}) {
    const Fuzz::Outcome O = Fuzz::RunOnce(Spec, InputPath);
    Fuzz::Require(O.ExitCode == 0 || O.ExitCode == 1, "exit code 0 or 1", O);
    if (O.ExitCode == 1)
      Fuzz::Require(O.Console.find(" (fatal).\n") != std::string::npos, "a fatal message", O);
    if (O.ExitCode == 0 && ValidInput)
      Fuzz::Require(CheckDvi(O.Output).empty(), "a valid output from a valid input", O);
    // The cache with its ring of ten 512-byte buffers alone (inputs of up to
    // 100000 bytes have such blocks) loads and keeps blocks otherwise, not the
    // outcome: the same exit code, console text and output.
    if (Size <= 100000) {
      const Fuzz::Outcome Ring = Fuzz::RunOnce(Spec, InputPath, 10 * 512);
      Fuzz::Require(Ring.ExitCode == O.ExitCode && Ring.Console == O.Console &&
                        Ring.Output == O.Output,
                    "the same outcome from the ring of buffers alone", Ring);
    }
  }
  return 0;
}
