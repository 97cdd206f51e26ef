// One whole run of the program, from the banner to the closing rule line.
#pragma once

#include <cstddef>
#include <ostream>
#include <span>

#include "common/Dvi.hpp"

// Runs the six stages on Args (the command-line arguments without the program
// name) and returns the exit code: 0, 1 after a fatal message, 2 after the usage
// text. Options before the arguments (driver/Options.hpp) choose a layout by
// name, the paper and the scale; "--help" and "--version" print the usage
// text with the options or the version and return 0. Console text goes to Stream. When the console
// text could not all be written, a one-line message goes to ErrorStream and the exit code is 1.
// MemoryBudget is the block cache's budget.
int RunQuirlex(std::span<const char* const> Args, std::ostream& Stream, std::ostream& ErrorStream,
               std::size_t MemoryBudget = DefaultMemoryBudget);
// The same with the error stream on standard error.
int RunQuirlex(std::span<const char* const> Args, std::ostream& Stream);
