// Standard output as the program's console text needs it, and the command-line
// arguments as UTF-8 text, on every system. POSIX systems need nothing
// (ConsoleSetupPosix.cpp); Windows needs both (ConsoleSetupWin32.cpp).
#pragma once

#include <string>
#include <vector>

namespace Platform {

// While it lives, standard output takes the console text byte for byte: lines
// end with a line feed alone, and the rule lines and the dot, written in UTF-8,
// show as such on a Windows console, whose output code page is UTF-8 for the
// run. The destructor restores the code page, after a fatal stop as well; an
// interrupt (Ctrl+C) restores it too. Build one, before any console text.
class ConsoleSetup {
public:
  ConsoleSetup();
  ~ConsoleSetup();
  ConsoleSetup(const ConsoleSetup&) = delete;
  ConsoleSetup& operator=(const ConsoleSetup&) = delete;

private:
#ifdef _WIN32
  unsigned SavedCodePage = 0; // 0: the code page was left alone
#endif
};

// The arguments after the program name, in UTF-8: argv as it stands on POSIX
// systems, the wide-character command line converted on Windows (whose argv is
// in the local code page and loses letters outside it).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

} // namespace Platform
