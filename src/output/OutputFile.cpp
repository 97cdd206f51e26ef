// Opening, flushing and finishing the output file, and the sheet listing that
// waits for it. The buffer is written with plain write calls, eight 16384-byte
// units at a time. Before any message the console prints, the writer writes the
// whole units it holds and shows the listing; when a write fails, the listing
// is shown as far as it had come when the unit that failed was filled. So a run
// that stops has written exactly the whole units appended before the stop,
// under the same console text as when each unit is written the moment it
// fills; a regular file written under a name of its own is then removed.
#include "output/OutputFile.hpp"

#include <string>
#include <utility>

#include "common/Console.hpp"

OutputFile::~OutputFile() {
  if (File != Platform::NoFile)
    Platform::Close(File);
  // A run that stopped leaves the output name as it was: the file written
  // under a name of its own goes.
  if (!TemporaryName.empty())
    Platform::RemoveTemporary(Place, TemporaryName);
  Platform::ClosePlace(Place);
}

void OutputFile::OpenOutput(std::string_view Name) {
  if (!OutputBuffer)
    Con.Fatal("! Can't allocate buffer", "no memory for the output's buffer");
  if (Name == "-") {
    OpenStandardOutput();
    return;
  }
  std::string FileName(Name);
  // A name with no file name in it ("", "dd/") names no output file.
  if (Platform::IsDirectoryName(FileName))
    Con.Fatal("! can't open output file",
              FileName.empty() ? "the output name is empty"
                               : "cannot write " + Quoted(FileName) + ": it names a directory");
  // A name that leads to a device or a pipe, or names an open descriptor,
  // stands as it is.
  if (FileName.find('.') == std::string::npos && !Platform::IsDescriptorName(FileName) &&
      Platform::KindOfName(FileName) != Platform::NameKind::Other) {
    FileName += ".DVI";
    // The drivers try a name as given, then with ".dvi" in lower case.
    std::string Lower = Quoted(std::string(Name) + ".dvi");
    Con.Warn("the output is " + Quoted(FileName) +
             ", the name given with .DVI added; the "
             "drivers look for " +
             Lower + ": give the output name with its suffix");
  }
  // Where the name leads is found once and opened as it stands, without
  // emptying it, so that a name leading to the input (by any path or link) is
  // refused before anything is written.
  switch (Platform::FindOutputPlace(FileName, Place)) {
  case Platform::PlaceResult::Found:
    break;
  case Platform::PlaceResult::NoReader:
    Con.Fatal("! no process reads the pipe",
              "no process reads the pipe " + Quoted(FileName) + ": start its reader first");
  case Platform::PlaceResult::Failed:
    Con.Fatal("! can't open output file", "cannot write " + Quoted(FileName) + ": " + Place.Why);
  }
  OutputName = FileName;
  if (Place.What != Platform::OutputPlace::Kind::Missing) {
    if (Place.Info.Identity == In.Identity())
      Con.Fatal("! output file is the input file",
                Quoted(FileName) + " is the input file: writing it would destroy it");
    // The console text would be mixed into the DVI bytes (or the DVI bytes into
    // the console's pipe). A device such as the null device stays allowed.
    Platform::FileInfo ConsoleInfo;
    if (Platform::GetStandardOutputInfo(ConsoleInfo) && Platform::SameFile(Place.Info, ConsoleInfo))
      Con.Fatal("! output file is standard output",
                Quoted(FileName) +
                    " is where standard output goes: choose another name, or send standard "
                    "output elsewhere");
  }
  if (Place.What == Platform::OutputPlace::Kind::Direct) {
    // A device or a pipe is written directly; so is a descriptor's name, which
    // a regular file behind it receives from its start, as from the shell's
    // ">".
    File = Place.File;
    Place.File = Platform::NoFile;
    if (Place.Info.IsRegular && !Platform::Truncate(File, 0))
      Con.Fatal("! can't open output file",
                "cannot write " + Quoted(FileName) + ": " + Platform::LastErrorText());
  } else {
    // A file is written under a name of its own beside the one it replaces,
    // and takes its place only when it is complete: a run that stops leaves
    // the old file untouched.
    File = Platform::CreateTemporary(Place, TemporaryName);
    if (File == Platform::NoFile)
      Con.Fatal("! can't open output file", "cannot make a new file beside " + Quoted(FileName) +
                                                ": " + Platform::LastErrorText());
  }
  OutputIsRegular = Place.What != Platform::OutputPlace::Kind::Direct || Place.Info.IsRegular;
  Reset();
}

