// Opening the input file, setting up the block cache and fetching blocks: the
// slow paths behind the inline readers.
#include "input/InputAccess.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/Console.hpp"
#include "platform/Memory.hpp"

InputAccess::~InputAccess() {
  if (InputFile != Platform::NoFile)
    Platform::Close(InputFile);
}

void InputAccess::OpenInput(std::string_view Name) {
  if (Name == "-") {
    // Standard input, read at any offset from a copy where it is no file.
    std::string Why;
    const Platform::FileHandle File = Platform::OpenStandardInput(0x7FFFFFFF, Why);
    if (File == Platform::NoFile)
      Con.Fatal("! can't open input file", "cannot read standard input: " + Why);
    Take(File, "standard input");
    return;
  }
  const std::string Given(Name);
  // The name as given, then with the extension TeX writes, in either case. A
  // directory counts as a file that cannot be opened.
  Platform::FileHandle File = Platform::OpenForReading(Given);
  // The reason given is the one for the name as given.
  const std::string Why = File == Platform::NoFile ? Platform::LastErrorText() : "";
  std::string Opened = Given;
  for (const char* Extension : {".DVI", ".dvi"})
    if (File == Platform::NoFile) {
      Opened = Given + Extension;
      File = Platform::OpenForReading(Opened);
    }
  if (File == Platform::NoFile)
    Con.Fatal("! can't open input file", "cannot open " + Quoted(Given) + " (nor " +
                                             Quoted(Given + ".DVI") + ", " +
                                             Quoted(Given + ".dvi") + "): " + Why);
  Take(File, Quoted(Opened));
}

// The input is File, called Called in messages.
void InputAccess::Take(Platform::FileHandle File, const std::string& Called) {
  InputFile = File;
  InputName = Called;
  Platform::FileInfo Info;
  if (!Platform::GetFileInfo(File, Info))
    Con.Fatal("! can't open input file",
              "cannot open " + Called + ": " + Platform::LastErrorText());
  // The trailer at the end is read first and the pages in any order, but a
  // pipe gives its bytes once, front to back; its size is not even known.
  if (Info.IsPipe)
    Con.Fatal("! input file is a pipe and can't be read at random",
              Called + " is a pipe, which gives its bytes once, front to back: give '-' to "
                       "read standard input, or save them to a file and name that file");
  // Offsets and DVI pointers are signed 32-bit values in the file format.
  if (Info.Size > 0x7FFFFFFF)
    Con.Fatal("! DVI file too large",
              Called + " has " + std::to_string(Info.Size) +
                  " bytes, more than a DVI file's pointers reach (2147483647)");
  Size = Info.Size;
  InputIdentity = Info.Identity;
  CurrentBlockPos = -1;
  CurrentBlockEnd = -1;
  FetchRoutine = &InputAccess::FetchBlock;
  DirectWindowBytes = 0;
}

void InputAccess::InitBlockCache() {
  // Larger files get larger blocks and fewer reads; small ones many small blocks.
  if (Size > 300000)
    BlockBytes = 16384;
  else if (Size > 200000)
    BlockBytes = 8192;
  else if (Size > 100000)
    BlockBytes = 4096;
  else
    BlockBytes = 512;
  Buffers = static_cast<std::uint32_t>(MemoryBudget / BlockBytes);
  if (Buffers < RingSize)
    Con.Fatal("! Not enough buffers available",
              "the memory allowed for reading the input holds too few blocks");
  // The whole budget is claimed at once; nothing is allocated while reading.
  // Page-aligned, as the blocks' offsets in the file are (see Platform::PageAlignment).
  BufferPool = Platform::AllocatePageAligned(std::size_t{Buffers} * BlockBytes);
  if (!BufferPool)
    Con.Fatal("! Can't allocate buffer", "the system refused the memory for reading the input");
  if (!DirectWindow)
    DirectWindow = Platform::AllocatePageAligned(DirectWindowSize + Platform::PageAlignment);
  if (!DirectWindow)
    Con.Fatal("! Can't allocate buffer", "the system refused the memory for reading the input");
  DirectWindowBytes = 0;
  PreparedBuffers = 0;
  RingBlock.fill(EmptyRingEntry);
  RingCursor = 0;
  BuffersUsed = RingSize;
  DirectMap.fill(NoBuffer);
  Streams.fill(ReadStream{});
  NextStream = 0;
  Loads = 0;
}

std::int32_t InputAccess::ReadPointer(InputPos p) {
  const std::int32_t v = ReadQuad(p);
  CheckPointer(v, p);
  return v;
}

void InputAccess::CheckPointer(std::int32_t v, InputPos At) {
  if (v < -1 || v > Size)
    Con.Fatal("! DVI file malformed; impossible pointer",
              "the input is damaged: a pointer" +
                  (At >= 0 ? " at byte " + std::to_string(At) : std::string()) + " leads to " +
                  std::to_string(v) + ", outside its " + std::to_string(Size) + " bytes");
}

void InputAccess::RefuseOffset(InputPos p) {
  Con.Fatal(
      "! DVI Byte out of range requested",
      "the input is damaged: " + (p >= 0 ? "byte " + std::to_string(p) : std::string("a byte")) +
          " is asked for, outside its " + std::to_string(Size) + " bytes");
}

