// The main flow: banner, argument count, then the six stages in their fixed
// order. Every stage either completes or stops the run by throwing RunStop with
// its message; the one catch is here, beside the one for memory refused, and
// prints it.
#include "driver/Run.hpp"

#include <iostream>
#include <new>
#include <string_view>

#include "analysis/InputAnalysis.hpp"
#include "common/Console.hpp"
#include "common/Dvi.hpp"
#include "driverstate/DriverState.hpp"
#include "input/InputAccess.hpp"
#include "output/OutputFile.hpp"
#include "output/PageCopier.hpp"
#include "output/SheetAssembly.hpp"
#include "pagespec/LayoutSettings.hpp"

namespace {
// The six stages over the tables of the subsystems. A stop, by a fatal message
// anywhere, lets the output settle what it holds (the whole units of its
// buffer, and the listing that goes with them) before the message is printed,
// so that the message keeps its place after the listing.
int RunSixStages(std::span<const char* const> Args, Console& Con, std::size_t MemoryBudget) {
  // The tables of the subsystems, in the order data flows through them.
  InputAccess In(Con, MemoryBudget);
  InputAnalysis Analysis(Con, In);
  LayoutSettings Layout;
  OutputFile Out(Con, In);
  PageCopier Copier(Con, In, Analysis, Out);
  DriverState State(Con, In, Analysis);
  SheetAssembly Sheets(Con, In, Analysis, Out, Copier, State);
  try {
    // The input first, so that a missing input leaves no output file behind.
    In.OpenInput(Args[1]);
    Out.OpenOutput(Args[2]);
    In.InitBlockCache();
    Analysis.ReadPostamble();
    // After the analysis: page references need the page directory, and the
    // offsets the magnification.
    ParseSpecification(Args[0], Analysis, Layout, Con);
    Sheets.WriteSheets(Layout);
    Con.EndLine();
    Con.RuleLine();
    return 0;
  } catch (const RunStop& Stop) {
    const RunStop Final = Out.Settled(Stop);
    if (!Final.Message.empty()) // else the usage text, printed already
      Con.PrintFatal(Final.Message, Final.Detail);
    return Final.ExitCode;
  } catch (const std::bad_alloc&) {
    // Memory refused anywhere. Printing the message takes no memory; the new
    // file written under a name of its own goes with the output file.
    const RunStop Final = Out.Settled(RunStop{1, {}});
    if (Final.Message.empty())
      Con.PrintFatal("! out of memory",
                     "out of memory: the system refused the memory the run needed");
    else
      Con.PrintFatal(Final.Message, Final.Detail);
    return 1;
  }
}

int RunStages(std::span<const char* const> Args, Console& Con, std::size_t MemoryBudget) {
  try {
    // The two options that TeX's programs answer, each alone on the command
    // line; a file named so is still given with two more arguments.
    const bool Alone = Args.size() == 1;
    if (Alone && std::string_view(Args[0]) == "--version") {
      Con.PrintVersion();
      return 0;
    }
    Con.Start();
    if (Alone && std::string_view(Args[0]) == "--help") {
      Con.PrintUsage();
      return 0;
    }
    if (Args.size() != 3)
      Con.ShowUsage(); // before any file is opened
    return RunSixStages(Args, Con, MemoryBudget);
  } catch (const RunStop& Stop) {
    // The usage text, printed already, or a stop before any stage began.
    if (!Stop.Message.empty())
      Con.PrintFatal(Stop.Message, Stop.Detail);
    return Stop.ExitCode;
  }
}
} // namespace

int RunQuirlex(std::span<const char* const> Args, std::ostream& Stream, std::ostream& ErrorStream,
               std::size_t MemoryBudget) {
  Console Con(Stream, ErrorStream);
  const int ExitCode = RunStages(Args, Con, MemoryBudget);
  // Every stage has finished, so a complete output file is closed and stays; but
  // a run whose listing or messages were lost must not look like a success.
  if (!Con.CheckWritten(ErrorStream))
    return 1;
  return ExitCode;
}

int RunQuirlex(std::span<const char* const> Args, std::ostream& Stream) {
  return RunQuirlex(Args, Stream, std::cerr);
}
