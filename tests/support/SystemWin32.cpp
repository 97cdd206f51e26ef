// The child processes and file helpers of the tests on Windows: CreateProcess
// with pipes read by one thread each, and the file calls by handle.
#include "support/Process.hpp"

#include "platform/Windows.hpp"

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Converts UTF-8 in two calls: the first only measures, the second fills a string of that size.
// The length is passed explicitly, so no terminator is counted. Empty text returns early because
// MultiByteToWideChar rejects a length of 0.
std::wstring Wide(const std::string& Text) {
  if (Text.empty())
    return {};
  const int Length = static_cast<int>(Text.size());
  const int Needed = MultiByteToWideChar(CP_UTF8, 0, Text.data(), Length, nullptr, 0);
  std::wstring Result(static_cast<std::size_t>(Needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, Text.data(), Length, Result.data(), Needed);
  return Result;
}

// One argument as the C runtime's parser splits the command line: quoted when it
// is empty or holds blanks or quotes; backslashes count only before a quote.
void AppendQuoted(std::wstring& CommandLine, const std::wstring& Argument) {
  if (!CommandLine.empty())
    CommandLine += L' ';
  if (!Argument.empty() && Argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    CommandLine += Argument;
    return;
  }
  CommandLine += L'"';
  // Counts the run of backslashes just read, held back until the next character shows whether they
  // must be doubled.
  std::size_t Backslashes = 0;
  for (const wchar_t c : Argument) {
    if (c == L'\\') {
      ++Backslashes;
      continue;
    }
    // Before a quote the run is doubled and one more backslash escapes the quote itself: one
    // backslash and a quote become three backslashes and a quote. Before any other character the
    // run is written as it stands.
    if (c == L'"')
      CommandLine.append(2 * Backslashes + 1, L'\\');
    else
      CommandLine.append(Backslashes, L'\\');
    Backslashes = 0;
    CommandLine += c;
  }
  // A run at the end would meet the closing quote, so it is doubled: "C:\my dir\" gets two
  // backslashes at its end. With a single one the parser would take the closing quote as a literal
  // character.
  CommandLine.append(2 * Backslashes, L'\\');
  CommandLine += L'"';
}

// Runs on its own thread until ReadFile fails or delivers nothing, which for a pipe happens once
// every writing handle is closed.
void ReadAll(HANDLE Pipe, std::string* Into) {
  char Buffer[4096];
  DWORD Got = 0;
  while (ReadFile(Pipe, Buffer, sizeof Buffer, &Got, nullptr) && Got > 0)
    Into->append(Buffer, Got);
}

std::string LastErrorText() { return "error " + std::to_string(GetLastError()); }

} // namespace

