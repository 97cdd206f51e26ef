// Runs the built program (and dvitype) as child processes, and the temporary directories and
// files the end-to-end tests work in. The calls to the operating system are in
// SystemPosix.cpp and SystemWin32.cpp; the rest is portable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/DviBuilder.hpp"

struct RunResult {
  int ExitCode = -1;   // -1 if the child was killed by a signal or had to be stopped
  std::string Console; // what it wrote to stdout, then a "[...]" note if ExitCode is -1
  std::string Errors;  // what it wrote to stderr
};

/// What a child meets that a child usually does not (POSIX systems only): a standard output that
/// nobody reads, limits on the size of the files it writes and on its memory, or a signal in the
/// middle of its run.
struct ChildSetup {
  /// Standard output is a pipe whose reading end is closed before the child starts, as for a
  /// reader that has ended (`| head -1`); nothing is captured from it.
  bool OutputReaderGone = false;
  /// The largest file the child may write, in bytes (RLIMIT_FSIZE), as `ulimit -f` sets it: the
  /// child is sent SIGXFSZ when it writes past it; -1 for no limit.
  std::int64_t FileSizeLimit = -1;
  /// The largest address space the child may have, in bytes (RLIMIT_AS), as `ulimit -v` sets it;
  /// -1 for no limit.
  std::int64_t MemoryLimit = -1;
  /// A signal sent to the child once a file whose name begins with ".quirlex-" stands in
  /// SignalDirectory (the program's unfinished output); 0 for none. Its standard output is not
  /// read before, so a child with more to print than a pipe holds is still running then.
  int Signal = 0;
  std::string SignalDirectory;
};

/// Runs Program with argv[0] = Name and then Args, in WorkDir, stdin from the null device, no
/// shell, SIGPIPE as the system gives it to a new process.
/// A child still running after 30 seconds is killed and reported.
RunResult RunExecutable(const std::string& Program, const std::string& Name,
                        const std::vector<std::string>& Args, const std::string& WorkDir,
                        const ChildSetup& Setup = {});

/// The command that runs the built program: QUIRLEX_BINARY, behind the emulator's command in a
/// build for another system that runs through one (qemu-user).
std::vector<std::string> ProgramCommand();
/// Whether ProgramCommand starts with an emulator.
bool ProgramRunsEmulated();

/// The built program (QUIRLEX_BINARY) as "quirlex" with Args, in WorkDir.
RunResult RunProgram(const std::vector<std::string>& Args, const std::string& WorkDir,
                     const ChildSetup& Setup = {});

/// A fresh directory in the system's temporary directory, removed with its contents at the end of
/// the scope.
class ScopedTempDir {
public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::string& Path() const { return DirPath; }
  /// Path() + "/" + Name.
  std::string File(std::string_view Name) const;

private:
  std::string DirPath;
};

/// The file's bytes; a test failure and no bytes if it cannot be read.
Bytes ReadFileBytes(const std::string& Path);
/// Writes the bytes; a test failure if that fails.
void WriteFileBytes(const std::string& Path, const Bytes& Content);
bool FileExists(const std::string& Path);

/// Sets the size of the file at Path to Size bytes, creating it if needed; the bytes
/// added read as zeros and, where the file system allows, take no disk space.
void MakeSparseFile(const std::string& Path, std::int64_t Size);
/// Writes one byte into an existing file at Pos.
void PokeByte(const std::string& Path, std::int64_t Pos, std::uint8_t Value);
/// Whether names in the directory Dir that differ only in the case of letters name
/// different files (not on Windows, nor on macOS by default).
bool NamesAreCaseSensitive(const std::string& Dir);
/// Makes Link a symbolic link to Target. False where the system cannot (Windows
/// without the privilege); on POSIX systems a failure is a test failure.
bool MakeSymlink(const std::string& Target, const std::string& Link);

/// The calls on files that only POSIX systems have; each is false (or empty) on Windows.
/// Makes a named pipe at Path; a failure is a test failure.
bool MakeFifo(const std::string& Path);
/// Whether the tests run as the administrator (root), who may give files to other users.
bool RunsAsAdministrator();
/// The owner and group of the file at Path itself (a link is not followed).
struct FileOwner {
  long User = -1, Group = -1;
  friend bool operator==(const FileOwner&, const FileOwner&) = default;
};
FileOwner OwnerOf(const std::string& Path);
/// Gives the file at Path itself to User and Group; a failure is a test failure.
bool GiveTo(const std::string& Path, long User, long Group);
/// Sets the extended attribute Name (such as "user.note" or "system.posix_acl_access") of the
/// file at Path; false where the system or the file system has none (not a test failure).
bool SetAttribute(const std::string& Path, const std::string& Name, const Bytes& Value);
/// The value of the extended attribute Name of the file at Path; empty when it has none.
Bytes GetAttribute(const std::string& Path, const std::string& Name);
/// The absolute path of a fixture of tests/fixtures, usable from any working
/// directory (on Windows a path without a drive letter would follow the child's).
std::string FixturePath(std::string_view Name);

struct DvitypeResult {
  bool Available = false; // false when the build found no dvitype
  int ExitCode = -1;      // 0 for a file dvitype accepts
  std::string Output;     // stdout and stderr together
};

/// dvitype (QUIRLEX_DVITYPE) on the file, with Options ahead of the file name, e.g.
/// {"-output-level=1"}. Tests skip themselves when Available is false: the build found no
/// dvitype, or it cannot run here (a cross build for another system).
DvitypeResult RunDvitype(const std::string& DviPath, const std::vector<std::string>& Options = {});

/// What a child process gave back: its exit code (-1 when it did not end by itself), its
/// outputs, and a note on what went wrong. For the support code only.
struct Captured {
  int ExitCode = -1;
  std::string Out, Err, Note;
  bool Started = false; // false when the program could not be started at all
};

/// Runs Program with Argv (Argv[0] the name it sees) in WorkDir ("" for the current one);
/// stdout and stderr through pipes, merged when MergeErrors. A child still running after
/// TimeLimitSeconds is killed. A Setup other than the default is not started on Windows. For the
/// support code only.
Captured Spawn(const std::string& Program, const std::vector<std::string>& Argv,
               const std::string& WorkDir, bool MergeErrors, int TimeLimitSeconds,
               const ChildSetup& Setup = {});
