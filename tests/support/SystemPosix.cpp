// The child processes and file helpers of the tests on POSIX systems (Linux,
// macOS, the BSDs): fork and exec with pipes, poll, pwrite and ftruncate.
#include "support/Process.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A pipe whose ends are closed in exec'd programs. pipe and fcntl rather than
// pipe2, which macOS lacks; the tests start children from one thread only.
bool MakePipe(int (&Ends)[2]) {
  if (pipe(Ends) != 0)
    return false;
  for (const int End : Ends)
    if (fcntl(End, F_SETFD, FD_CLOEXEC) != 0) {
      close(Ends[0]);
      close(Ends[1]);
      return false;
    }
  return true;
}

// Reports a failure from the child after fork, where only async-signal-safe calls
// are allowed: the errno on the status pipe, a message on stderr.
[[noreturn]] void ChildFailure(int StatusPipe, const char* What, const char* Subject) {
  const int Error = errno;
  if (write(StatusPipe, &Error, sizeof Error) < 0) {
  }
  const char* Parts[] = {What, " ", Subject, ": ", std::strerror(Error), "\n"};
  for (const char* Part : Parts)
    if (write(2, Part, std::strlen(Part)) < 0)
      break;
  _exit(127);
}

// Whether a file whose name begins with ".quirlex-" stands in Dir.
bool HasUnfinishedOutput(const std::string& Dir) {
  std::error_code Error;
  for (const auto& Entry : std::filesystem::directory_iterator(Dir, Error))
    if (Entry.path().filename().string().starts_with(".quirlex-"))
      return true;
  return false;
}

} // namespace

Captured Spawn(const std::string& Program, const std::vector<std::string>& Argv,
               const std::string& WorkDir, bool MergeErrors, int TimeLimitSeconds,
               const ChildSetup& Setup) {
  Captured Result;
  std::vector<char*> ArgPointers;
  for (const std::string& Arg : Argv)
    ArgPointers.push_back(const_cast<char*>(Arg.c_str()));
  ArgPointers.push_back(nullptr);

  // The status pipe stays empty when exec succeeds (it closes on exec).
  int OutPipe[2], ErrPipe[2], StatusPipe[2], GonePipe[2] = {-1, -1};
  if (!MakePipe(OutPipe) || !MakePipe(ErrPipe) || !MakePipe(StatusPipe) ||
      (Setup.OutputReaderGone && !MakePipe(GonePipe))) {
    Result.Note = "[pipe failed]";
    return Result;
  }
  // No process holds the reading end: the child's first write to it breaks the pipe.
  if (Setup.OutputReaderGone)
    close(GonePipe[0]);
  const int ChildOut = Setup.OutputReaderGone ? GonePipe[1] : OutPipe[1];
  const pid_t Child = fork();
  if (Child < 0) {
    Result.Note = "[fork failed]";
    return Result;
  }
  if (Child == 0) {
    if (!WorkDir.empty() && chdir(WorkDir.c_str()) != 0)
      ChildFailure(StatusPipe[1], "cannot change to", WorkDir.c_str());
    const int Null = open("/dev/null", O_RDONLY);
    if (Null < 0 || dup2(Null, 0) < 0 || dup2(ChildOut, 1) < 0 ||
        dup2(MergeErrors ? OutPipe[1] : ErrPipe[1], 2) < 0)
      ChildFailure(StatusPipe[1], "cannot set up", "stdin, stdout and stderr");
    // As a shell starts a program: a broken pipe ends it unless it says otherwise.
    struct sigaction Default {};
    Default.sa_handler = SIG_DFL;
    if (sigaction(SIGPIPE, &Default, nullptr) != 0)
      ChildFailure(StatusPipe[1], "cannot reset", "SIGPIPE");
    // As a shell starts a program: SIGXFSZ ends it, unless it says otherwise.
    if (sigaction(SIGXFSZ, &Default, nullptr) != 0)
      ChildFailure(StatusPipe[1], "cannot reset", "SIGXFSZ");
    const std::pair<int, std::int64_t> Limits[] = {{RLIMIT_FSIZE, Setup.FileSizeLimit},
                                                   {RLIMIT_AS, Setup.MemoryLimit}};
    for (const auto& [Resource, Value] : Limits) {
      rlimit Limit{};
      if (Value < 0)
        continue;
      if (getrlimit(Resource, &Limit) != 0)
        ChildFailure(StatusPipe[1], "cannot read", "a limit");
      Limit.rlim_cur = static_cast<rlim_t>(Value);
      if (Limit.rlim_max != RLIM_INFINITY && Limit.rlim_max < Limit.rlim_cur)
        Limit.rlim_cur = Limit.rlim_max;
      if (setrlimit(Resource, &Limit) != 0)
        ChildFailure(StatusPipe[1], "cannot set", "a limit");
    }
    execv(Program.c_str(), ArgPointers.data());
    ChildFailure(StatusPipe[1], "cannot run", Program.c_str());
  }
  close(OutPipe[1]);
  close(ErrPipe[1]);
  close(StatusPipe[1]);
  if (Setup.OutputReaderGone)
    close(GonePipe[1]);
  int ChildError = 0;
  ssize_t StatusBytes;
  while ((StatusBytes = read(StatusPipe[0], &ChildError, sizeof ChildError)) < 0 &&
         errno == EINTR) {
  }
  close(StatusPipe[0]);
  Result.Started = StatusBytes == 0;

  // Read both pipes until the child closes them or the time limit passes.
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TimeLimitSeconds);
  if (Setup.Signal != 0 && Result.Started) {
    // The signal once the unfinished output is there, or at once when the
    // child has ended without one (it is not reaped here).
    siginfo_t Ended{};
    while (!HasUnfinishedOutput(Setup.SignalDirectory) &&
           std::chrono::steady_clock::now() < Deadline &&
           (waitid(P_PID, static_cast<id_t>(Child), &Ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            Ended.si_pid == 0))
      usleep(1000);
    kill(Child, Setup.Signal);
  }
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
    Result.Note = "[still running after " + std::to_string(TimeLimitSeconds) + " seconds: killed]";
  else if (WIFSIGNALED(Status))
    Result.Note = "[killed by signal " + std::to_string(WTERMSIG(Status)) + "]";
  else if (WIFEXITED(Status))
    Result.ExitCode = WEXITSTATUS(Status);
  return Result;
}

