// Runs pieces of the program in-process: catches the stop that a fatal message
// or the usage text throws, and sets up the input side on a temporary file.
#pragma once

#include <functional>
#include <sstream>
#include <string>

#include "analysis/InputAnalysis.hpp"
#include "common/Console.hpp"
#include "input/InputAccess.hpp"
#include "support/DviBuilder.hpp"
#include "support/Process.hpp"

// The fatal message ("! ...") that a stopped action stopped with, "" when the
// action completed, or "usage" when it ended with the usage text. The message
// travels with the stop: it is not printed on the action's console.
std::string FatalText(const std::function<void()>& Action);

// An input file in a temporary directory, opened through the block cache, with
// its console on a string.
struct InputSetup {
  explicit InputSetup(const Bytes& Input, std::size_t MemoryBudget = DefaultMemoryBudget);
  // OpenInput and InitBlockCache: "" or the fatal text.
  std::string Open();
  // Open, then ReadPostamble with the page directory: "" or the fatal text.
  std::string Analyse();

  ScopedTempDir Dir;
  std::string Path;
  std::ostringstream Text;
  Console Con{Text};
  InputAccess In;
  InputAnalysis Analysis{Con, In};
};

// Writes Input to a temporary file and analyses it: "" or the fatal text.
std::string AnalysisFatalText(const Bytes& Input, std::size_t MemoryBudget = DefaultMemoryBudget);
