// Pictures of printed pages, as the printing tests compare them: RGB pixels,
// compared within one pixel of each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Picture {
  int Width = 0, Height = 0;
  std::vector<std::uint8_t> Rgb; // 3 bytes a pixel, rows top down

  [[nodiscard]] bool Inside(int x, int y) const {
    return x >= 0 && y >= 0 && x < Width && y < Height;
  }
  [[nodiscard]] const std::uint8_t* At(int x, int y) const {
    return &Rgb[3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                     static_cast<std::size_t>(x))];
  }
  [[nodiscard]] bool White(int x, int y) const {
    const std::uint8_t* p = At(x, y);
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
  }
};

/// The pixels of A that have no pixel of the same colour in B at most one pixel away, A lying at
/// (x0, y0) in B. With InkOnly, A's white pixels are passed over (another page may overlap them).
int UnmatchedPixels(const Picture& A, const Picture& B, int x0, int y0, bool InkOnly = false);

/// The part of B at (x0, y0) of the given size, white where it leaves B.
Picture Cut(const Picture& B, int x0, int y0, int Width, int Height);

/// A binary PPM (P6, maxval 255), as pdftoppm writes it; a test failure if it cannot be read.
Picture ReadPpm(const std::string& Path);
