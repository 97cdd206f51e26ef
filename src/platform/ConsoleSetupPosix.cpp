// Standard output and the arguments on POSIX systems: bytes pass through
// untouched, and the arguments are the bytes the caller gave.
#include "platform/ConsoleSetup.hpp"

namespace Platform {

ConsoleSetup::ConsoleSetup() = default;
ConsoleSetup::~ConsoleSetup() = default;

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> Arguments;
  for (int k = 1; k < argc; ++k)
    Arguments.emplace_back(argv[k]);
  return Arguments;
}

} // namespace Platform
