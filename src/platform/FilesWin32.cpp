// The file calls on Windows. Names arrive in UTF-8 and are opened through the
// wide-character calls; every file is opened in binary mode (the Win32 calls
// never translate line ends).
#include "platform/Files.hpp"

#include "platform/Windows.hpp"

#include <cstdio>
#include <limits>

namespace Platform {

namespace {

HANDLE Native(FileHandle File) { return reinterpret_cast<HANDLE>(File); }

FileHandle Wrap(HANDLE File) {
  return File == INVALID_HANDLE_VALUE ? NoFile : reinterpret_cast<FileHandle>(File);
}

// The name as UTF-16; empty when it is not valid UTF-8 (no file has that name).
std::wstring WideName(const std::string& Name) {
  if (Name.empty() || Name.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return {};
  const int Length = static_cast<int>(Name.size());
  const int Needed =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Name.data(), Length, nullptr, 0);
  if (Needed <= 0)
    return {};
  std::wstring Wide(static_cast<std::size_t>(Needed), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Name.data(), Length, Wide.data(),
                          Needed) != Needed)
    return {};
  // A NUL inside the name would silently cut it short.
  if (Wide.find(L'\0') != std::wstring::npos)
    return {};
  return Wide;
}

// The name as UTF-8, as the rest of the program takes it.
std::string NarrowName(const std::wstring& Wide) {
  if (Wide.empty() || Wide.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return {};
  const int Length = static_cast<int>(Wide.size());
  const int Needed =
      WideCharToMultiByte(CP_UTF8, 0, Wide.data(), Length, nullptr, 0, nullptr, nullptr);
  if (Needed <= 0)
    return {};
  std::string Name(static_cast<std::size_t>(Needed), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, Wide.data(), Length, Name.data(), Needed, nullptr, nullptr) !=
      Needed)
    return {};
  return Name;
}

// Opens a name of any kind only to learn about it: no access asked, links
// followed, directories included.
HANDLE OpenToLookAt(const std::wstring& Wide) {
  return CreateFileW(Wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The largest count handed to one ReadFile or WriteFile call (a DWORD).
constexpr std::size_t MaxTransfer = std::size_t{1} << 30;

} // namespace

FileHandle OpenForReading(const std::string& Name) {
  const std::wstring Wide = WideName(Name);
  if (Wide.empty())
    return NoFile;
  // Others may read, write, rename or delete the file while it is open, as on
  // POSIX systems. Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be
  // opened at all; the attribute check covers the rest.
  const HANDLE File = CreateFileW(Wide.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (File == INVALID_HANDLE_VALUE)
    return NoFile;
  BY_HANDLE_FILE_INFORMATION Information{};
  if (GetFileType(File) == FILE_TYPE_DISK &&
      (!GetFileInformationByHandle(File, &Information) ||
       (Information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
    CloseHandle(File);
    return NoFile;
  }
  return Wrap(File);
}

FileHandle OpenStandardInput(std::int64_t Limit, std::string& Why) {
  const HANDLE Input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE Own = INVALID_HANDLE_VALUE;
  if (Input == nullptr || Input == INVALID_HANDLE_VALUE) {
    Why = "there is no standard input";
    return NoFile;
  }
  if (GetFileType(Input) == FILE_TYPE_DISK) {
    if (!DuplicateHandle(GetCurrentProcess(), Input, GetCurrentProcess(), &Own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      Why = LastErrorText();
      return NoFile;
    }
    return Wrap(Own);
  }
  // The copy goes where temporary files go, and goes when it is closed.
  wchar_t Folder[MAX_PATH + 1];
  wchar_t Name[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, Folder) == 0 || GetTempFileNameW(Folder, L"qlx", 0, Name) == 0) {
    Why = LastErrorText();
    return NoFile;
  }
  Own = CreateFileW(Name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (Own == INVALID_HANDLE_VALUE) {
    Why = LastErrorText();
    DeleteFileW(Name);
    return NoFile;
  }
  static char Buffer[65536];
  std::int64_t Total = 0;
  for (;;) {
    DWORD Got = 0;
    const bool Read = ReadFile(Input, Buffer, sizeof Buffer, &Got, nullptr) != 0;
    // The end of a pipe is a broken pipe to its reader.
    if ((Read && Got == 0) || (!Read && GetLastError() == ERROR_BROKEN_PIPE))
      return Wrap(Own);
    if (!Read) {
      Why = LastErrorText();
      break;
    }
    Total += Got;
    if (Total > Limit) {
      Why = "more than " + std::to_string(Limit) + " bytes";
      break;
    }
    if (Write(Wrap(Own), Buffer, Got) != static_cast<std::int64_t>(Got)) {
      Why = LastErrorText();
      break;
    }
  }
  CloseHandle(Own);
  return NoFile;
}

FileHandle OpenStandardOutput() {
  const HANDLE Output = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE Own = INVALID_HANDLE_VALUE;
  if (Output == nullptr || Output == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), Output, GetCurrentProcess(), &Own, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return NoFile;
  return Wrap(Own);
}

NameKind KindOfName(const std::string& Name) {
  const std::wstring Wide = WideName(Name);
  if (Wide.empty())
    return NameKind::Unknown;
  const HANDLE File = OpenToLookAt(Wide);
  if (File == INVALID_HANDLE_VALUE) {
    const DWORD Error = GetLastError();
    return Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND ? NameKind::Missing
                                                                          : NameKind::Unknown;
  }
  NameKind Kind = NameKind::Other; // a device (NUL, CON) or a pipe
  BY_HANDLE_FILE_INFORMATION Information{};
  if (GetFileType(File) == FILE_TYPE_DISK)
    Kind = !GetFileInformationByHandle(File, &Information)                  ? NameKind::Unknown
           : (Information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? NameKind::Directory
                                                                            : NameKind::Regular;
  CloseHandle(File);
  return Kind;
}

namespace {

// Opens an existing file as it stands, without creating or emptying it, for
// writing raw bytes. NoFile on failure (a directory, a read-only file).
FileHandle OpenExistingForWriting(const std::string& Name) {
  const std::wstring Wide = WideName(Name);
  if (Wide.empty())
    return NoFile;
  // OPEN_EXISTING opens the file as it stands. Sharing reads lets the open
  // succeed while the same file is open as the input, so that the two can be
  // compared.
  const HANDLE File = CreateFileW(Wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return Wrap(File);
}

// The name of the file that Name leads to through symbolic links and
// junctions; Name itself when it is no link.
std::string FollowLinks(const std::string& Name) {
  const std::wstring Wide = WideName(Name);
  const DWORD Attributes =
      Wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(Wide.c_str());
  if (Attributes == INVALID_FILE_ATTRIBUTES || (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return Name;
  // A symbolic link or junction: the system names the file at its end.
  const HANDLE File = OpenToLookAt(Wide);
  if (File == INVALID_HANDLE_VALUE)
    return Name;
  std::wstring Final(MAX_PATH, L'\0');
  DWORD Length = GetFinalPathNameByHandleW(File, Final.data(), static_cast<DWORD>(Final.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (Length >= Final.size()) {
    Final.resize(Length);
    Length = GetFinalPathNameByHandleW(File, Final.data(), static_cast<DWORD>(Final.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  CloseHandle(File);
  if (Length == 0 || Length >= Final.size())
    return Name;
  Final.resize(Length);
  const std::string Target = NarrowName(Final);
  return Target.empty() ? Name : Target;
}

// Creates a new file with a name of its own beside Target. Its permissions are
// those its directory gives.
FileHandle CreateBeside(const std::string& Target, std::string& TemporaryName) {
  const std::size_t Slash = Target.find_last_of("/\\");
  std::string Directory = Slash == std::string::npos ? "" : Target.substr(0, Slash + 1);
  if (Directory.empty() && Target.size() >= 2 && Target[1] == ':')
    Directory = Target.substr(0, 2); // "C:out.dvi": the current directory of drive C
  // A name no other file has: the process, the time and the attempt;
  // CREATE_NEW makes sure, and a name taken meanwhile is passed over.
  const ULONGLONG Now = GetTickCount64();
  for (unsigned Attempt = 0; Attempt < 100; ++Attempt) {
    char Suffix[40];
    std::snprintf(Suffix, sizeof Suffix, "%lx-%llx",
                  static_cast<unsigned long>(GetCurrentProcessId()),
                  (Now + Attempt * 0x9E3779B97F4A7C15ull) & 0xFFFFFFFFFFFFull);
    const std::string Name = Directory + ".quirlex-" + Suffix;
    const std::wstring Wide = WideName(Name);
    if (Wide.empty())
      return NoFile;
    const HANDLE File =
        CreateFileW(Wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (File == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS)
        continue;
      return NoFile;
    }
    TemporaryName = Name;
    return Wrap(File);
  }
  return NoFile;
}

// The temporary output in flight, for the console's control handler, which
// runs on a thread of its own: its wide name, set and cleared under a lock.
SRWLOCK PendingLock = SRWLOCK_INIT;
wchar_t PendingName[MAX_PATH + 64];
bool PendingSet = false;

void SetPending(const std::wstring& Name) {
  AcquireSRWLockExclusive(&PendingLock);
  PendingSet = Name.size() < sizeof PendingName / sizeof PendingName[0];
  if (PendingSet)
    wcscpy_s(PendingName, Name.c_str());
  ReleaseSRWLockExclusive(&PendingLock);
}

void ClearPending() {
  AcquireSRWLockExclusive(&PendingLock);
  PendingSet = false;
  ReleaseSRWLockExclusive(&PendingLock);
}

// Ctrl-C and Ctrl-Break: the file is marked for removal (it goes when the
// process ends and closes it), and the system's own handler ends the process.
BOOL WINAPI OnConsoleControl(DWORD Event) {
  if (Event == CTRL_C_EVENT || Event == CTRL_BREAK_EVENT || Event == CTRL_CLOSE_EVENT) {
    AcquireSRWLockExclusive(&PendingLock);
    if (PendingSet)
      DeleteFileW(PendingName);
    ReleaseSRWLockExclusive(&PendingLock);
  }
  return FALSE;
}

} // namespace

bool IsDirectoryName(const std::string& Name) {
  return Name.empty() || Name.back() == '/' || Name.back() == '\\';
}

bool IsDescriptorName(const std::string& /*Name*/) { return false; }

PlaceResult FindOutputPlace(const std::string& Name, OutputPlace& Place) {
  Place = OutputPlace{};
  const NameKind Kind = KindOfName(Name);
  if (Kind == NameKind::Missing) {
    Place.Leaf = FollowLinks(Name);
    return PlaceResult::Found;
  }
  if (Kind != NameKind::Regular && Kind != NameKind::Other) {
    Place.Why = Kind == NameKind::Directory ? "Is a directory" : LastErrorText();
    return PlaceResult::Failed;
  }
  // What the name leads to, opened as it stands: a read-only file is refused
  // before anything is written.
  Place.File = OpenExistingForWriting(Name);
  if (Place.File == NoFile) {
    Place.Why = LastErrorText();
    return PlaceResult::Failed;
  }
  if (!GetFileInfo(Place.File, Place.Info)) {
    Place.Why = LastErrorText();
    ClosePlace(Place);
    return PlaceResult::Failed;
  }
  if (Place.Info.IsRegular) {
    Place.What = OutputPlace::Kind::Regular;
    Place.Leaf = FollowLinks(Name);
  } else {
    Place.What = OutputPlace::Kind::Direct;
  }
  return PlaceResult::Found;
}

FileHandle CreateTemporary(const OutputPlace& Place, std::string& TemporaryName) {
  const FileHandle File = CreateBeside(Place.Leaf, TemporaryName);
  if (File != NoFile)
    SetPending(WideName(TemporaryName));
  return File;
}

bool SyncFile(FileHandle File) { return FlushFileBuffers(Native(File)) != 0; }

bool StillInPlace(const OutputPlace& Place) {
  if (Place.What != OutputPlace::Kind::Regular)
    return true;
  const std::wstring Wide = WideName(Place.Leaf);
  const HANDLE Now = Wide.empty() ? INVALID_HANDLE_VALUE : OpenToLookAt(Wide);
  FileInfo Info;
  const bool Same = Now != INVALID_HANDLE_VALUE && GetFileInfo(Wrap(Now), Info) &&
                    Info.Identity == Place.Info.Identity;
  if (Now != INVALID_HANDLE_VALUE)
    CloseHandle(Now);
  return Same;
}

bool MoveIntoPlace(OutputPlace& Place, const std::string& TemporaryName) {
  const std::wstring WideFrom = WideName(TemporaryName);
  const std::wstring WideTo = WideName(Place.Leaf);
  // A file still open here cannot be replaced.
  ClosePlace(Place);
  const bool Moved = !WideFrom.empty() && !WideTo.empty() &&
                     MoveFileExW(WideFrom.c_str(), WideTo.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (Moved)
    ClearPending();
  return Moved;
}

void RemoveTemporary(const OutputPlace& /*Place*/, const std::string& TemporaryName) {
  const std::wstring Wide = WideName(TemporaryName);
  if (!Wide.empty())
    DeleteFileW(Wide.c_str());
  ClearPending();
}

void ClosePlace(OutputPlace& Place) {
  if (Place.File != NoFile)
    CloseHandle(Native(Place.File));
  Place.File = NoFile;
}

void InstallSignalCleanup() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

bool GetFileInfo(FileHandle File, FileInfo& Info) {
  const HANDLE Handle = Native(File);
  const DWORD Type = GetFileType(Handle);
  if (Type != FILE_TYPE_DISK) {
    // A device or a pipe: no size, no index; all such files count as one.
    if (Type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR)
      return false;
    Info.Size = 0;
    Info.Identity = {std::numeric_limits<std::uint64_t>::max(), Type};
    Info.IsRegular = false;
    Info.IsPipe = Type == FILE_TYPE_PIPE;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION Information{};
  LARGE_INTEGER Size{};
  if (!GetFileInformationByHandle(Handle, &Information) || !GetFileSizeEx(Handle, &Size))
    return false;
  Info.Size = static_cast<std::int64_t>(Size.QuadPart);
  // The volume serial number and the file index name one file on one volume,
  // whatever path, hard link or case of letters led to it.
  Info.Identity.Volume = Information.dwVolumeSerialNumber;
  Info.Identity.Index =
      (std::uint64_t{Information.nFileIndexHigh} << 32) | Information.nFileIndexLow;
  Info.IsRegular = (Information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  Info.IsPipe = false;
  return true;
}

bool GetStandardOutputInfo(FileInfo& Info) {
  const HANDLE Handle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (Handle == nullptr || Handle == INVALID_HANDLE_VALUE)
    return false;
  return GetFileInfo(reinterpret_cast<FileHandle>(Handle), Info);
}

// Pipes and devices all share one identity here, so only disk files can be
// told apart.
bool SameFile(const FileInfo& A, const FileInfo& B) {
  return A.IsRegular && B.IsRegular && A.Identity == B.Identity;
}

bool Truncate(FileHandle File, std::int64_t Size) {
  const HANDLE Handle = Native(File);
  LARGE_INTEGER End{};
  End.QuadPart = Size;
  return SetFilePointerEx(Handle, End, nullptr, FILE_BEGIN) && SetEndOfFile(Handle);
}

std::int64_t ReadAt(FileHandle File, void* Into, std::size_t Count, std::int64_t Offset) {
  if (Offset < 0)
    return -1;
  const DWORD Wanted = static_cast<DWORD>(Count < MaxTransfer ? Count : MaxTransfer);
  OVERLAPPED At{};
  At.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(Offset) & 0xFFFFFFFFu);
  At.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(Offset) >> 32);
  DWORD Got = 0;
  if (!ReadFile(Native(File), Into, Wanted, &Got, &At))
    // A read that starts at or past the end of the file reports the end.
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return static_cast<std::int64_t>(Got);
}

std::int64_t Write(FileHandle File, const void* Data, std::size_t Count) {
  const DWORD Wanted = static_cast<DWORD>(Count < MaxTransfer ? Count : MaxTransfer);
  DWORD Written = 0;
  if (!WriteFile(Native(File), Data, Wanted, &Written, nullptr))
    return -1;
  return static_cast<std::int64_t>(Written);
}

bool Close(FileHandle File) { return CloseHandle(Native(File)) != 0; }

std::string LastErrorText() {
  const DWORD Error = GetLastError();
  wchar_t* Text = nullptr;
  const DWORD Length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, Error, 0, reinterpret_cast<wchar_t*>(&Text), 0, nullptr);
  std::wstring Wide(Text != nullptr ? Text : L"", Length);
  LocalFree(Text);
  // The system's text ends with a full stop and a line end.
  while (!Wide.empty() && (Wide.back() == L'\n' || Wide.back() == L'\r' || Wide.back() == L'.'))
    Wide.pop_back();
  const std::string Narrow = NarrowName(Wide);
  return Narrow.empty() ? "error " + std::to_string(Error) : Narrow;
}

} // namespace Platform
