// The program's only contact with the operating system's files: open the input
// for reading bytes, learn its size and identity, read at an offset; learn what
// the output name leads to, create a new file beside it, write to it, close it
// and move it into place, or remove it. One implementation per system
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

// What a name leads to, symbolic links followed: nothing (the name can be
// created), a regular file, a directory, something else (a device, a pipe), or
// something that cannot be told (a loop of links, a directory that may not be
// searched).
enum class NameKind { Missing, Regular, Directory, Other, Unknown };
[[nodiscard]] NameKind KindOfName(const std::string& Name);

// Opens an existing file as it stands, without creating or emptying it, for
// writing raw bytes. NoFile on failure (a directory, a read-only file).
[[nodiscard]] FileHandle OpenForWriting(const std::string& Name);

// The name of the file that Name leads to through symbolic links, each link
// followed to its target; Name itself when it is no link. The target need not
// exist.
[[nodiscard]] std::string FollowLinks(const std::string& Name);

// Creates a new, empty file with a name of its own in the directory of Target,
// for writing raw bytes, and sets TemporaryName to its name. Unless Model is
// NoFile, the new file gets the permissions of that open file (and its owner,
// where the system allows it), so that it can take that file's place. NoFile
// when no file can be created there.
[[nodiscard]] FileHandle CreateBeside(const std::string& Target, FileHandle Model,
                                      std::string& TemporaryName);

// Gives the closed file From the name To in one step, replacing a file of that
// name; both are in the same directory. False on failure.
[[nodiscard]] bool MoveIntoPlace(const std::string& From, const std::string& To);

// Removes the file Name; false on failure.
bool RemoveFile(const std::string& Name);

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
