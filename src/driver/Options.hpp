// The command line in GNU style: options before the arguments, long ones as
// "--name=value" or "--name value" (or any unambiguous start of the name),
// short ones as "-n 4", "-n4" or together ("-rb"); "--" ends them, and "-"
// alone is an argument. Without an option the run is the three-argument run
// it always was.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pagespec/NamedLayout.hpp"

class Console;

struct CommandLine {
  bool OptionsGiven = false; // at least one option, "--" aside
  bool Help = false;
  bool Version = false;
  bool Quiet = false; // -q, --quiet: the messages alone, on standard error
  // The first option that could not be read, said as the usage text says it;
  // "" when all were read.
  std::string Malformed;
  // Each option as given, in order: its long name and its value.
  std::vector<std::pair<std::string_view, std::string>> Given;
  std::vector<std::string_view> Arguments;
  // The first argument after the first one that names an option, as a
  // misplaced option ("[1..6] --paper a5 in out"); "" for none.
  std::string_view LateOption;
};

// Splits the command line into options and arguments; reads no value.
[[nodiscard]] CommandLine SplitCommandLine(std::span<const char* const> Args);

// Whether the output file is standard output ("-"), which then carries the DVI
// file alone.
[[nodiscard]] bool WritesStandardOutput(const CommandLine& Line);

// The options' values, read and checked against one another: a value that
// cannot be read ends the run with the usage text (exit 2), one out of range
// or options that cannot go together with a fatal message (exit 1).
// PaperSize and PaperFile are where the default paper is found.
[[nodiscard]] LayoutOptions ReadOptions(const CommandLine& Line, const char* PaperSizeVariable,
                                        const std::string& PaperFile, SheetPaper& Sheet,
                                        Console& Con);

// The name of the layout's option, for messages: "--booklet" or "--nup".
[[nodiscard]] std::string_view LayoutOptionName(const LayoutOptions& Options);
