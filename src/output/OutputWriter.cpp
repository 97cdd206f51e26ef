// Opening, flushing and finishing the output file. The 16384-byte buffer is the
// only buffer: the file is written with plain write calls, so a run that stops
// on a fatal message leaves exactly the full buffers written before it.
#include "output/OutputWriter.hpp"

#include <string>

#include "common/Console.hpp"

OutputWriter::~OutputWriter() {
  // Closing is all: bytes still in the buffer are lost on a stop, by design.
  if (OutputFile != Platform::NoFile)
    Platform::Close(OutputFile);
}

void OutputWriter::OpenOutput(std::string_view Name) {
  std::string FileName(Name);
  if (FileName.find('.') == std::string::npos)
    FileName += ".DVI";
  // Opened without truncation first, so that a name leading to the input (by any
  // path or link) is refused before the input is emptied.
  const Platform::FileHandle File = Platform::OpenForWriting(FileName);
  if (File == Platform::NoFile)
    Con.Fatal("! can't open output file");
  Platform::FileInfo Info;
  if (!Platform::GetFileInfo(File, Info)) {
    Platform::Close(File);
    Con.Fatal("! can't open output file");
  }
  if (Info.Identity == In.Identity()) {
    Platform::Close(File);
    Con.Fatal("! output file is the input file");
  }
  if (Info.IsRegular && !Platform::Truncate(File)) {
    Platform::Close(File);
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
  const Platform::FileHandle File = OutputFile;
  OutputFile = Platform::NoFile;
  if (!Platform::Close(File))
    Con.Fatal("! can't close the output file");
}

// A short write is retried; a write that makes no progress (a full disk) or
// fails is fatal.
void OutputWriter::WriteAll(const std::uint8_t* Data, std::size_t Count, std::string_view Failure) {
  while (Count > 0) {
    const std::int64_t Written = Platform::Write(OutputFile, Data, Count);
    if (Written <= 0)
      Con.Fatal(Failure);
    Data += Written;
    Count -= static_cast<std::size_t>(Written);
  }
}
