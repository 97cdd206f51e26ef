// The program's only contact with the operating system's files: open the input
// for reading bytes, learn its size and identity, read at an offset; find once
// where the output name leads, make the new file that replaces it, write to
// it, close it and move it into place, or remove it. One implementation per system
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

// Standard input opened to be read at any offset: a regular file as it is, or
// else (a pipe, a terminal) all that it gives, to its end, copied into a new
// file that no name leads to, which the system removes when it is closed,
// whatever ends the process. Copying stops with NoFile past Limit bytes (Why:
// "more than LIMIT bytes") or on an error (Why: the system's words).
[[nodiscard]] FileHandle OpenStandardInput(std::int64_t Limit, std::string& Why);

// Standard output opened anew, for writing the output file to it.
[[nodiscard]] FileHandle OpenStandardOutput();

// What a name leads to, symbolic links followed: nothing (the name can be
// created), a regular file, a directory, something else (a device, a pipe), or
// something that cannot be told (a loop of links, a directory that may not be
// searched).
enum class NameKind { Missing, Regular, Directory, Other, Unknown };
[[nodiscard]] NameKind KindOfName(const std::string& Name);

// Whether Name holds no file name: it is empty or ends in a separator.
[[nodiscard]] bool IsDirectoryName(const std::string& Name);

// Whether Name is one of the names of an open descriptor of this process
// (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N), which is written as
// it stands and never given a suffix.
[[nodiscard]] bool IsDescriptorName(const std::string& Name);

// Where an output name leads, found once when the output is opened. Every later
// step on that name (making the file that replaces it, checking that the name
// still leads where it did, the move into place) goes through this, never
// through the name again, so that a name changed during the run cannot send
// the output elsewhere.
struct OutputPlace {
  enum class Kind {
    Missing, // nothing stands there: a new file takes the name
    Regular, // a regular file, replaced by a new one when the output is complete
    Direct,  // a device, a pipe, or an open descriptor's name: written as it is
  };
  Kind What = Kind::Missing;
  // The file found there: for Regular, opened for writing but left as it is
  // (its owner, permissions and attributes pass to the new file), and held
  // open until the move, so that no other file can take its identity; for
  // Direct, the file to write. NoFile for Missing.
  FileHandle File = NoFile;
  FileInfo Info; // of File
  // The directory that holds the name, opened once (POSIX), and the name in it;
  // on Windows the whole path of the file at the end of any links.
  FileHandle Directory = NoFile;
  std::string Leaf;
  // Why the name could not be used, when it could not: the system's words, or
  // the program's own where the program refuses it.
  std::string Why;
};

// Why an output name could not be opened.
enum class PlaceResult {
  Found,
  Failed,   // a directory, a file that may not be written, a missing directory, ...
  NoReader, // a named pipe that no process has open for reading
};

// Follows Name to the file it leads to, each link once, and fills Place. A
// named pipe is opened without waiting for a reader. In a directory where
// anyone may make files but only their owner remove them (the sticky bit: /tmp),
// another user's regular file is refused, and another user's link is not
// followed, as the system refuses them to the shell.
[[nodiscard]] PlaceResult FindOutputPlace(const std::string& Name, OutputPlace& Place);

// Creates the file that is to take the place of Place's name: new, with a name
// of its own in the same directory, readable by this user alone until it is
// given the owner and group, then the permissions, access lists and extended
// attributes of the file it replaces (a new name: the permissions any new file
// gets there). Until it is moved into place or removed, a terminating signal
// removes it (InstallSignalCleanup). NoFile when no file can be made there.
[[nodiscard]] FileHandle CreateTemporary(const OutputPlace& Place, std::string& TemporaryName);

// Makes sure the file's bytes are on the disk; false on failure.
[[nodiscard]] bool SyncFile(FileHandle File);

// Whether Place's name still leads to the file found there at first (a name
// that was free may since have been taken: the new file replaces what took it).
[[nodiscard]] bool StillInPlace(const OutputPlace& Place);

// Gives the closed file TemporaryName Place's name in one step and makes the
// change lasting; false when the move fails.
[[nodiscard]] bool MoveIntoPlace(OutputPlace& Place, const std::string& TemporaryName);

// Removes the file made by CreateTemporary.
void RemoveTemporary(const OutputPlace& Place, const std::string& TemporaryName);

// Closes what Place holds open.
void ClosePlace(OutputPlace& Place);

// Makes the terminating signals (on Windows the console's Ctrl-C and
// Ctrl-Break) remove the file being made by CreateTemporary and end the
// process by the same signal, and makes a write past the file-size limit fail
// as on a full disk. A signal that cannot be caught (SIGKILL) or a power cut
// leaves that file behind.
void InstallSignalCleanup();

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

// The system's own words for why the last call above failed ("No such file or
// directory"), to be asked right after it.
[[nodiscard]] std::string LastErrorText();

} // namespace Platform
