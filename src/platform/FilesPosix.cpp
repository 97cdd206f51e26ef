// The file calls on POSIX systems (Linux, macOS, the BSDs).
#include "platform/Files.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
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

NameKind KindOfName(const std::string& Name) {
  struct stat Status {};
  if (::stat(Name.c_str(), &Status) != 0)
    return errno == ENOENT ? NameKind::Missing : NameKind::Unknown;
  if (S_ISREG(Status.st_mode))
    return NameKind::Regular;
  return S_ISDIR(Status.st_mode) ? NameKind::Directory : NameKind::Other;
}

FileHandle OpenForWriting(const std::string& Name) {
  const int File = ::open(Name.c_str(), O_WRONLY | O_CLOEXEC);
  return File < 0 ? NoFile : File;
}

std::string FollowLinks(const std::string& Name) {
  std::string Path = Name;
  // As many links in a row as Linux follows when it opens a name; a longer
  // chain is a loop, which the open refuses.
  for (int Link = 0; Link < 40; ++Link) {
    struct stat Status {};
    if (::lstat(Path.c_str(), &Status) != 0 || !S_ISLNK(Status.st_mode))
      return Path;
    // Links under /proc report the size 0.
    std::string Target(Status.st_size > 0 ? static_cast<std::size_t>(Status.st_size) + 1 : 4096,
                       '\0');
    const ssize_t Length = ::readlink(Path.c_str(), Target.data(), Target.size());
    if (Length <= 0 || static_cast<std::size_t>(Length) == Target.size())
      return Path;
    Target.resize(static_cast<std::size_t>(Length));
    // A relative target is relative to the directory that holds the link.
    const std::size_t Slash = Path.rfind('/');
    if (Target.front() != '/' && Slash != std::string::npos)
      Target.insert(0, Path, 0, Slash + 1);
    Path = Target;
  }
  return Path;
}

FileHandle CreateBeside(const std::string& Target, FileHandle Model, std::string& TemporaryName) {
  const std::size_t Slash = Target.rfind('/');
  const std::string Directory = Slash == std::string::npos ? "" : Target.substr(0, Slash + 1);
  struct stat Status {};
  const bool Modelled = Model != NoFile && ::fstat(Descriptor(Model), &Status) == 0;
  // A name no other file has: the process, the time and the attempt; O_EXCL
  // makes sure, and a name taken meanwhile is passed over.
  const auto Now =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (unsigned Attempt = 0; Attempt < 100; ++Attempt) {
    char Suffix[40];
    std::snprintf(Suffix, sizeof Suffix, "%lx-%llx", static_cast<unsigned long>(::getpid()),
                  (Now + Attempt * 0x9E3779B97F4A7C15ull) & 0xFFFFFFFFFFFFull);
    const std::string Name = Directory + ".quirlex-" + Suffix;
    const int File = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (File < 0) {
      if (errno == EEXIST)
        continue;
      return NoFile;
    }
    if (Modelled) {
      // The owner first: changing it may clear the set-user-ID bits that the
      // mode then sets again. Another user's file keeps at least its group
      // where the user belongs to it; failures leave the file this user's own.
      // Nothing after depends on whether the owner was kept.
      if (Status.st_uid != ::geteuid() || Status.st_gid != ::getegid()) {
        const bool OwnerKept = ::fchown(File, Status.st_uid, Status.st_gid) == 0 ||
                               ::fchown(File, static_cast<uid_t>(-1), Status.st_gid) == 0;
        static_cast<void>(OwnerKept);
      }
      static_cast<void>(::fchmod(File, Status.st_mode & 07777));
    }
    TemporaryName = Name;
    return File;
  }
  return NoFile;
}

bool MoveIntoPlace(const std::string& From, const std::string& To) {
  return ::rename(From.c_str(), To.c_str()) == 0;
}

bool RemoveFile(const std::string& Name) { return ::unlink(Name.c_str()) == 0; }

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
