// The file calls on POSIX systems (Linux, macOS, the BSDs).
#include "platform/Files.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/xattr.h>
#elif defined(__APPLE__)
#include <copyfile.h>
#endif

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
    const int Error = S_ISDIR(Status.st_mode) ? EISDIR : errno;
    ::close(File);
    errno = Error;
    return NoFile;
  }
  return File;
}

FileHandle OpenStandardInput(std::int64_t Limit, std::string& Why) {
  struct stat Status {};
  if (::fstat(STDIN_FILENO, &Status) != 0) {
    Why = LastErrorText();
    return NoFile;
  }
  if (S_ISREG(Status.st_mode)) {
    const int File = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (File < 0)
      Why = LastErrorText();
    return File < 0 ? NoFile : File;
  }
  // The copy goes where temporary files go, and loses its name at once.
  const char* Folder = std::getenv("TMPDIR");
  std::string Template = Folder != nullptr && *Folder != '\0' ? Folder : "/tmp";
  Template += "/.quirlex-input-XXXXXX";
  const int File = ::mkstemp(Template.data());
  if (File < 0) {
    Why = LastErrorText();
    return NoFile;
  }
  ::unlink(Template.c_str());
  ::fcntl(File, F_SETFD, FD_CLOEXEC);
  char Buffer[65536];
  std::int64_t Total = 0;
  for (;;) {
    const ssize_t Got = ::read(STDIN_FILENO, Buffer, sizeof Buffer);
    if (Got < 0 && errno == EINTR)
      continue;
    if (Got <= 0) {
      if (Got == 0)
        return File;
      Why = LastErrorText();
      break;
    }
    Total += Got;
    if (Total > Limit) {
      Why = "more than " + std::to_string(Limit) + " bytes";
      break;
    }
    if (Write(File, Buffer, static_cast<std::size_t>(Got)) != Got) {
      Why = LastErrorText();
      break;
    }
  }
  ::close(File);
  return NoFile;
}

FileHandle OpenStandardOutput() {
  const int File = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  return File < 0 ? NoFile : File;
}

NameKind KindOfName(const std::string& Name) {
  struct stat Status {};
  if (::stat(Name.c_str(), &Status) != 0)
    return errno == ENOENT ? NameKind::Missing : NameKind::Unknown;
  if (S_ISREG(Status.st_mode))
    return NameKind::Regular;
  return S_ISDIR(Status.st_mode) ? NameKind::Directory : NameKind::Other;
}

bool IsDirectoryName(const std::string& Name) { return Name.empty() || Name.back() == '/'; }

bool IsDescriptorName(const std::string& Name) {
  if (Name == "/dev/stdout" || Name == "/dev/stderr")
    return true;
  for (const std::string_view Folder : {"/dev/fd/", "/proc/self/fd/"}) {
    if (Name.size() > Folder.size() && Name.compare(0, Folder.size(), Folder) == 0 &&
        Name.find_first_not_of("0123456789", Folder.size()) == std::string::npos)
      return true;
  }
  return false;
}

namespace {

// The temporary output in flight, for the signal handler: its directory and its
// name there. Process-wide because a signal handler can reach nothing else;
// changed only while the terminating signals are blocked, so the handler never
// sees half a name.
volatile std::sig_atomic_t PendingDirectory = -1;
char PendingName[64];
// Whether standard output is a terminal, whose line the handler ends.
volatile std::sig_atomic_t ConsoleIsTerminal = 0;

constexpr int TerminatingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1,
                                      SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};

// Only async-signal-safe calls: the file goes, the terminal's line is ended,
// and the signal, now with the system's own action, ends the process once the
// handler returns, with the status a shell expects of it.
extern "C" void OnTerminatingSignal(int Signal) {
  if (PendingDirectory >= 0)
    static_cast<void>(::unlinkat(PendingDirectory, PendingName, 0));
  if (ConsoleIsTerminal != 0 && ::write(STDOUT_FILENO, "\n", 1) < 0) {
    // nothing more can be done for the console
  }
  ::signal(Signal, SIG_DFL);
  static_cast<void>(::raise(Signal));
}

