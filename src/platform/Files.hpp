// The program's only contact with the operating system's files: open the input
// for reading bytes, learn its size and identity, read at an offset; create or
// empty the output, write to it, close it. One implementation per system
// (FilesPosix.cpp, FilesWin32.cpp); nothing else in the program includes a
// system header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform {

// An open file: a descriptor on POSIX, a HANDLE on Windows.
using FileHandle = std::intptr_t;
inline constexpr FileHandle NoFile = -1;

// Which file an open file is: the device and inode on POSIX, the volume serial
// number and file index on Windows. Two open files with equal identities are
// the same file, whatever names led to them.
struct FileIdentity {
  std::uint64_t Volume = 0;
  std::uint64_t Index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileInfo {
  std::int64_t Size = 0; // in bytes, 64-bit on every system
  FileIdentity Identity;
  bool IsRegular = false;
  bool IsPipe = false; // a pipe or socket: read once, front to back, never at an offset
};

// Opens an existing file for reading raw bytes, without waiting on a named
// pipe. A directory, or a name that cannot be opened, gives NoFile.
[[nodiscard]] FileHandle OpenForReading(const std::string& Name);

// Creates Name, or opens it as it stands without emptying it, for writing raw
// bytes. NoFile on failure.
[[nodiscard]] FileHandle OpenForWriting(const std::string& Name);

// The size, identity and kind of an open file; false when they cannot be had.
[[nodiscard]] bool GetFileInfo(FileHandle File, FileInfo& Info);

// The file that standard output writes to, as GetFileInfo gives it; false when
// there is none or it cannot be had.
[[nodiscard]] bool GetStandardOutputInfo(FileInfo& Info);

// Whether writing to one of the two files would write into the other: the same
// regular file, or the same pipe where the system can tell pipes apart. Devices
// never count (every write to the null device goes nowhere).
[[nodiscard]] bool SameFile(const FileInfo& A, const FileInfo& B);

// Cuts an open regular file to its first Size bytes; false on failure.
[[nodiscard]] bool Truncate(FileHandle File, std::int64_t Size);

// Reads up to Count bytes at Offset without moving any shared file position.
// Returns the number read (0 at the end of the file) or -1 on an error.
// Interrupted calls are retried.
[[nodiscard]] std::int64_t ReadAt(FileHandle File, void* Into, std::size_t Count,
                                  std::int64_t Offset);

// Writes up to Count bytes at the file's position. Returns the number written
// or -1 on an error. Interrupted calls are retried.
[[nodiscard]] std::int64_t Write(FileHandle File, const void* Data, std::size_t Count);

// Closes the file; false when closing reports an error (a delayed write failure).
bool Close(FileHandle File);

} // namespace Platform
