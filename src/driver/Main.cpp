// Entry point: the whole program is one run over the command line.
#include <iostream>

#include "driver/Run.hpp"
#include "platform/StartUp.hpp"

int main(int argc, char** argv) {
  // Before anything is opened or written: a missing standard stream must not be
  // taken by the input or the output file.
  if (!Platform::SecureStandardStreams()) {
    std::cerr << "QUIRLEX: ! can't open the null device (fatal).\n";
    return 1;
  }
  std::ios::sync_with_stdio(false);
  return RunQuirlex({argv + 1, argv + argc}, std::cout, std::cerr);
}