Captured Spawn(const std::string& Program, const std::vector<std::string>& Argv,
               const std::string& WorkDir, bool MergeErrors, int TimeLimitSeconds,
               const ChildSetup& Setup) {
  Captured Result;
  // Refused before any handle is opened, so there is nothing to close, and Started stays false.
  if (Setup.OutputReaderGone || Setup.FileSizeLimit >= 0 || Setup.MemoryLimit >= 0 ||
      Setup.Signal != 0) {
    Result.Note = "[a broken pipe, a limit or a signal is not set up on Windows]";
    return Result;
  }
  SECURITY_ATTRIBUTES Inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE OutRead = nullptr, OutWrite = nullptr, ErrRead = nullptr, ErrWrite = nullptr;
  if (!CreatePipe(&OutRead, &OutWrite, &Inherited, 0)) {
    Result.Note = "[pipe failed]";
    return Result;
  }
  if (!CreatePipe(&ErrRead, &ErrWrite, &Inherited, 0)) {
    CloseHandle(OutRead);
    CloseHandle(OutWrite);
    Result.Note = "[pipe failed]";
    return Result;
  }
  // The reading ends stay with this process.
  SetHandleInformation(OutRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(ErrRead, HANDLE_FLAG_INHERIT, 0);
  const HANDLE Null = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &Inherited, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW Start{};
  Start.cb = sizeof Start;
  Start.dwFlags = STARTF_USESTDHANDLES;
  Start.hStdInput = Null;
  Start.hStdOutput = OutWrite;
  Start.hStdError = MergeErrors ? OutWrite : ErrWrite;
  std::wstring CommandLine;
  for (const std::string& Arg : Argv)
    AppendQuoted(CommandLine, Wide(Arg));
  // An absolute program path: a path without a drive letter would otherwise
  // follow whichever drive is current.
  std::error_code Ignored;
  const std::wstring Application = std::filesystem::absolute(Program, Ignored).wstring();
  const std::wstring Directory = Wide(WorkDir);
  PROCESS_INFORMATION Child{};
  // CreateProcessW may write into the command line, so it gets the mutable buffer. The TRUE lets
  // the child inherit the handles named in Start.
  const BOOL Started =
      CreateProcessW(Application.c_str(), CommandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     Directory.empty() ? nullptr : Directory.c_str(), &Start, &Child);
  // Taken before the CloseHandle calls, which could replace the last error. It has meaning only
  // when Started is false.
  const std::string StartError = LastErrorText();
  // This process must give up its writing ends, or the readers would never see the end of the
  // pipes and the joins below would hang.
  CloseHandle(OutWrite);
  CloseHandle(ErrWrite);
  if (Null != INVALID_HANDLE_VALUE)
    CloseHandle(Null);
  if (!Started) {
    CloseHandle(OutRead);
    CloseHandle(ErrRead);
    Result.Note = "[cannot run " + Program + ": " + StartError + "]";
    return Result;
  }
  Result.Started = true;
  CloseHandle(Child.hThread);

  // Both readers start before the wait: a child that fills a pipe nobody empties would block and
  // run into the time limit. Each thread appends to its own string, so no lock is needed.
  std::thread OutReader(ReadAll, OutRead, &Result.Out);
  std::thread ErrReader(ReadAll, ErrRead, &Result.Err);
  const DWORD Waited =
      WaitForSingleObject(Child.hProcess, static_cast<DWORD>(TimeLimitSeconds) * 1000);
  const bool TimedOut = Waited == WAIT_TIMEOUT;
  const std::string WaitError = LastErrorText();
  // Covers the timeout and a failed wait alike. Termination is asynchronous, so the second wait
  // makes sure that the child has ended before its output is collected.
  if (Waited != WAIT_OBJECT_0) {
    TerminateProcess(Child.hProcess, 1);
    WaitForSingleObject(Child.hProcess, INFINITE);
  }
  // Out and Err may be touched here only after both joins, since the threads write to them until
  // then.
  OutReader.join();
  ErrReader.join();
  CloseHandle(OutRead);
  CloseHandle(ErrRead);
  if (MergeErrors) // both went to one pipe; nothing came through the other
    Result.Out += Result.Err;
  DWORD Code = 0;
  // The timeout is tested first because a terminated child would otherwise report the 1 given to
  // TerminateProcess. ExitCode stays -1 wherever a Note is set. A code above 0x7FFFFFFF turns
  // negative in the cast: 0xC0000005 becomes -1073741819.
  if (TimedOut)
    Result.Note = "[still running after " + std::to_string(TimeLimitSeconds) + " seconds: killed]";
  else if (Waited != WAIT_OBJECT_0)
    Result.Note = "[cannot wait for the child: " + WaitError + "]";
  else if (!GetExitCodeProcess(Child.hProcess, &Code))
    Result.Note = "[no exit code: " + LastErrorText() + "]";
  else
    Result.ExitCode = static_cast<int>(Code);
  CloseHandle(Child.hProcess);
  return Result;
}

// Setting the end of file leaves the new bytes unwritten: they read as zeros.
void MakeSparseFile(const std::string& Path, std::int64_t Size) {
  // CREATE_ALWAYS empties an existing file, so none of its old bytes remain below the new end.
  const HANDLE File = CreateFileW(Wide(Path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, File) << Path << ": " << LastErrorText();
  LARGE_INTEGER End{};
  End.QuadPart = Size;
  EXPECT_TRUE(SetFilePointerEx(File, End, nullptr, FILE_BEGIN) && SetEndOfFile(File))
      << Path << ": " << LastErrorText();
  CloseHandle(File);
}

void PokeByte(const std::string& Path, std::int64_t Pos, std::uint8_t Value) {
  const HANDLE File = CreateFileW(Wide(Path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, File) << Path << ": " << LastErrorText();
  // The OVERLAPPED carries the write position, split into two 32-bit halves: Pos 5000000000 gives
  // OffsetHigh 1 and Offset 705032704.
  OVERLAPPED At{};
  At.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(Pos) & 0xFFFFFFFFu);
  At.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(Pos) >> 32);
  DWORD Written = 0;
  EXPECT_TRUE(WriteFile(File, &Value, 1, &Written, &At) && Written == 1)
      << Path << ": " << LastErrorText();
  CloseHandle(File);
}

// Symbolic links need a privilege that test runs do not have; the tests that
// use them run their other cases.
bool MakeSymlink(const std::string&, const std::string&) { return false; }
bool MakeFifo(const std::string&) { return false; }
bool RunsAsAdministrator() { return false; }
// The default FileOwner has User and Group -1, the same result the POSIX version gives when lstat
// fails.
FileOwner OwnerOf(const std::string&) { return {}; }
bool GiveTo(const std::string&, long, long) { return false; }
bool SetAttribute(const std::string&, const std::string&, const Bytes&) { return false; }
Bytes GetAttribute(const std::string&, const std::string&) { return {}; }
