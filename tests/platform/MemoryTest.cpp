// Preparing memory must leave every byte as it was, whatever the range's
// alignment, including ranges that hold no whole page.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Memory.hpp"

TEST(PrepareMemory, KeepsTheBytesOfAnyRange) {
  constexpr std::size_t Size = 1 << 20;
  const std::unique_ptr<std::uint8_t[]> Pool(new std::uint8_t[Size]);
  for (std::size_t k = 0; k < Size; ++k)
    Pool[k] = static_cast<std::uint8_t>(k * 7 + k / 4096);
  struct Case {
    std::size_t From, Bytes;
  };
  const Case Cases[] = {{0, Size}, {3, 10000}, {4095, 2}, {100, 0}, {Size - 5000, 5000}};
  for (const Case& C : Cases)
    Platform::PrepareMemory(&Pool[C.From], C.Bytes);
  for (std::size_t k = 0; k < Size; ++k)
    ASSERT_EQ(static_cast<std::uint8_t>(k * 7 + k / 4096), Pool[k]) << "byte " << k;
}
