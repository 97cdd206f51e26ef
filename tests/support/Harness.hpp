// Runs pieces of the program in-process: catches the stop that a fatal message
// or the usage text throws, and sets up the input side on a temporary file.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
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

// The input set up and analysed, which must succeed.
std::unique_ptr<InputSetup> Analysed(const Bytes& Input);

// An input whose pages carry these \count0 values, in file order, each page
// setting one character.
Bytes PagesNumbered(std::initializer_list<std::int32_t> Numbers);
// An input of Count pages numbered 1 to Count, each setting one character in
// cmr10, at the given magnification.
Bytes PagesOneTo(std::int32_t Count, std::int32_t Mag = 1000);

// Writes Input to a temporary file and analyses it: "" or the fatal text.
std::string AnalysisFatalText(const Bytes& Input, std::size_t MemoryBudget = DefaultMemoryBudget);
