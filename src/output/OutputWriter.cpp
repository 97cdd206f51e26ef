// Opening, flushing and finishing the output file. The 16384-byte buffer is the
// only buffer: the file is written with plain write calls, so a run that stops
// on a fatal message leaves exactly the full buffers written before it.
#include "output/OutputWriter.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/Console.hpp"

OutputWriter::~OutputWriter() {
  // Closing is all: bytes still in the buffer are lost on a stop, by design.
  if (OutputFile >= 0)
    ::close(OutputFile);
}

void OutputWriter::OpenOutput(std::string_view Name) {
  std::string FileName(Name);
  if (FileName.find('.') == std::string::npos)
    FileName += ".DVI";
  // Opened without truncation first, so that a name leading to the input (by any
  // path or link) is refused before the input is emptied.
  const int File = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (File < 0)
    Con.Fatal("! can't open output file");
  struct stat Status {};
  if (::fstat(File, &Status) != 0) {
    ::close(File);
    Con.Fatal("! can't open output file");
  }
  if (Status.st_dev == In.Device() && Status.st_ino == In.Inode()) {
    ::close(File);
    Con.Fatal("! output file is the input file");
  }
  if (S_ISREG(Status.st_mode) && ::ftruncate(File, 0) != 0) {
    ::close(File);
    Con.Fatal("! can't open output file");
  }
  OutputFile = File;
  OutputPageCount = 0;
  OutputByteCount = 0;
  LastBopPos = -1;
  OutputBufferPos = 0;
}

void OutputWriter::PutString(std::string_view s) {
  PutByte(static_cast<std::uint8_t>(s.size()));
  for (const char c : s)
    PutByte(static_cast<std::uint8_t>(c));
}

void OutputWriter::FlushOutputBuffer() {
  WriteAll(OutputBuffer.data(), OutputBufferSize, "! error writing output file");
}

void OutputWriter::FinishOutput() {
  if (OutputBufferPos > 0)
    WriteAll(OutputBuffer.data(), OutputBufferPos, "! can't write entire DVI file out");
  const int File = OutputFile;
  OutputFile = -1;
  if (::close(File) != 0)
    Con.Fatal("! can't close the output file");
}

// A short write is retried; a write that makes no progress (a full disk) or
// fails is fatal.
void OutputWriter::WriteAll(const std::uint8_t* Data, std::size_t Count, std::string_view Failure) {
  while (Count > 0) {
    const ssize_t Written = ::write(OutputFile, Data, Count);
    if (Written < 0 && errno == EINTR)
      continue;
    if (Written <= 0)
      Con.Fatal(Failure);
    Data += Written;
    Count -= static_cast<std::size_t>(Written);
  }
}
