// The file calls on POSIX systems (Linux, macOS, the BSDs).
#include "platform/Files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

// Offsets past 2 GiB need a 64-bit off_t, which 32-bit systems give only with
// large-file support (the build defines _FILE_OFFSET_BITS=64).
static_assert(sizeof(off_t) >= 8, "a 64-bit off_t is needed: build with _FILE_OFFSET_BITS=64");

namespace Platform {

namespace {
int Descriptor(FileHandle File) { return static_cast<int>(File); }
} // namespace

FileHandle OpenForReading(const std::string& Name) {
  // O_NONBLOCK keeps a named pipe from stalling the open; regular files ignore it.
  const int File = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (File < 0)
    return NoFile;
  struct stat Status {};
  if (::fstat(File, &Status) != 0 || S_ISDIR(Status.st_mode)) {
    ::close(File);
    return NoFile;
  }
  return File;
}

FileHandle OpenForWriting(const std::string& Name) {
  const int File = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  return File < 0 ? NoFile : File;
}

bool GetFileInfo(FileHandle File, FileInfo& Info) {
  struct stat Status {};
  if (::fstat(Descriptor(File), &Status) != 0)
    return false;
  Info.Size = static_cast<std::int64_t>(Status.st_size);
  Info.Identity.Volume = static_cast<std::uint64_t>(Status.st_dev);
  Info.Identity.Index = static_cast<std::uint64_t>(Status.st_ino);
  Info.IsRegular = S_ISREG(Status.st_mode);
  Info.IsPipe = S_ISFIFO(Status.st_mode) || S_ISSOCK(Status.st_mode);
  return true;
}

bool GetStandardOutputInfo(FileInfo& Info) { return GetFileInfo(STDOUT_FILENO, Info); }

// A pipe's device and inode name it alone, whichever name (/dev/stdout, a
// /proc/self/fd entry) led to it.
bool SameFile(const FileInfo& A, const FileInfo& B) {
  return (A.IsRegular || A.IsPipe) && (B.IsRegular || B.IsPipe) && A.Identity == B.Identity;
}

bool Truncate(FileHandle File, std::int64_t Size) {
  return ::ftruncate(Descriptor(File), static_cast<off_t>(Size)) == 0;
}

std::int64_t ReadAt(FileHandle File, void* Into, std::size_t Count, std::int64_t Offset) {
  for (;;) {
    const ssize_t Got = ::pread(Descriptor(File), Into, Count, static_cast<off_t>(Offset));
    if (Got < 0 && errno == EINTR)
      continue;
    return Got < 0 ? -1 : static_cast<std::int64_t>(Got);
  }
}

std::int64_t Write(FileHandle File, const void* Data, std::size_t Count) {
  for (;;) {
    const ssize_t Written = ::write(Descriptor(File), Data, Count);
    if (Written < 0 && errno == EINTR)
      continue;
    return Written < 0 ? -1 : static_cast<std::int64_t>(Written);
  }
}

bool Close(FileHandle File) { return ::close(Descriptor(File)) == 0; }

} // namespace Platform
