// Memory the program is about to fill. On systems where every page is backed
// by the system only when first touched, and each such fault is costly (a
// virtual machine pays it twice), asking for the pages of a buffer in one call
// is cheaper than taking the faults one page at a time.
#pragma once

#include <cstddef>

namespace Platform {

// Backs the whole pages inside Start[0..Bytes) with memory now, where the
// system offers it; elsewhere, and on any failure, nothing happens. The bytes
// keep whatever they held.
void PrepareMemory(void* Start, std::size_t Bytes);

} // namespace Platform