// The terminating signals held back for the life of the object.
class SignalsBlocked {
public:
  SignalsBlocked() {
    sigset_t Set;
    sigemptyset(&Set);
    for (const int Signal : TerminatingSignals)
      sigaddset(&Set, Signal);
    ::sigprocmask(SIG_BLOCK, &Set, &Old);
  }
  ~SignalsBlocked() { ::sigprocmask(SIG_SETMASK, &Old, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
  sigset_t Old;
};

// A path split into its directory and its last name: "a/b" into "a" and "b",
// "b" into "." and "b", "/b" into "/" and "b". A path that ends in "/" has no
// last name.
struct SplitPath {
  explicit SplitPath(const std::string& Path) {
    const std::size_t Slash = Path.rfind('/');
    Folder =
        Slash == std::string::npos ? std::string(1, '.') : Path.substr(0, Slash == 0 ? 1 : Slash);
    Leaf = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
  }
  std::string Folder, Leaf;
};

// Opens a directory, relative to At, to make files in it and to sync it. One
// that may be searched but not read can only be used, not synced.
int OpenDirectory(int At, const std::string& Folder) {
  int Opened = ::openat(At, Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
  if (Opened < 0 && errno == EACCES)
    Opened = ::openat(At, Folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
  return Opened;
}

// The directories whose entries are the process's own descriptors
// (/proc/self/fd, /dev/fd), where the system, not the name, says what a link
// leads to.
bool IsDescriptorFolder(const struct stat& Folder) {
  for (const char* Name : {"/proc/self/fd", "/dev/fd"}) {
    struct stat Status {};
    if (::stat(Name, &Status) == 0 && S_ISDIR(Status.st_mode) && Status.st_dev == Folder.st_dev &&
        Status.st_ino == Folder.st_ino)
      return true;
  }
  return false;
}

// Whether a directory is one where anyone may make files but only their owners
// remove them (the sticky bit, as on /tmp).
bool IsShared(const struct stat& Folder) {
  return (Folder.st_mode & S_ISVTX) != 0 && (Folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool SameIdentity(const struct stat& Status, const FileIdentity& Identity) {
  return static_cast<std::uint64_t>(Status.st_dev) == Identity.Volume &&
         static_cast<std::uint64_t>(Status.st_ino) == Identity.Index;
}

// Writes to the file, once opened without waiting, wait as usual again.
void ClearNonBlocking(int File) {
  const int Flags = ::fcntl(File, F_GETFL);
  if (Flags != -1)
    static_cast<void>(::fcntl(File, F_SETFL, Flags & ~O_NONBLOCK));
}

// A descriptor, a device or a pipe, opened to be written as it is. A pipe
// without a reader is said so at once rather than waited for.
PlaceResult OpenDirect(int File, bool IsFifo, OutputPlace& Place) {
  if (File < 0) {
    const bool NoReader = IsFifo && errno == ENXIO;
    Place.Why = LastErrorText();
    return NoReader ? PlaceResult::NoReader : PlaceResult::Failed;
  }
  ClearNonBlocking(File);
  Place.File = File;
  Place.What = OutputPlace::Kind::Direct;
  return GetFileInfo(File, Place.Info) ? PlaceResult::Found : PlaceResult::Failed;
}

// The link Leaf in the directory At, read; "" when it cannot be.
std::string ReadLink(int At, const std::string& Leaf, const struct stat& Status) {
  // Links under /proc report the size 0.
  std::string Target(Status.st_size > 0 ? static_cast<std::size_t>(Status.st_size) + 1 : 4096,
                     '\0');
  const ssize_t Length = ::readlinkat(At, Leaf.c_str(), Target.data(), Target.size());
  if (Length <= 0 || static_cast<std::size_t>(Length) == Target.size())
    return {};
  Target.resize(static_cast<std::size_t>(Length));
  return Target;
}

// Copies the extended attributes of From to To, access lists among them; an
// attribute the system does not let this user set is passed over.
void CopyAttributes(int From, int To) {
#if defined(__linux__)
  const ssize_t Size = ::flistxattr(From, nullptr, 0);
  std::string Names(Size > 0 ? static_cast<std::size_t>(Size) : 0, '\0');
  const ssize_t Listed = Size > 0 ? ::flistxattr(From, Names.data(), Names.size()) : 0;
  bool HadAccessList = false;
  std::string Value;
  for (std::size_t At = 0; Listed > 0 && At < static_cast<std::size_t>(Listed);) {
    const std::string Name = Names.c_str() + At;
    At += Name.size() + 1;
    HadAccessList = HadAccessList || Name == "system.posix_acl_access";
    const ssize_t Length = ::fgetxattr(From, Name.c_str(), nullptr, 0);
    if (Length < 0)
      continue;
    Value.resize(static_cast<std::size_t>(Length));
    const ssize_t Got = ::fgetxattr(From, Name.c_str(), Value.data(), Value.size());
    if (Got >= 0)
      static_cast<void>(
          ::fsetxattr(To, Name.c_str(), Value.data(), static_cast<std::size_t>(Got), 0));
  }
  // A directory's default access list gives the new file one that the old
  // file did not have.
  if (!HadAccessList)
    static_cast<void>(::fremovexattr(To, "system.posix_acl_access"));
#elif defined(__APPLE__)
  static_cast<void>(::fcopyfile(From, To, nullptr, COPYFILE_ACL | COPYFILE_XATTR));
#else
  static_cast<void>(From);
  static_cast<void>(To);
#endif
}

} // namespace

PlaceResult FindOutputPlace(const std::string& Name, OutputPlace& Place) {
  Place = OutputPlace{};
  const SplitPath Start(Name);
  std::string Leaf = Start.Leaf;
  int Directory = OpenDirectory(AT_FDCWD, Start.Folder);
  std::string Why = Directory < 0 ? LastErrorText() : std::strerror(EISDIR);
  // As many links in a row as Linux follows when it opens a name; a longer
  // chain is a loop, which an open refuses.
  for (int Links = 0; Directory >= 0 && !Leaf.empty(); ++Links) {
    struct stat Here {};
    struct stat Status {};
    if (::fstat(Directory, &Here) != 0) {
      Why = LastErrorText();
      break;
    }
    if (IsDescriptorFolder(Here)) {
      // The process's own descriptor: the system opens what it leads to.
      const PlaceResult Result = OpenDirect(
          ::openat(Directory, Leaf.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), true,
          Place);
      ::close(Directory);
      return Result;
    }
    if (::fstatat(Directory, Leaf.c_str(), &Status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        Why = LastErrorText();
        break;
      }
      Place.Directory = Directory;
      Place.Leaf = Leaf;
      return PlaceResult::Found; // Missing: a new file takes the name
    }
    if (S_ISLNK(Status.st_mode)) {
      // Another user's link in a shared directory is not followed.
      if (IsShared(Here) && Status.st_uid != ::geteuid() && Status.st_uid != Here.st_uid) {
        Why = "another user's symbolic link in a shared directory, which is not followed";
        break;
      }
      if (Links == 40) {
        Why = std::strerror(ELOOP);
        break;
      }
      const std::string Target = ReadLink(Directory, Leaf, Status);
      if (Target.empty()) {
        Why = LastErrorText();
        break;
      }
      const SplitPath Next(Target);
      Leaf = Next.Leaf;
      const int NextDirectory = OpenDirectory(Directory, Next.Folder);
      Why = NextDirectory < 0 ? LastErrorText() : std::strerror(EISDIR);
      ::close(Directory);
      Directory = NextDirectory;
      continue;
    }
    if (S_ISDIR(Status.st_mode)) {
      Why = std::strerror(EISDIR);
      break;
    }
    if (!S_ISREG(Status.st_mode)) {
      // A device, a pipe or a socket, opened as the shell's ">" opens it, so
      // that the system's protections of shared directories apply.
      const PlaceResult Result = OpenDirect(
          ::openat(Directory, Leaf.c_str(),
                   O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666),
          S_ISFIFO(Status.st_mode), Place);
      ::close(Directory);
      // Still what was found, not a file made meanwhile in its place.
      if (Result == PlaceResult::Found &&
          (Place.Info.IsRegular || !SameIdentity(Status, Place.Info.Identity))) {
        ClosePlace(Place);
        Place = OutputPlace{};
        Place.Why = "it changed while it was opened";
        return PlaceResult::Failed;
      }
      return Result;
    }
    // Another user's file in a shared directory cannot be replaced (nor, by
    // the shell, written); the administrator may replace one of the
    // directory's owner.
    if (IsShared(Here) && Status.st_uid != ::geteuid() &&
        !(::geteuid() == 0 && Status.st_uid == Here.st_uid)) {
      Why = "another user's file in a shared directory";
      break;
    }
    // Opened for writing, not emptied: a file that may not be written is
    // refused before anything is.
    const int File = ::openat(Directory, Leaf.c_str(),
                              O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (File < 0) {
      Why = LastErrorText();
      break;
    }
    Place.File = File;
    Place.Directory = Directory;
    Place.Leaf = Leaf;
    if (!GetFileInfo(File, Place.Info) || !Place.Info.IsRegular ||
        !SameIdentity(Status, Place.Info.Identity)) {
      ClosePlace(Place);
      Place = OutputPlace{};
      Place.Why = "it changed while it was opened";
      return PlaceResult::Failed;
    }
    Place.What = OutputPlace::Kind::Regular;
    return PlaceResult::Found;
  }
  if (Directory >= 0)
    ::close(Directory);
  Place = OutputPlace{};
  Place.Why = Why;
  return PlaceResult::Failed;
}

FileHandle CreateTemporary(const OutputPlace& Place, std::string& TemporaryName) {
  const int Directory = Descriptor(Place.Directory);
  struct stat Model {};
  const bool Modelled =
      Place.What == OutputPlace::Kind::Regular && ::fstat(Descriptor(Place.File), &Model) == 0;
  // A name no other file has: the process, the time and the attempt; O_EXCL
  // makes sure, and a name taken meanwhile is passed over.
  const auto Now =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  // No signal between the file's making and its noting for the handler.
  const SignalsBlocked Blocked;
  for (unsigned Attempt = 0; Attempt < 100; ++Attempt) {
    char Name[sizeof PendingName];
    std::snprintf(Name, sizeof Name, ".quirlex-%lx-%llx", static_cast<unsigned long>(::getpid()),
                  (Now + Attempt * 0x9E3779B97F4A7C15ull) & 0xFFFFFFFFFFFFull);
    // Readable by this user alone until it has the permissions it is to have.
    // A new name gets those of any new file (the mask, or the directory's
    // default access list) as it is made.
    const int File = ::openat(Directory, Name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              Modelled ? 0600 : 0666);
    if (File < 0) {
      if (errno == EEXIST)
        continue;
      return NoFile;
    }
    std::memcpy(PendingName, Name, sizeof Name);
    PendingDirectory = Directory;
    if (Modelled) {
      // The owner first: changing it clears the set-user-ID bits that the mode
      // then sets again, but only where the owner (the group) was kept.
      // Another user's file keeps at least its group where the user belongs
      // to it; failures leave the file this user's own.
      mode_t Mode = Model.st_mode & 07777;
      if (Model.st_uid != ::geteuid() || Model.st_gid != ::getegid()) {
        if (::fchown(File, Model.st_uid, Model.st_gid) != 0) {
          Mode &= ~static_cast<mode_t>(S_ISUID);
          if (::fchown(File, static_cast<uid_t>(-1), Model.st_gid) != 0)
            Mode &= ~static_cast<mode_t>(S_ISGID);
        }
      }
      CopyAttributes(Descriptor(Place.File), File);
      // Last, so that an access list copied does not change the mode.
      static_cast<void>(::fchmod(File, Mode));
    }
    TemporaryName = Name;
    return File;
  }
  return NoFile;
}

bool SyncFile(FileHandle File) {
#if defined(__APPLE__)
  return ::fsync(Descriptor(File)) == 0;
#else
  // The bytes and what is needed to read them back; no time stamps.
  return ::fdatasync(Descriptor(File)) == 0;
#endif
}

bool StillInPlace(const OutputPlace& Place) {
  if (Place.What != OutputPlace::Kind::Regular)
    return true;
  struct stat Status {};
  return ::fstatat(Descriptor(Place.Directory), Place.Leaf.c_str(), &Status, AT_SYMLINK_NOFOLLOW) ==
             0 &&
         S_ISREG(Status.st_mode) && SameIdentity(Status, Place.Info.Identity);
}

bool MoveIntoPlace(OutputPlace& Place, const std::string& TemporaryName) {
  const int Directory = Descriptor(Place.Directory);
  if (::renameat(Directory, TemporaryName.c_str(), Directory, Place.Leaf.c_str()) != 0)
    return false;
  {
    const SignalsBlocked Blocked;
    PendingDirectory = -1;
  }
  // The new name on the disk too; a directory that could only be searched
  // cannot be synced, and the move stands all the same.
  static_cast<void>(::fsync(Directory));
  return true;
}

void RemoveTemporary(const OutputPlace& Place, const std::string& TemporaryName) {
  static_cast<void>(::unlinkat(Descriptor(Place.Directory), TemporaryName.c_str(), 0));
  const SignalsBlocked Blocked;
  PendingDirectory = -1;
}

void ClosePlace(OutputPlace& Place) {
  if (Place.File != NoFile)
    ::close(Descriptor(Place.File));
  if (Place.Directory != NoFile)
    ::close(Descriptor(Place.Directory));
  Place.File = NoFile;
  Place.Directory = NoFile;
}

void InstallSignalCleanup() {
  ConsoleIsTerminal = ::isatty(STDOUT_FILENO) ? 1 : 0;
  struct sigaction Action {};
  Action.sa_handler = OnTerminatingSignal;
  sigemptyset(&Action.sa_mask);
  for (const int Signal : TerminatingSignals)
    sigaddset(&Action.sa_mask, Signal);
  for (const int Signal : TerminatingSignals) {
    // A signal ignored by whoever started the program (nohup, a background
    // job) stays ignored.
    struct sigaction Before {};
    if (::sigaction(Signal, nullptr, &Before) == 0 && Before.sa_handler == SIG_IGN)
      continue;
    ::sigaction(Signal, &Action, nullptr);
  }
  // A write past the file-size limit then fails, and is reported as on a full
  // disk, instead of ending the process with its temporary file.
  ::signal(SIGXFSZ, SIG_IGN);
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

std::string LastErrorText() { return std::strerror(errno); }

} // namespace Platform
