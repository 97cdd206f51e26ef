// Finding the trailer, checking the postamble and indexing its font definitions.
#include <cstdlib>

#include "analysis/InputAnalysis.hpp"
#include "common/Console.hpp"
#include "input/InputAccess.hpp"

void InputAnalysis::ReadPostamble() {
  const std::int64_t Size = In.InputSize();
  if (Size < 10)
    Con.Fatal("! DVI file too short");

  // The trailer: post_post q[4] i[1] and at least two 223s. The match nearest
  // the end wins; the byte at offset 0 is never examined.
  std::int64_t q = Size - 3;
  while (q > 0) {
    if (In.ReadByte(q) == Dvi::id_byte && In.ReadByte(q + 1) == Dvi::trailer_byte &&
        In.ReadByte(q + 2) == Dvi::trailer_byte)
      break;
    --q;
  }
  if (q < 10)
    Con.Fatal("! rather short DVI file, ain't it?");
  PostamblePos = In.ReadPointer(q - 4);
  const InputPos Post = PostamblePos; // wide: a pointer near 2^31 plus a field offset

  // post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2]
  if (In.ReadQuad(Post + 5) != Dvi::tex_num || In.ReadQuad(Post + 9) != Dvi::tex_den)
    Con.Fatal("! non-TeX supported num/den values");
  Magnification = In.ReadQuad(Post + 13);
  if (Magnification < 1 || Magnification > 1000000)
    Con.Fatal("! impossible magnification value");
  TotalPages = In.ReadPair(Post + 27); // t is unsigned 16-bit: 65535, never -1
  if (TotalPages == 0)
    Con.Fatal("! impossible page count value");
  if (TotalPages > static_cast<std::int32_t>(MaxPages))
    Con.Fatal("! too many pages in DVI file");

  FontDefPos.fill(0);
  // fnt_def1 k[1] c[4] s[4] d[4] a[1] l[1] n[a+l]: 16 + a + l bytes. A font
  // defined twice keeps its later definition.
  for (InputPos r = Post + 29;;) {
    const std::uint8_t op = In.ReadByte(r);
    if (op == Dvi::post_post)
      break;
    if (op == Dvi::nop) {
      r += 1;
    } else if (op == Dvi::fnt_def1) {
      FontDefPos[In.ReadByte(r + 1)] = static_cast<std::int32_t>(r);
      r += 16 + In.ReadByte(r + 14) + In.ReadByte(r + 15);
    } else {
      Con.Fatal("! only nop's and font def's allowed in postamble");
    }
  }
  CheckPreamble();
  BuildPageDirectory();
}

// pre i[1] num[4] den[4] mag[4] k[1] x[k]: the output's preamble is copied from
// these bytes, so they must say what the postamble says. Read in file order
// through the readers, so a file too short to hold them gets their message.
void InputAnalysis::CheckPreamble() {
  const bool Sound = In.ReadByte(0) == Dvi::pre && In.ReadByte(1) == Dvi::id_byte &&
                     In.ReadQuad(2) == Dvi::tex_num && In.ReadQuad(6) == Dvi::tex_den &&
                     In.ReadQuad(10) == Magnification;
  if (!Sound)
    Con.Fatal("! DVI file malformed; bad preamble");
}

std::int32_t InputAnalysis::ToDviUnits(std::int32_t x) const {
  // a * 1000 / m rounded, halves away from zero; computed wide, so only a result
  // outside 32 bits (a small magnification and a huge length) is refused.
  const std::int64_t m = Magnification;
  const std::int64_t a = std::llabs(std::int64_t{x});
  const std::int64_t r = ((a % m) * 2000 + m) / (2 * m);
  std::int64_t Result = (a / m) * 1000 + r;
  if (x < 0)
    Result = -Result;
  if (Result < INT32_MIN || Result > INT32_MAX)
    Con.Fatal("! arithmetic overflow in parameter");
  return static_cast<std::int32_t>(Result);
}
