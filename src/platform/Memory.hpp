// Memory the program is about to fill. On systems where every page is backed
// by the system only when first touched, and each such fault is costly (a
// virtual machine pays it twice), asking for the pages of a buffer in one call
// is cheaper than taking the faults one page at a time. The buffers that file
// reads and writes go through begin on a page boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace Platform {

// The input's blocks are read into, and the output written from, buffers that
// begin on a page boundary (4096 bytes, a page or a fraction of one on every
// system the program runs on), at file offsets that are multiples of their
// sizes. The system's copy between its file cache and a buffer runs at its
// fastest when both sides share their place within a page: some processors
// copy three times slower when they do not, which is most of a job's time.
inline constexpr std::size_t PageAlignment = 4096;

struct PageAlignedFree {
  void operator()(std::uint8_t* Bytes) const noexcept {
    ::operator delete[](Bytes, std::align_val_t{PageAlignment});
  }
};
using PageAlignedBytes = std::unique_ptr<std::uint8_t[], PageAlignedFree>;

// Bytes bytes (uninitialised) that begin on a page boundary, or null when
// they cannot be had.
[[nodiscard]] inline PageAlignedBytes AllocatePageAligned(std::size_t Bytes) {
  return PageAlignedBytes(static_cast<std::uint8_t*>(
      ::operator new[](Bytes, std::align_val_t{PageAlignment}, std::nothrow)));
}

// Backs the whole pages inside Start[0..Bytes) with memory now, where the
// system offers it; elsewhere, and on any failure, nothing happens. The bytes
// keep whatever they held.
void PrepareMemory(void* Start, std::size_t Bytes);

} // namespace Platform
