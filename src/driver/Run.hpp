// One whole run of the program, from the banner to the closing rule line.
#pragma once

#include <cstddef>
#include <ostream>
#include <span>

// Runs the six stages on Args (the command-line arguments without the program
// name) and returns the exit code: 0, 1 after a fatal message, 2 after the usage
// text. Console text goes to Stream. MemoryBudget is the block cache's budget.
int RunQuirlex(std::span<const char* const> Args, std::ostream& Stream, std::size_t MemoryBudget);
int RunQuirlex(std::span<const char* const> Args, std::ostream& Stream);
