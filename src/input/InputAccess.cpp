// Opening the input file, setting up the block cache and fetching blocks: the
// slow paths behind the inline readers.
#include "input/InputAccess.hpp"

#include <new>

#include "common/Console.hpp"

InputAccess::~InputAccess() {
  if (InputFile != Platform::NoFile)
    Platform::Close(InputFile);
}

void InputAccess::OpenInput(std::string_view Name) {
  const std::string Given(Name);
  // The name as given, then with the extension TeX writes, in either case. A
  // directory counts as a file that cannot be opened.
  Platform::FileHandle File = Platform::OpenForReading(Given);
  if (File == Platform::NoFile)
    File = Platform::OpenForReading(Given + ".DVI");
  if (File == Platform::NoFile)
    File = Platform::OpenForReading(Given + ".dvi");
  if (File == Platform::NoFile)
    Con.Fatal("! can't open input file");
  InputFile = File;
  Platform::FileInfo Info;
  if (!Platform::GetFileInfo(File, Info))
    Con.Fatal("! can't open input file");
  // Offsets and DVI pointers are signed 32-bit values in the file format.
  if (Info.Size > 0x7FFFFFFF)
    Con.Fatal("! DVI file too large");
  Size = Info.Size;
  InputIdentity = Info.Identity;
  CurrentBlockPos = -1;
  CurrentBlockEnd = -1;
  FetchRoutine = &InputAccess::FetchBlock;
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
    Con.Fatal("! Not enough buffers available");
  // The whole budget is claimed at once; nothing is allocated while reading.
  BufferPool.reset(new (std::nothrow) std::uint8_t[std::size_t{Buffers} * BlockBytes]);
  if (!BufferPool)
    Con.Fatal("! Can't allocate buffer");
  RingBlock.fill(EmptyRingEntry);
  RingCursor = 0;
  BuffersUsed = RingSize;
  DirectMap.fill(NoBuffer);
}

std::int32_t InputAccess::ReadPointer(InputPos p) {
  const std::int32_t v = ReadQuad(p);
  if (v < -1 || v > Size)
    Con.Fatal("! DVI file malformed; impossible pointer");
  return v;
}

std::uint32_t InputAccess::FetchBlock(InputPos p) {
  if (p < 0 || p >= Size)
    Con.Fatal("! DVI Byte out of range requested");
  const auto n = static_cast<std::uint32_t>(p / BlockBytes);
  CurrentBlockPos = InputPos{n} * BlockBytes;
  // The current block ends where the file ends, so that no offset from InputSize
  // on is ever served from the stale tail of a short last block.
  CurrentBlockEnd = CurrentBlockPos + BlockBytes < Size ? CurrentBlockPos + BlockBytes : Size;
  const auto Index = static_cast<std::uint32_t>(p - CurrentBlockPos);

  if (n <= LastPrivateBlock && DirectMap[n] != NoBuffer) {
    CurrentBlock = &BufferPool[std::size_t{DirectMap[n]} * BlockBytes];
    return Index;
  }
  // The ring: the oldest entry first, then from the newest back to the second oldest.
  for (std::uint32_t Step = 0, i = RingCursor; Step < RingSize; ++Step) {
    if (RingBlock[i] == n) {
      CurrentBlock = &BufferPool[std::size_t{i} * BlockBytes];
      return Index;
    }
    i = i == 0 ? RingSize - 1 : i - 1;
  }
  std::uint32_t Buffer = 0;
  if (n <= LastPrivateBlock && BuffersUsed < Buffers) {
    Buffer = BuffersUsed++;
    DirectMap[n] = Buffer;
  } else {
    Buffer = RingCursor;
    RingBlock[RingCursor] = n;
    RingCursor = (RingCursor + 1) % RingSize;
  }
  CurrentBlock = &BufferPool[std::size_t{Buffer} * BlockBytes];
  ReadBlockFromFile(Buffer);
  return Index;
}

// Reads the current block into its buffer with one positioned read. Only the
// last block of the file may come back short, and only at the end of the file;
// a file that shrank since it was opened is a read error, not stale bytes.
void InputAccess::ReadBlockFromFile(std::uint32_t Buffer) {
  std::uint8_t* Into = &BufferPool[std::size_t{Buffer} * BlockBytes];
  const auto Wanted = static_cast<std::size_t>(CurrentBlockEnd - CurrentBlockPos);
  std::size_t Got = 0;
  ++FileReads;
  while (Got < Wanted) {
    const std::int64_t Count = Platform::ReadAt(InputFile, Into + Got, BlockBytes - Got,
                                                CurrentBlockPos + static_cast<InputPos>(Got));
    if (Count <= 0)
      Con.Fatal("! Unable to access DVI Byte");
    Got += static_cast<std::size_t>(Count);
  }
}