// "-": the DVI file goes to standard output, which then carries nothing else,
// as it is: from where it stands, never cut back.
void OutputFile::OpenStandardOutput() {
  File = Platform::OpenStandardOutput();
  if (File == Platform::NoFile || !Platform::GetFileInfo(File, Place.Info))
    Con.Fatal("! can't open output file",
              "cannot write standard output: " + Platform::LastErrorText());
  OutputName = "standard output";
  if (Place.Info.Identity == In.Identity())
    Con.Fatal("! output file is the input file",
              "standard output is the input file: writing it would destroy it");
  OutputIsRegular = false;
  Reset();
}

void OutputFile::Reset() {
  OutputByteCount = 0;
  OutputBufferPos = 0;
  WrittenBytes = 0;
  WriteFailed = false;
  Con.DropHeld();
}

void OutputFile::PutString(std::string_view s) {
  PutByte(static_cast<std::uint8_t>(s.size()));
  for (const char c : s)
    PutByte(static_cast<std::uint8_t>(c));
}

void OutputFile::FlushOutputBuffer() {
  WriteUnits(OutputBufferSize);
  OutputBufferPos = 0;
  ShowListing(OutputByteCount + 1);
}

// Writes the first Count bytes of the buffer, whole units, and moves what
// follows them to the front.
void OutputFile::WriteUnits(std::size_t Count) {
  if (WrittenBytes + static_cast<std::int64_t>(Count) > WriteLimit)
    StopTooLarge();
  const std::size_t Written = WriteAll(OutputBuffer.get(), Count);
  if (Written < Count) {
    // The unit that failed would have been written when its last byte was
    // appended: the listing printed before that is shown, the rest is not.
    WriteFailed = true;
    const std::int64_t Failed = (WrittenBytes + static_cast<std::int64_t>(Written)) /
                                static_cast<std::int64_t>(OutputUnitSize);
    CutToWholeUnits(Failed * static_cast<std::int64_t>(OutputUnitSize));
    ShowListing((Failed + 1) * static_cast<std::int64_t>(OutputUnitSize));
    Con.Fatal("! error writing output file",
              "cannot write " + Quoted(OutputName) + ": " + WriteError);
  }
  WrittenBytes += static_cast<std::int64_t>(Count);
  std::memmove(OutputBuffer.get(), OutputBuffer.get() + Count, OutputBufferPos - Count);
  OutputBufferPos -= static_cast<std::uint32_t>(Count);
}

// A byte beyond WriteLimit was appended while the sheets were written: the
// post, which follows them, cannot stand where a pointer reaches it. The run
// stops as at the moment that byte was appended, before the unit that holds it
// is written: the units filled before are written and the listing printed
// before is shown. So no output file passes the limit in the middle of a sheet.
void OutputFile::StopTooLarge() {
  const auto Unit = static_cast<std::int64_t>(OutputUnitSize);
  const std::int64_t Limit = WriteLimit;
  const std::int64_t Filled = Limit / Unit * Unit - WrittenBytes;
  WriteLimit = INT64_MAX;
  if (Filled > 0)
    WriteUnits(static_cast<std::size_t>(Filled));
  ShowListing(Limit + 1);
  WriteFailed = true; // nothing more goes to the file
  Con.Fatal("! output file too large", TooLarge());
}

