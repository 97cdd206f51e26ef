// Preparing memory on Windows: pages come on first touch, as they always have.
#include "platform/Memory.hpp"

namespace Platform {

void PrepareMemory(void*, std::size_t) {}

} // namespace Platform