std::int64_t InputAccess::ReadDirect(InputPos p, std::uint8_t* Into, std::int64_t Count,
                                     std::int64_t Behind) {
  if (p < 0 || p >= Size || Count <= 0)
    return 0;
  const std::int64_t Got = Count < Size - p ? Count : Size - p;
  if (p >= DirectWindowPos && p + Got <= DirectWindowPos + DirectWindowBytes) {
    std::memcpy(Into, WindowByte(p), static_cast<std::size_t>(Got));
    return Got;
  }
  ++DirectReads;
  // A read too large for the window, or one that takes in nothing before p,
  // goes straight to the caller's bytes.
  const std::int64_t Room = std::min(p, DirectWindowSize - Got);
  Behind = Room > 0 ? std::clamp<std::int64_t>(Behind, 0, Room) : 0;
  if (Behind == 0 || !DirectWindow) {
    ReadFromFile(Into, p, static_cast<std::size_t>(Got));
    return Got;
  }
  // The window is emptied first, so that a read that fails leaves nothing stale in it.
  DirectWindowBytes = 0;
  DirectWindowPos = p - Behind;
  ReadFromFile(WindowByte(DirectWindowPos), DirectWindowPos,
               static_cast<std::size_t>(Behind + Got));
  DirectWindowBytes = Behind + Got;
  std::memcpy(Into, WindowByte(p), static_cast<std::size_t>(Got));
  return Got;
}

std::uint32_t InputAccess::FetchBlock(InputPos p) {
  if (p < 0 || p >= Size)
    RefuseOffset(p);
  const auto n = static_cast<std::uint32_t>(p / BlockBytes);
  CurrentBlockPos = InputPos{n} * BlockBytes;
  // The current block ends where the file ends, so that no offset from InputSize
  // on is ever served from the stale tail of a short last block.
  CurrentBlockEnd = CurrentBlockPos + BlockBytes < Size ? CurrentBlockPos + BlockBytes : Size;
  const auto Index = static_cast<std::uint32_t>(p - CurrentBlockPos);

  if (n <= LastPrivateBlock && DirectMap[n] != NoBuffer) {
    CurrentBlock = &BufferPool[std::size_t{DirectMap[n]} * BlockBytes];
    ReachLastLoad(n);
    return Index;
  }
  // The ring: the oldest entry first, then from the newest back to the second oldest.
  for (std::uint32_t Step = 0, i = RingCursor; Step < RingSize; ++Step) {
    if (RingBlock[i] == n) {
      CurrentBlock = &BufferPool[std::size_t{i} * BlockBytes];
      ReachLastLoad(n);
      return Index;
    }
    i = i == 0 ? RingSize - 1 : i - 1;
  }

  // A miss. It continues a stream when it lies just past the end of the
  // stream's last load (forward) or just before its start (backward); a gap of
  // one block is allowed, for a copy that skips a page now and then.
  constexpr std::uint32_t Gap = 2;
  std::uint32_t Stream = NextStream;
  bool Forward = false;
  bool Backward = false;
  for (std::uint32_t s = 0; s < StreamCount && ReadAheadOn; ++s) {
    const ReadStream& S = Streams[s];
    if (S.Last == EmptyRingEntry)
      continue;
    if (n > S.Last && n - S.Last <= Gap)
      Forward = true;
    else if (n < S.First && S.First - n <= Gap)
      Backward = true;
    else
      continue;
    Stream = s;
    break;
  }

  // The missed block and its read-ahead go to the private buffers while they
  // last (blocks 0 to 2000 only), else to the ring, which is refilled in order.
  const bool Private = n <= LastPrivateBlock && BuffersUsed < Buffers;
  const ReadStream& Other = Streams[(Stream + 1) % StreamCount];
  const bool Shared = Other.LoadedAt != 0 && Loads - Other.LoadedAt < 3;
  std::uint32_t Limit = Shared ? SharedReadAheadLimit : ReadAheadLimit;
  if (Private) {
    Limit = std::min(Limit, Buffers - BuffersUsed);
  } else if (Forward || Backward) {
    // A load runs through buffers that follow each other: when too few are
    // left before the ring's end, it starts again from the first, and the
    // buffers it passes over wait for the next round; but not over the last
    // load of either stream, which the page being copied may still run into
    // (a reversed job copies each page forward after loading backward to its
    // start): then the load takes the buffers left before the ring's end.
    if (RingSize - RingCursor < Limit) {
      bool Clear = true;
      for (std::uint32_t m = 0; m < Limit; ++m)
        for (const ReadStream& S : Streams)
          if (S.Last != EmptyRingEntry && RingBlock[m] >= S.First && RingBlock[m] <= S.Last)
            Clear = false;
      if (Clear)
        RingCursor = 0;
      else
        Limit = RingSize - RingCursor;
    }
  } else {
    Limit = 1;
  }
  // The blocks of the load, Low to High, n among them: in a stream, from where
  // its last load ended, so that no block between is left for a read of its
  // own, and on in its direction.
  std::uint32_t Low = n;
  std::uint32_t High = n;
  const auto Free = [this](std::uint32_t From, std::uint32_t To) {
    for (std::uint32_t m = From; m <= To; ++m)
      if (BlockHeld(m))
        return false;
    return true;
  };
  const auto Blocks = static_cast<std::uint32_t>((Size + BlockBytes - 1) / BlockBytes);
  const std::uint32_t LastBlock = Private ? std::min(Blocks - 1, LastPrivateBlock) : Blocks - 1;
  if (Forward) {
    const std::uint32_t From = Streams[Stream].Last + 1;
    if (n - From < Limit && Free(From, n - 1))
      Low = From;
    while (High - Low + 1 < Limit && High < LastBlock && !BlockHeld(High + 1))
      ++High;
  } else if (Backward) {
    const std::uint32_t To = Streams[Stream].First - 1;
    if (To - n < Limit && To <= LastBlock && Free(n + 1, To))
      High = To;
    while (High - Low + 1 < Limit && Low > 0 && !BlockHeld(Low - 1))
      --Low;
  }
  const std::uint32_t Count = High - Low + 1;
  std::uint32_t Buffer = 0;
  if (Private) {
    Buffer = BuffersUsed;
    BuffersUsed += Count;
  } else {
    Buffer = RingCursor;
    RingCursor = (RingCursor + Count) % RingSize;
  }
  for (std::uint32_t k = 0; k < Count; ++k) {
    if (Private)
      DirectMap[Low + k] = Buffer + k;
    else
      RingBlock[Buffer + k] = Low + k;
  }
  LoadBlocks(Low, Count, Buffer);
  CurrentBlock = &BufferPool[std::size_t{Buffer + (n - Low)} * BlockBytes];

  Streams[Stream] = ReadStream{Low, High, ++Loads};
  if (!Forward && !Backward)
    NextStream = (NextStream + 1) % StreamCount;
  ReachLastLoad(n);
  return Index;
}

