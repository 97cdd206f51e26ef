// The main flow: banner, options and argument count, then the six stages in
// their fixed order. Every stage either completes or stops the run by throwing
// RunStop with its message; the one catch is here, beside the one for memory
// refused, and prints it.
#include "driver/Run.hpp"

#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <string_view>

#include "analysis/InputAnalysis.hpp"
#include "common/Console.hpp"
#include "common/Dvi.hpp"
#include "driver/Options.hpp"
#include "driverstate/DriverState.hpp"
#include "input/InputAccess.hpp"
#include "output/OutputFile.hpp"
#include "output/PageCopier.hpp"
#include "output/SheetAssembly.hpp"
#include "pagespec/LayoutSettings.hpp"
#include "pagespec/NamedLayout.hpp"

namespace {
// The six stages over the tables of the subsystems, on the input and output
// names, the first argument read as Options say: as it always was without
// them. A stop, by a fatal message anywhere, lets the output settle what it
// holds (the whole units of its buffer, and the listing that goes with them)
// before the message is printed, so that the message keeps its place after
// the listing.
int RunSixStages(std::string_view Spec, std::string_view Input, std::string_view Output,
                 const LayoutOptions& Options, const SheetPaper& Sheet, Console& Con,
                 std::size_t MemoryBudget) {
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
    In.OpenInput(Input);
    Out.OpenOutput(Output);
    In.InitBlockCache();
    Analysis.ReadPostamble();
    // After the analysis: page references need the page directory, and the
    // offsets the magnification.
    if (!Options.ChangeOutput()) {
      ParseSpecification(Spec, Analysis, Layout, Con);
    } else {
      if (Options.Kind != LayoutKind::Own)
        ParseSelectionOnly(Spec, LayoutOptionName(Options), Analysis, Layout, Con);
      else
        ParseSpecification(Spec, Analysis, Layout, Con, true);
      // The pages' size: as given, else as page 1 gives it to the drivers,
      // else the paper's: a document made without one was made for it.
      const PaperSize Page = Options.PageSize
                                 ? *Options.PageSize
                                 : PagePaper(In, Analysis, 0).value_or(Sheet.Size.Turned(false));
      Con.Note(MakeLayout(Options, Sheet, Page, Analysis.Magnification, Layout, Con));
    }
    Sheets.WriteSheets(Layout);
    Con.Close();
    return 0;
  } catch (const RunStop& Stop) {
    const RunStop Final = Out.Settled(Stop);
    if (!Final.Message.empty()) // else the usage text, printed already
      Con.PrintFatal(Final.Message, Final.Detail);
    return Final.ExitCode;
  } catch (const std::bad_alloc&) {
    // Memory refused anywhere. Printing the message takes no memory; the new
    // file written under a name of its own goes with the output file.
    const RunStop Final = Out.Settled(RunStop{1, {}, {}});
    if (Final.Message.empty())
      Con.PrintFatal("! out of memory",
                     "out of memory: the system refused the memory the run needed");
    else
      Con.PrintFatal(Final.Message, Final.Detail);
    return 1;
  }
}

int RunStages(const CommandLine& Line, Console& Con, std::size_t MemoryBudget) {
  try {
    if (!Line.OptionsGiven) {
      Con.Start();
      if (Line.Arguments.size() != 3) // before any file is opened
        Con.ShowUsage(Line.Arguments.empty()
                          ? ""
                          : "three arguments are needed, the first argument, the input and "
                            "the output, not " +
                                std::to_string(Line.Arguments.size()));
      return RunSixStages(Line.Arguments[0], Line.Arguments[1], Line.Arguments[2], LayoutOptions{},
                          SheetPaper{}, Con, MemoryBudget);
    }
    // The options TeX's programs answer, unless others could not be read.
    if (Line.Version && Line.Malformed.empty()) {
      Con.PrintVersion();
      return 0;
    }
    Con.Start();
    if (Line.Help && Line.Malformed.empty()) {
      Con.PrintOptionUsage();
      return 0;
    }
    SheetPaper Sheet;
    const LayoutOptions Options =
        ReadOptions(Line, std::getenv("PAPERSIZE"), "/etc/papersize", Sheet, Con);
    const bool Named = Options.Kind != LayoutKind::Own;
    const std::vector<std::string_view>& A = Line.Arguments;
    if (A.size() != 3 && !(Named && A.size() == 2))
      Con.ShowUsageFor(Named ? "give the input and the output names, with a [select] before "
                               "them if wanted"
                             : "give the first argument, the input and the output names");
    return RunSixStages(A.size() == 3 ? A[0] : "", A[A.size() - 2], A.back(), Options, Sheet, Con,
                        MemoryBudget);
  } catch (const RunStop& Stop) {
    // The usage text, printed already, or a stop before any stage began: a
    // value of the options out of range.
    if (!Stop.Message.empty())
      Con.PrintFatal(Stop.Message, Stop.Detail);
    return Stop.ExitCode;
  }
}
} // namespace

int RunQuirlex(std::span<const char* const> Args, std::ostream& Stream, std::ostream& ErrorStream,
               std::size_t MemoryBudget) {
  const CommandLine Line = SplitCommandLine(Args);
  // Standard output carries the DVI file itself when the output is "-", and
  // nothing when the run is quiet: the console's text goes to standard error.
  const bool OnErrors = Line.Quiet || WritesStandardOutput(Line);
  Console Con(OnErrors ? ErrorStream : Stream, ErrorStream);
  Con.SetQuiet(Line.Quiet);
  const int ExitCode = RunStages(Line, Con, MemoryBudget);
  // Every stage has finished, so a complete output file is closed and stays; but
  // a run whose listing or messages were lost must not look like a success.
  if (!Con.CheckWritten(ErrorStream))
    return 1;
  return ExitCode;
}

int RunQuirlex(std::span<const char* const> Args, std::ostream& Stream) {
  return RunQuirlex(Args, Stream, std::cerr);
}
