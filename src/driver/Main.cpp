// Entry point: the whole program is one run over the command line.
#include <iostream>

#include "driver/Run.hpp"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  return RunQuirlex({argv + 1, argv + argc}, std::cout);
}
