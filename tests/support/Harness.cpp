// In-process harness for routine-level tests.
#include "support/Harness.hpp"

#include <gtest/gtest.h>

// Only RunStop is caught, so any other exception passes through to the test. Exit code 2 counts as
// the usage stop and its message is not looked at. Every other stop is expected to have code 1 and
// a message starting with "! "; a mismatch records a test failure, yet the message is still
// returned.
std::string FatalText(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const RunStop& Stop) {
    if (Stop.ExitCode == 2)
      return "usage";
    EXPECT_EQ(1, Stop.ExitCode);
    EXPECT_TRUE(Stop.Message.starts_with("! ")) << Stop.Message;
    return Stop.Message;
  }
  return "";
}

// Dir and Con are declared before Path and In, so both are ready when these initialisers use them.
InputSetup::InputSetup(const Bytes& Input, std::size_t MemoryBudget)
    : Path(Dir.File("input.dvi")), In(Con, MemoryBudget) {
  WriteFileBytes(Path, Input);
}

std::string InputSetup::Open() {
  return FatalText([&] {
    In.OpenInput(Path);
    In.InitBlockCache();
  });
}

std::string InputSetup::Analyse() {
  std::string Fatal = Open();
  if (!Fatal.empty())
    return Fatal;
  return FatalText([&] { Analysis.ReadPostamble(); });
}

std::string AnalysisFatalText(const Bytes& Input, std::size_t MemoryBudget) {
  InputSetup Setup(Input, MemoryBudget);
  return Setup.Analyse();
}

std::unique_ptr<InputSetup> Analysed(const Bytes& Input) {
  auto Setup = std::make_unique<InputSetup>(Input);
  // EXPECT_EQ does not stop the test, so the setup is returned even after a failed analysis.
  EXPECT_EQ("", Setup->Analyse());
  return Setup;
}

Bytes PagesNumbered(std::initializer_list<std::int32_t> Numbers) {
  DviBuilder Builder;
  for (const std::int32_t n : Numbers)
    Builder.Page(n, Op('A'));
  return Builder.Build();
}

Bytes PagesOneTo(std::int32_t Count, std::int32_t Mag) {
  DviBuilder Builder;
  Builder.Font(0, "cmr10").Mag(Mag);
  for (std::int32_t n = 1; n <= Count; ++n)
    Builder.Page(n, Op(Dvi::fnt_num_0) + Op('A'));
  return Builder.Build();
}