void OutputFile::Settle() {
  if (File == Platform::NoFile || WriteFailed)
    return;
  const std::size_t Whole = OutputBufferPos / OutputUnitSize * OutputUnitSize;
  if (Whole > 0)
    WriteUnits(Whole);
  ShowListing(OutputByteCount + 1);
}

void OutputFile::Listing(std::string_view Text) {
  if (!Con.CanHold(Text.size()))
    Settle(); // writes what it can and shows the listing held so far
  Con.HoldListing(Text, OutputByteCount);
}

// Shows the pieces of the listing printed while fewer than Before bytes had
// been appended.
void OutputFile::ShowListing(std::int64_t Before) { Con.ReleaseHeld(Before); }

RunStop OutputFile::Settled(RunStop Stop) {
  try {
    Settle();
  } catch (RunStop& Failed) {
    return std::move(Failed);
  }
  return Stop;
}

// A bop or the post may not stand where a 32-bit pointer cannot reach it.
void OutputFile::CheckOffset() {
  if (OutputByteCount > OffsetLimit)
    Con.Fatal("! output file too large", TooLarge());
}

void OutputFile::FinishOutput() {
  Settle(); // the whole units, and all of the listing
  if (OutputBufferPos > 0 && WriteAll(OutputBuffer.get(), OutputBufferPos) < OutputBufferPos) {
    WriteFailed = true;
    CutToWholeUnits(WrittenBytes);
    Con.Fatal("! can't write entire DVI file out",
              "cannot write " + Quoted(OutputName) + ": " + WriteError);
  }
  // On the disk before it takes the output name, so that a crash leaves the
  // old file or the new one, each whole.
  const bool Synced = TemporaryName.empty() || Platform::SyncFile(File);
  const std::string SyncError = Synced ? "" : Platform::LastErrorText();
  const Platform::FileHandle Closing = File;
  File = Platform::NoFile;
  const bool Closed = Platform::Close(Closing);
  if (!Closed || !Synced)
    Con.Fatal("! can't close the output file",
              "cannot finish " + Quoted(OutputName) + ": " +
                  (Synced ? Platform::LastErrorText() : SyncError));
  if (!TemporaryName.empty()) {
    if (BeforeMoveHook)
      BeforeMoveHook();
    // The name must still lead to the file it led to when the run began: one
    // changed meanwhile (made a link to another file, say) is not replaced.
    if (!Platform::StillInPlace(Place))
      Con.Fatal("! can't move the output file into place",
                Quoted(OutputName) +
                    " changed during the run: it no longer leads to the file it led to, and "
                    "is left as it stands");
    if (!Platform::MoveIntoPlace(Place, TemporaryName))
      Con.Fatal("! can't move the output file into place", "cannot give the output the name " +
                                                               Quoted(OutputName) + ": " +
                                                               Platform::LastErrorText());
    TemporaryName.clear();
  }
  Platform::ClosePlace(Place);
}

// A write that failed part of the way may have left part of a unit on file (a
// full disk takes what fits): the file is cut back to the whole units before
// the failed one, its first Size bytes. Only a regular file can be cut. The
// cut comes right before the write failure's own message, which stops the run
// whether or not the cut succeeds.
void OutputFile::CutToWholeUnits(std::int64_t Size) {
  if (OutputIsRegular)
    static_cast<void>(Platform::Truncate(File, Size));
}

// A short write is retried; a write that makes no progress (a full disk) or
// fails ends the writing.
std::size_t OutputFile::WriteAll(const std::uint8_t* Data, std::size_t Count) {
  std::size_t Done = 0;
  while (Done < Count) {
    const std::int64_t Written = Platform::Write(File, Data + Done, Count - Done);
    if (Written <= 0) {
      WriteError = Written < 0 ? Platform::LastErrorText() : "the system took no more bytes";
      break;
    }
    Done += static_cast<std::size_t>(Written);
  }
  return Done;
}

std::string OutputFile::TooLarge() const {
  return "the output would reach past byte " + std::to_string(OffsetLimit) +
         ", as far as a DVI file's pointers reach";
}
