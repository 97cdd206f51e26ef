// In-process harness for routine-level tests.
#include "support/Harness.hpp"

#include <gtest/gtest.h>

// Runs input-side steps in-process and reduces each outcome to a string: FatalText catches RunStop
// and cuts the message out of the console text, and InputSetup chains its steps through it,
// stopping at the first failure.
std::string FatalText(std::ostringstream& ConsoleText, const std::function<void()>& Action) {
  try {
    Action();
  } catch (const RunStop& Stop) {
    if (Stop.ExitCode == 2)
      return "usage";
    EXPECT_EQ(1, Stop.ExitCode);
    const std::string Text = ConsoleText.str();
    // Searched from the end, as the stream may still hold text of earlier actions.
    const std::size_t Start = Text.rfind("QUIRLEX: ");
    const std::size_t End = Text.rfind(" (fatal).");
    if (Start == std::string::npos || End == std::string::npos || End < Start)
      return "no fatal message in: " + Text;
    // 9 is the length of the marker "QUIRLEX: ".
    return Text.substr(Start + 9, End - Start - 9);
  }
  return "";
}

InputSetup::InputSetup(const Bytes& Input, std::size_t MemoryBudget)
    : Path(Dir.File("input.dvi")), In(Con, MemoryBudget) {
  WriteFileBytes(Path, Input);
}

std::string InputSetup::Open() {
  return FatalText(Text, [&] {
    In.OpenInput(Path);
    In.InitBlockCache();
  });
}

std::string InputSetup::Analyse() {
  std::string Fatal = Open();
  if (!Fatal.empty())
    return Fatal;
  return FatalText(Text, [&] { Analysis.ReadPostamble(); });
}

std::string AnalysisFatalText(const Bytes& Input, std::size_t MemoryBudget) {
  InputSetup Setup(Input, MemoryBudget);
  return Setup.Analyse();
}