// ftruncate leaves a hole: no disk is used and the bytes read as zeros.
void MakeSparseFile(const std::string& Path, std::int64_t Size) {
  const int File = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(File, 0) << Path << ": " << std::strerror(errno);
  EXPECT_EQ(0, ftruncate(File, static_cast<off_t>(Size))) << Path;
  close(File);
}

void PokeByte(const std::string& Path, std::int64_t Pos, std::uint8_t Value) {
  const int File = open(Path.c_str(), O_WRONLY);
  ASSERT_GE(File, 0) << Path << ": " << std::strerror(errno);
  EXPECT_EQ(1, pwrite(File, &Value, 1, static_cast<off_t>(Pos))) << Path;
  close(File);
}

bool MakeFifo(const std::string& Path) {
  const bool Made = mkfifo(Path.c_str(), 0666) == 0;
  EXPECT_TRUE(Made) << Path << ": " << std::strerror(errno);
  return Made;
}

bool RunsAsAdministrator() { return geteuid() == 0; }

FileOwner OwnerOf(const std::string& Path) {
  struct stat Status {};
  if (lstat(Path.c_str(), &Status) != 0)
    return {};
  return {static_cast<long>(Status.st_uid), static_cast<long>(Status.st_gid)};
}

bool GiveTo(const std::string& Path, long User, long Group) {
  const bool Given = lchown(Path.c_str(), static_cast<uid_t>(User), static_cast<gid_t>(Group)) == 0;
  EXPECT_TRUE(Given) << Path << ": " << std::strerror(errno);
  return Given;
}

#ifdef __linux__
bool SetAttribute(const std::string& Path, const std::string& Name, const Bytes& Value) {
  return setxattr(Path.c_str(), Name.c_str(), Value.data(), Value.size(), 0) == 0;
}

Bytes GetAttribute(const std::string& Path, const std::string& Name) {
  Bytes Value(65536);
  const ssize_t Got = getxattr(Path.c_str(), Name.c_str(), Value.data(), Value.size());
  Value.resize(Got > 0 ? static_cast<std::size_t>(Got) : 0);
  return Value;
}
#else
bool SetAttribute(const std::string&, const std::string&, const Bytes&) { return false; }
Bytes GetAttribute(const std::string&, const std::string&) { return {}; }
#endif

bool MakeSymlink(const std::string& Target, const std::string& Link) {
  const bool Made = symlink(Target.c_str(), Link.c_str()) == 0;
  EXPECT_TRUE(Made) << Link << ": " << std::strerror(errno);
  return Made;
}
