// Runs the built program (and dvitype) as child processes, and the temporary directories and
// files the end-to-end tests work in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/DviBuilder.hpp"

struct RunResult {
  int ExitCode = -1;   // -1 if the child was killed by a signal or had to be stopped
  std::string Console; // what it wrote to stdout, then a "[...]" note if ExitCode is -1
  std::string Errors;  // what it wrote to stderr
};

/// Runs Program with argv[0] = Name and then Args, in WorkDir, stdin from /dev/null, no shell.
/// A child still running after 30 seconds is killed and reported.
RunResult RunExecutable(const std::string& Program, const std::string& Name,
                        const std::vector<std::string>& Args, const std::string& WorkDir);

/// The built program (QUIRLEX_BINARY) as "quirlex" with Args, in WorkDir.
RunResult RunProgram(const std::vector<std::string>& Args, const std::string& WorkDir);

/// A fresh directory under /tmp, removed with its contents at the end of the scope.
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

struct DvitypeResult {
  bool Available = false; // false when the build found no dvitype
  int ExitCode = -1;      // 0 for a file dvitype accepts
  std::string Output;     // stdout and stderr together
};

/// dvitype (QUIRLEX_DVITYPE) on the file, with Options ahead of the file name, e.g.
/// {"-output-level=1"}. Tests skip themselves when Available is false.
DvitypeResult RunDvitype(const std::string& DviPath, const std::vector<std::string>& Options = {});
