// Pictures of printed pages and their comparison.
#include "support/Pictures.hpp"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

// Compares page pictures with a tolerance of one pixel, diagonals included: UnmatchedPixels
// searches the 3 by 3 neighbourhood in B for each pixel of A, while Cut and ReadPpm make the
// pictures. At does not check its arguments, so positions in B are tested with Inside first.
int UnmatchedPixels(const Picture& A, const Picture& B, int x0, int y0, bool InkOnly) {
  int Unmatched = 0;
  for (int y = 0; y < A.Height; ++y)
    for (int x = 0; x < A.Width; ++x) {
      if (InkOnly && A.White(x, y))
        continue;
      bool Found = false;
      for (int dy = -1; dy <= 1 && !Found; ++dy)
        for (int dx = -1; dx <= 1 && !Found; ++dx)
          Found = B.Inside(x0 + x + dx, y0 + y + dy) &&
                  std::equal(A.At(x, y), A.At(x, y) + 3, B.At(x0 + x + dx, y0 + y + dy));
      Unmatched += !Found;
    }
  return Unmatched;
}

Picture Cut(const Picture& B, int x0, int y0, int Width, int Height) {
  Picture P;
  P.Width = Width;
  P.Height = Height;
  // Filled with white first, so pixels outside B need no further handling.
  P.Rgb.assign(3 * static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height), 255);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x)
      if (B.Inside(x0 + x, y0 + y))
        std::copy(B.At(x0 + x, y0 + y), B.At(x0 + x, y0 + y) + 3,
                  &P.Rgb[3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                              static_cast<std::size_t>(x))]);
  return P;
}

Picture ReadPpm(const std::string& Path) {
  Picture P;
  std::ifstream In(Path, std::ios::binary);
  std::string Magic;
  int MaxValue = 0;
  In >> Magic >> P.Width >> P.Height >> MaxValue;
  // Takes the single whitespace byte that ends the header; skipping more could swallow pixel
  // bytes.
  In.get();
  // Sizes are checked before the resize, where a negative one would become huge.
  if (!In || Magic != "P6" || MaxValue != 255 || P.Width <= 0 || P.Height <= 0) {
    ADD_FAILURE() << "can't read " << Path;
    return Picture{};
  }
  P.Rgb.resize(3 * static_cast<std::size_t>(P.Width) * static_cast<std::size_t>(P.Height));
  In.read(reinterpret_cast<char*>(P.Rgb.data()), static_cast<std::streamsize>(P.Rgb.size()));
  // The picture is still returned, its unread bytes zero.
  if (!In)
    ADD_FAILURE() << Path << " is cut short";
  return P;
}
