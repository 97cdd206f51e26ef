// Standard output and the arguments on Windows: standard output and error in
// binary mode (no line feed becomes a carriage return and a line feed), the console's output
// code page set to UTF-8 for the run, and the arguments read from the
// wide-character command line.
#include "platform/ConsoleSetup.hpp"

#include "platform/Windows.hpp"

#include <shellapi.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace Platform {

namespace {

// The code page to put back when the run is interrupted: the handler runs on a
// thread of its own, so it cannot reach the ConsoleSetup object. 0: none.
std::atomic<unsigned> CodePageToRestore{0};

BOOL WINAPI RestoreOnInterrupt(DWORD) {
  const unsigned Saved = CodePageToRestore.exchange(0);
  if (Saved != 0)
    SetConsoleOutputCP(Saved);
  return FALSE; // and let the default handler end the process
}

std::string Utf8(const wchar_t* Wide) {
  const int Needed = WideCharToMultiByte(CP_UTF8, 0, Wide, -1, nullptr, 0, nullptr, nullptr);
  if (Needed <= 1)
    return {};
  std::string Text(static_cast<std::size_t>(Needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Wide, -1, Text.data(), Needed, nullptr, nullptr);
  Text.pop_back(); // the terminating NUL
  return Text;
}

} // namespace

ConsoleSetup::ConsoleSetup() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY); // the message when console text is lost
  DWORD Mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &Mode))
    return; // a file or a pipe: the bytes go there as they are
  const UINT Current = GetConsoleOutputCP();
  if (Current == 0 || Current == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8))
    return;
  SavedCodePage = Current;
  CodePageToRestore = Current;
  SetConsoleCtrlHandler(RestoreOnInterrupt, TRUE);
}

ConsoleSetup::~ConsoleSetup() {
  std::fflush(stdout);
  if (SavedCodePage == 0)
    return;
  SetConsoleCtrlHandler(RestoreOnInterrupt, FALSE);
  CodePageToRestore = 0;
  SetConsoleOutputCP(SavedCodePage);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> Arguments;
  int Count = 0;
  wchar_t** Wide = CommandLineToArgvW(GetCommandLineW(), &Count);
  if (Wide == nullptr) {
    // Without the wide command line, the local code page's arguments.
    for (int k = 1; k < argc; ++k)
      Arguments.emplace_back(argv[k]);
    return Arguments;
  }
  for (int k = 1; k < Count; ++k)
    Arguments.push_back(Utf8(Wide[k]));
  LocalFree(Wide);
  return Arguments;
}

} // namespace Platform
