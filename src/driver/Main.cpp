// Entry point: the whole program is one run over the command line.
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "driver/Run.hpp"
#include "platform/ConsoleSetup.hpp"
#include "platform/Files.hpp"
#include "platform/StartUp.hpp"

int main(int argc, char** argv) {
  // Before anything is written: a reader that has gone makes a write fail, not
  // the process.
  Platform::IgnoreBrokenPipes();
  // Before anything is opened or written: a missing standard stream must not be
  // taken by the input or the output file.
  if (!Platform::SecureStandardStreams()) {
    std::cerr << "QUIRLEX: ! can't open the null device (fatal).\n";
    return 1;
  }
  // Before any file is made: a terminating signal removes the unfinished
  // output file.
  Platform::InstallSignalCleanup();
  try {
    // Before any console text; its end (after the run's last flush) restores
    // the console as it was.
    const Platform::ConsoleSetup ConsoleText;
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> Arguments = Platform::CommandLineArguments(argc, argv);
    std::vector<const char*> Pointers;
    for (const std::string& Argument : Arguments)
      Pointers.push_back(Argument.c_str());
    return RunQuirlex(Pointers, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    // Memory refused before the run could begin or after it ended; the run
    // reports it the same way in between.
    std::cout << "\nQUIRLEX: ! out of memory (fatal).\n" << std::flush;
    return 1;
  }
}
