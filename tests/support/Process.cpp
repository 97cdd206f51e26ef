// Runs child processes for the end-to-end tests, and their temporary directories and files.
#include "support/Process.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A child that runs longer than this is taken to hang.
constexpr std::chrono::seconds ChildTimeLimit{30};

struct Captured {
  int ExitCode = -1;
  std::string Out, Err, Note;
};

// Writes a message from the child after fork, where only async-signal-safe calls are allowed.
void ChildFailure(const char* What, const char* Subject) {
  const char* Parts[] = {What, " ", Subject, ": ", std::strerror(errno), "\n"};
  for (const char* Part : Parts)
    if (write(2, Part, std::strlen(Part)) < 0)
      break;
  _exit(127);
}

// Runs Program with Argv in WorkDir; stdout and stderr through pipes (one pipe if MergeErrors).
Captured Spawn(const std::string& Program, const std::vector<std::string>& Argv,
               const std::string& WorkDir, bool MergeErrors) {
  Captured Result;
  std::vector<char*> ArgPointers;
  for (const std::string& Arg : Argv)
    ArgPointers.push_back(const_cast<char*>(Arg.c_str()));
  ArgPointers.push_back(nullptr);

  int OutPipe[2], ErrPipe[2];
  if (pipe2(OutPipe, O_CLOEXEC) != 0 || pipe2(ErrPipe, O_CLOEXEC) != 0) {
    Result.Note = "[pipe failed]";
    return Result;
  }
  const pid_t Child = fork();
  if (Child < 0) {
    Result.Note = "[fork failed]";
    return Result;
  }
  if (Child == 0) {
    if (!WorkDir.empty() && chdir(WorkDir.c_str()) != 0)
      ChildFailure("cannot change to", WorkDir.c_str());
    const int Null = open("/dev/null", O_RDONLY);
    if (Null < 0 || dup2(Null, 0) < 0 || dup2(OutPipe[1], 1) < 0 ||
        dup2(MergeErrors ? OutPipe[1] : ErrPipe[1], 2) < 0)
      ChildFailure("cannot set up", "stdin, stdout and stderr");
    execv(Program.c_str(), ArgPointers.data());
    ChildFailure("cannot run", Program.c_str());
  }
  close(OutPipe[1]);
  close(ErrPipe[1]);

  // Read both pipes until the child closes them or the time limit passes.
  const auto Deadline = std::chrono::steady_clock::now() + ChildTimeLimit;
  pollfd Fds[2] = {{OutPipe[0], POLLIN, 0}, {ErrPipe[0], POLLIN, 0}};
  std::string* Sinks[2] = {&Result.Out, MergeErrors ? &Result.Out : &Result.Err};
  bool TimedOut = false;
  while (Fds[0].fd >= 0 || Fds[1].fd >= 0) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
        Deadline - std::chrono::steady_clock::now());
    if (Left.count() <= 0) {
      TimedOut = true;
      break;
    }
    if (poll(Fds, 2, static_cast<int>(Left.count())) < 0 && errno != EINTR)
      break;
    for (std::size_t j = 0; j < 2; ++j) {
      if (Fds[j].fd < 0 || Fds[j].revents == 0)
        continue;
      char Buffer[4096];
      const ssize_t Got = read(Fds[j].fd, Buffer, sizeof Buffer);
      if (Got > 0) {
        Sinks[j]->append(Buffer, static_cast<std::size_t>(Got));
      } else if (Got == 0 || errno != EINTR) {
        close(Fds[j].fd);
        Fds[j].fd = -1; // poll ignores negative descriptors
      }
    }
  }
  for (const pollfd& Fd : Fds)
    if (Fd.fd >= 0)
      close(Fd.fd);
  if (TimedOut)
    kill(Child, SIGKILL);

  int Status = 0;
  while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
  }
  if (TimedOut)
    Result.Note =
        "[still running after " + std::to_string(ChildTimeLimit.count()) + " seconds: killed]";
  else if (WIFSIGNALED(Status))
    Result.Note = "[killed by signal " + std::to_string(WTERMSIG(Status)) + "]";
  else if (WIFEXITED(Status))
    Result.ExitCode = WEXITSTATUS(Status);
  return Result;
}

} // namespace

RunResult RunExecutable(const std::string& Program, const std::string& Name,
                        const std::vector<std::string>& Args, const std::string& WorkDir) {
  std::vector<std::string> Argv{Name};
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  Captured C = Spawn(Program, Argv, WorkDir, false);
  if (C.ExitCode < 0)
    C.Out += C.Note;
  return {C.ExitCode, std::move(C.Out), std::move(C.Err)};
}

RunResult RunProgram([[maybe_unused]] const std::vector<std::string>& Args,
                     [[maybe_unused]] const std::string& WorkDir) {
#ifdef QUIRLEX_BINARY
  return RunExecutable(QUIRLEX_BINARY, "quirlex", Args, WorkDir);
#else
  ADD_FAILURE() << "QUIRLEX_BINARY is not defined in this build";
  return {-1, "[no program to run]", ""};
#endif
}

ScopedTempDir::ScopedTempDir() {
  char Template[] = "/tmp/quirlex-test-XXXXXX";
  if (mkdtemp(Template) == nullptr)
    ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
  else
    DirPath = Template;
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
  Captured C = Spawn(QUIRLEX_DVITYPE, Argv, "", true);
  return {true, C.ExitCode, C.Out + C.Note};
#else
  return {false, -1, ""};
#endif
}
