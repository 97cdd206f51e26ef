// Runs child processes for the end-to-end tests, and their temporary directories and files:
// the parts that are the same on every system.
#include "support/Process.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include <gtest/gtest.h>

namespace {
// A child that runs longer than this is taken to hang.
constexpr int ChildTimeLimitSeconds = 30;
} // namespace

RunResult RunExecutable(const std::string& Program, const std::string& Name,
                        const std::vector<std::string>& Args, const std::string& WorkDir,
                        const ChildSetup& Setup) {
  std::vector<std::string> Argv{Name};
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  Captured C = Spawn(Program, Argv, WorkDir, false, ChildTimeLimitSeconds, Setup);
  if (C.ExitCode < 0)
    C.Out += C.Note;
  return {C.ExitCode, std::move(C.Out), std::move(C.Err)};
}

std::vector<std::string> ProgramCommand() {
  std::vector<std::string> Command;
#ifdef QUIRLEX_EMULATOR
  // A build for another system: the emulator runs the program ("|" separates
  // the emulator's command and its options).
  const std::string_view Emulator = QUIRLEX_EMULATOR;
  for (std::size_t Start = 0; Start <= Emulator.size();) {
    const std::size_t End = std::min(Emulator.find('|', Start), Emulator.size());
    Command.emplace_back(Emulator.substr(Start, End - Start));
    Start = End + 1;
  }
#endif
#ifdef QUIRLEX_BINARY
  Command.push_back(QUIRLEX_BINARY);
#endif
  return Command;
}

bool ProgramRunsEmulated() {
#ifdef QUIRLEX_EMULATOR
  return true;
#else
  return false;
#endif
}

RunResult RunProgram([[maybe_unused]] const std::vector<std::string>& Args,
                     [[maybe_unused]] const std::string& WorkDir,
                     [[maybe_unused]] const ChildSetup& Setup) {
#ifdef QUIRLEX_BINARY
  std::vector<std::string> Command = ProgramCommand();
  const std::string Program = Command.front();
  Command.erase(Command.begin());
  Command.insert(Command.end(), Args.begin(), Args.end());
  return RunExecutable(Program, ProgramRunsEmulated() ? Program : "quirlex", Command, WorkDir,
                       Setup);
#else
  ADD_FAILURE() << "QUIRLEX_BINARY is not defined in this build";
  return {-1, "[no program to run]", ""};
#endif
}

ScopedTempDir::ScopedTempDir() {
  namespace fs = std::filesystem;
  std::error_code Error;
  const fs::path Base = fs::temp_directory_path(Error);
  if (Error) {
    ADD_FAILURE() << "no temporary directory: " << Error.message();
    return;
  }
  // A random name, tried again if it is taken: create_directory says whether it
  // made the directory or found one there.
  static std::mt19937_64 Names{std::random_device{}()};
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    const fs::path Candidate = Base / ("quirlex-test-" + std::to_string(Names() % 1000000000000));
    if (fs::create_directory(Candidate, Error)) {
      DirPath = Candidate.generic_string();
      return;
    }
    if (Error)
      break;
  }
  ADD_FAILURE() << "cannot make a directory in " << Base << ": " << Error.message();
}

ScopedTempDir::~ScopedTempDir() {
  if (DirPath.empty())
    return;
  std::error_code Ignored; // a directory left behind must not end the test run
  std::filesystem::remove_all(DirPath, Ignored);
}

std::string ScopedTempDir::File(std::string_view Name) const {
  return DirPath + "/" + std::string(Name);
}

Bytes ReadFileBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    ADD_FAILURE() << "cannot read " << Path;
    return {};
  }
  return Bytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& Path, const Bytes& Content) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Content.data()),
            static_cast<std::streamsize>(Content.size()));
  Out.close();
  if (!Out)
    ADD_FAILURE() << "cannot write " << Path;
}

bool FileExists(const std::string& Path) {
  std::error_code Ignored;
  return std::filesystem::exists(Path, Ignored);
}

DvitypeResult RunDvitype([[maybe_unused]] const std::string& DviPath,
                         [[maybe_unused]] const std::vector<std::string>& Options) {
#ifdef QUIRLEX_DVITYPE
  std::vector<std::string> Argv{"dvitype"};
  Argv.insert(Argv.end(), Options.begin(), Options.end());
  Argv.push_back(DviPath);
  Captured C = Spawn(QUIRLEX_DVITYPE, Argv, "", true, ChildTimeLimitSeconds);
  // A dvitype found on the build machine may not run where the tests run.
  if (!C.Started)
    return {false, -1, C.Out + C.Note};
  return {true, C.ExitCode, C.Out + C.Note};
#else
  return {false, -1, ""};
#endif
}

bool NamesAreCaseSensitive(const std::string& Dir) {
  const std::string Lower = Dir + "/case-probe";
  WriteFileBytes(Lower, {1});
  const bool Sensitive = !FileExists(Dir + "/CASE-PROBE");
  std::error_code Ignored;
  std::filesystem::remove(Lower, Ignored);
  return Sensitive;
}

std::string FixturePath(std::string_view Name) {
  std::error_code Ignored;
  return (std::filesystem::absolute(QUIRLEX_FIXTURES, Ignored) / Name).generic_string();
}
