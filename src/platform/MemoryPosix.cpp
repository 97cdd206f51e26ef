// Preparing memory on POSIX systems: Linux (from 5.14) backs a range with
// pages in one call; the other systems, and older kernels, fault them in one
// at a time as before.
#include "platform/Memory.hpp"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace Platform {

void PrepareMemory([[maybe_unused]] void* Start, [[maybe_unused]] std::size_t Bytes) {
#if defined(__linux__)
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
  const long PageSize = ::sysconf(_SC_PAGESIZE);
  if (PageSize <= 0)
    return;
  const auto Page = static_cast<std::uintptr_t>(PageSize);
  const auto From = (reinterpret_cast<std::uintptr_t>(Start) + Page - 1) / Page * Page;
  const auto To = (reinterpret_cast<std::uintptr_t>(Start) + Bytes) / Page * Page;
  if (From < To)
    (void)::madvise(reinterpret_cast<void*>(From), To - From, MADV_POPULATE_WRITE);
#endif
}

} // namespace Platform