// The blocks of the newest load (the stream whose load it was records them)
// lie one after another in the pool, and no buffer of theirs has been given
// to another block since: when block n is one of them, the current bytes run
// on to the end of the last of them, so that the readers and the copier pass
// the ends of those blocks without a fetch.
void InputAccess::ReachLastLoad(std::uint32_t n) {
  for (const ReadStream& S : Streams)
    if (Loads != 0 && S.LoadedAt == Loads && n >= S.First && n <= S.Last) {
      const InputPos End = (InputPos{S.Last} + 1) * BlockBytes;
      CurrentBlockEnd = End < Size ? End : Size;
    }
}

bool InputAccess::BlockHeld(std::uint32_t n) const {
  if (n <= LastPrivateBlock && DirectMap[n] != NoBuffer)
    return true;
  return std::find(RingBlock.begin(), RingBlock.end(), n) != RingBlock.end();
}

// Loads Count blocks from block First on into the buffers from Buffer on with
// one positioned read. Only the last block of the file may be short.
void InputAccess::LoadBlocks(std::uint32_t First, std::uint32_t Count, std::uint32_t Buffer) {
  const InputPos From = InputPos{First} * BlockBytes;
  const InputPos Bytes = std::min<InputPos>(InputPos{Count} * BlockBytes, Size - From);
  FileReads += Count;
  ++ReadCalls;
  PrepareBuffers(Buffer + Count);
  ReadFromFile(&BufferPool[std::size_t{Buffer} * BlockBytes], From,
               static_cast<std::size_t>(Bytes));
}

// Backs the buffers before End with memory, if they are not yet, 256 KB at a
// time, so that a job that reads little of the file does not take the whole
// pool. The first stretch holds the ring: blocks are at most 16 KB.
void InputAccess::PrepareBuffers(std::uint32_t End) {
  if (End <= PreparedBuffers)
    return;
  constexpr std::uint32_t StretchBytes = 262144;
  static_assert(StretchBytes / 16384 >= RingSize);
  const std::uint32_t NewEnd =
      std::min(Buffers, std::max(End, PreparedBuffers + StretchBytes / BlockBytes));
  Platform::PrepareMemory(&BufferPool[std::size_t{PreparedBuffers} * BlockBytes],
                          std::size_t{NewEnd - PreparedBuffers} * BlockBytes);
  PreparedBuffers = NewEnd;
}

// Reads Wanted bytes at From, all of which lie in the file as it was opened. A
// file that shrank since then is a read error, not stale bytes.
void InputAccess::ReadFromFile(std::uint8_t* Into, InputPos From, std::size_t Wanted) {
  std::size_t Got = 0;
  while (Got < Wanted) {
    const std::int64_t Count =
        Platform::ReadAt(InputFile, Into + Got, Wanted - Got, From + static_cast<InputPos>(Got));
    if (Count <= 0)
      Con.Fatal("! Unable to access DVI Byte",
                "cannot read byte " + std::to_string(From + static_cast<InputPos>(Got)) +
                    " of the input: " +
                    (Count < 0 ? Platform::LastErrorText() : "the file has grown shorter"));
    Got += static_cast<std::size_t>(Count);
  }
}
