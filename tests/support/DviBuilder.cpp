// Builds input DVI files for the tests from readable pieces: commands, pages and fonts.
#include "support/DviBuilder.hpp"

#include <algorithm>

#include "support/DviListing.hpp"

namespace {

// The highest of the n bytes goes out first: with n = 2, 0x1234 becomes 12 34. Bytes above the
// lowest n are dropped, so 300 in one byte becomes 44. n must be 1 to 4, since shifting a 32-bit
// value by 32 or more is undefined.
void PutNumber(Bytes& Out, std::uint32_t Value, int n) {
  for (int Shift = 8 * (n - 1); Shift >= 0; Shift -= 8)
    Out.push_back(static_cast<std::uint8_t>(Value >> Shift));
}

void PutSigned(Bytes& Out, std::int32_t Value, int n) {
  PutNumber(Out, static_cast<std::uint32_t>(Value), n); // two's complement, cut to n bytes
}

Bytes OpWithParameter(std::uint8_t Opcode, std::int32_t a, int n) {
  Bytes Out{Opcode};
  PutSigned(Out, a, n);
  return Out;
}

void PutText(Bytes& Out, std::string_view Text) {
  for (const char c : Text)
    Out.push_back(static_cast<std::uint8_t>(c));
}

// The deepest push nesting of one page body, or -1 if the body does not decode.
int MaxPushDepth(const Bytes& Body, DviDialect Dialect) {
  // Pops lower the running depth but not the maximum, so push push pop push yields 2.
  int Depth = 0, Deepest = 0;
  for (std::size_t Pos = 0; Pos < Body.size();) {
    DviCommand Command;
    if (!DecodeCommand(Body, Pos, Command, Dialect).empty())
      return -1;
    if (Command.Op == Dvi::push)
      Deepest = std::max(Deepest, ++Depth);
    else if (Command.Op == Dvi::pop)
      --Depth;
    Pos += Command.Length;
  }
  return Deepest;
}

} // namespace

Bytes Op(std::uint8_t Opcode) { return Bytes{Opcode}; }

Bytes Op1(std::uint8_t Opcode, std::uint8_t k) { return Bytes{Opcode, k}; }

Bytes Op2(std::uint8_t Opcode, std::int32_t a) { return OpWithParameter(Opcode, a, 2); }

Bytes Op3(std::uint8_t Opcode, std::int32_t a) { return OpWithParameter(Opcode, a, 3); }

Bytes Op4(std::uint8_t Opcode, std::int32_t a) { return OpWithParameter(Opcode, a, 4); }

Bytes Rule(std::uint8_t Opcode, std::int32_t a, std::int32_t b) {
  Bytes Out = Op4(Opcode, a);
  PutSigned(Out, b, 4);
  return Out;
}

FontSpec KnownFont(std::string_view Name) {
  // Check sums from the TFM files; sizes at design size, in DVI units (sp).
  if (Name == "cmr10")
    return {0x4BF16079, 655360, 655360};
  if (Name == "cmbx10")
    return {0x1AF22256, 655360, 655360};
  if (Name == "cmti10")
    return {0xFD00273A, 655360, 655360};
  if (Name == "cmr7")
    return {0xD993A052, 458752, 458752};
  return {};
}

Bytes FntDef1(std::uint8_t k, std::string_view Name) { return FntDefN(1, k, Name); }

Bytes FntDefN(int KBytes, std::uint32_t k, std::string_view Name) {
  return FntDefN(KBytes, k, Name, KnownFont(Name));
}

// KBytes picks both the opcode and the width of k, which keeps the two in agreement: 3 gives
// fnt_def3 and three bytes. It must be 1 to 4, and Name may have at most 255 bytes because l is a
// single byte.
Bytes FntDefN(int KBytes, std::uint32_t k, std::string_view Name, const FontSpec& Spec) {
  // fnt_defN k[N] c[4] s[4] d[4] a[1] l[1] n[a+l]: the whole name as l, no area
  Bytes Out{static_cast<std::uint8_t>(Dvi::fnt_def1 + KBytes - 1)};
  PutNumber(Out, k, KBytes);
  PutNumber(Out, Spec.CheckSum, 4);
  PutSigned(Out, Spec.Scale, 4);
  PutSigned(Out, Spec.DesignSize, 4);
  Out.push_back(0);
  Out.push_back(static_cast<std::uint8_t>(Name.size()));
  PutText(Out, Name);
  return Out;
}

Bytes NativeFontDef(std::int32_t k, std::string_view Name, std::uint16_t Flags) {
  Bytes Out{Dvi::native_font_def};
  PutSigned(Out, k, 4);
  PutSigned(Out, 655360, 4);
  PutNumber(Out, Flags, 2);
  Out.push_back(static_cast<std::uint8_t>(Name.size()));
  PutText(Out, Name);
  PutNumber(Out, 0, 4);
  // Each set flag adds one quad, in the order of this list, so two of them lengthen the command by
  // 8 bytes. The flags tell a reader how many quads to expect.
  for (const std::uint16_t Flag : Dvi::NativeFontFlagQuads)
    if ((Flags & Flag) != 0)
      PutNumber(Out, 0x01020304, 4);
  return Out;
}

namespace {
// All positions come first and all ids after them, hence the two loops. Three ids give the width
// 196608 and the x offsets 0, 65536 and 131072 with y = 0; an empty list gives width 0 and count
// 0.
Bytes GlyphRun(const std::vector<std::uint16_t>& Ids) {
  Bytes Out;
  PutSigned(Out, static_cast<std::int32_t>(65536 * Ids.size()), 4);
  PutNumber(Out, static_cast<std::uint32_t>(Ids.size()), 2);
  for (std::size_t j = 0; j < Ids.size(); ++j) {
    PutSigned(Out, static_cast<std::int32_t>(65536 * j), 4);
    PutSigned(Out, 0, 4);
  }
  for (const std::uint16_t Id : Ids)
    PutNumber(Out, Id, 2);
  return Out;
}
} // namespace

Bytes Glyphs(const std::vector<std::uint16_t>& Ids) { return Op(Dvi::glyphs) + GlyphRun(Ids); }

Bytes TextAndGlyphs(std::string_view Text, const std::vector<std::uint16_t>& Ids) {
  Bytes Out{Dvi::text_and_glyphs};
  PutNumber(Out, static_cast<std::uint32_t>(Text.size()), 2);
  // The cast to an unsigned byte comes before the widening: a char of E9 must become 00E9, but
  // sign extension would make it FFE9 where char is signed.
  for (const char c : Text)
    PutNumber(Out, static_cast<std::uint8_t>(c), 2);
  return Out + GlyphRun(Ids);
}

Bytes Xxx(std::string_view Text) { return XxxN(1, Text); }

Bytes XxxN(int LengthBytes, std::string_view Text) {
  // xxxN k[N] x[k]
  Bytes Out{static_cast<std::uint8_t>(Dvi::xxx1 + LengthBytes - 1)};
  PutNumber(Out, static_cast<std::uint32_t>(Text.size()), LengthBytes);
  PutText(Out, Text);
  return Out;
}

Bytes operator+(Bytes A, const Bytes& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

DviBuilder& DviBuilder::Page(std::int32_t Count0, Bytes Body) {
  std::array<std::int32_t, 10> Counts{};
  Counts[0] = Count0;
  return Page(Counts, std::move(Body));
}

DviBuilder& DviBuilder::Page(const std::array<std::int32_t, 10>& Counts, Bytes Body) {
  // The page takes over what Between() has gathered so far, which fixes those commands ahead of
  // its bop. The clear() that follows gives the next page an empty buffer, whatever the move left
  // behind.
  Pages.push_back({std::move(Pending), Counts, std::move(Body)});
  Pending.clear();
  return *this;
}

DviBuilder& DviBuilder::Between(Bytes Commands) {
  Pending.insert(Pending.end(), Commands.begin(), Commands.end());
  return *this;
}

DviBuilder& DviBuilder::Font(std::uint8_t k, std::string_view Name) {
  return FontDef(FntDef1(k, Name));
}

DviBuilder& DviBuilder::FontDef(Bytes Definition) {
  // Taken before the insert, so it marks the definition's first byte. The file position isn't
  // known until Build. Font's definition of cmr10 takes 21 bytes, so a font added after it has the
  // offset 21. Pages get nothing from this: one that selects the font needs a definition in a body
  // or through Between().
  PostFontOffsets.push_back(PostFonts.size());
  PostFonts.insert(PostFonts.end(), Definition.begin(), Definition.end());
  return *this;
}

DviBuilder& DviBuilder::Mag(std::int32_t Value) {
  Magnification = Value;
  return *this;
}

DviBuilder& DviBuilder::MaxStack(std::uint16_t s) {
  // The flag keeps an explicit 0 apart from no call at all, so a test can declare s = 0 for pages
  // that push.
  StackGiven = true;
  StackDepth = s;
  return *this;
}

DviBuilder& DviBuilder::Comment(std::string_view Text) {
  PreambleComment = Text;
  return *this;
}

DviBuilder& DviBuilder::PostNops(std::size_t n) {
  PostNopCount = n;
  return *this;
}

DviBuilder& DviBuilder::Ids(std::uint8_t Preamble, std::uint8_t Trailer) {
  PreambleId = Preamble;
  TrailerId = Trailer;
  return *this;
}

DviBuilder& DviBuilder::TrailerBytes(std::size_t n) {
  TrailerGiven = true;
  TrailerCount = n;
  return *this;
}

// Lays the file out front to back and notes each offset as it is reached, since later fields point
// back to earlier ones. No member changes, so the builder can be extended and built again.
Bytes DviBuilder::Build(DviLayout* Layout) const {
  DviLayout L;
  Bytes Out;
  // pre i[1] num[4] den[4] mag[4] k[1] x[k]
  Out.push_back(Dvi::pre);
  Out.push_back(PreambleId);
  PutSigned(Out, Dvi::tex_num, 4);
  PutSigned(Out, Dvi::tex_den, 4);
  PutSigned(Out, Magnification, 4);
  Out.push_back(static_cast<std::uint8_t>(PreambleComment.size()));
  PutText(Out, PreambleComment);

  // bop c0[4] ... c9[4] p[4], the body, eop
  std::int32_t PreviousBop = -1;
  int Deepest = 0;
  for (const PageParts& P : Pages) {
    Out.insert(Out.end(), P.Before.begin(), P.Before.end());
    L.BopPos.push_back(Out.size());
    Out.push_back(Dvi::bop);
    for (const std::int32_t c : P.Counts)
      PutSigned(Out, c, 4);
    PutSigned(Out, PreviousBop, 4);
    // The next page points here. With the default comment the first bop is at 26; if its body is
    // empty, its eop is at 71, and a second page directly after it has its bop at 72 and the
    // pointer 26.
    PreviousBop = static_cast<std::int32_t>(L.BopPos.back());
    Out.insert(Out.end(), P.Body.begin(), P.Body.end());
    L.EopPos.push_back(Out.size());
    Out.push_back(Dvi::eop);
    const int Depth = MaxPushDepth(P.Body, DialectOf(PreambleId, TrailerId));
    Deepest = std::max(Deepest, Depth < 0 ? 10 : Depth); // a body that does not decode: 10
  }
  Out.insert(Out.end(), Pending.begin(), Pending.end());

  // post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2]. l and u are larger than any test page,
  // so that dvitype reports no position beyond them.
  L.PostPos = Out.size();
  Out.push_back(Dvi::post);
  PutSigned(Out, PreviousBop, 4);
  PutSigned(Out, Dvi::tex_num, 4);
  PutSigned(Out, Dvi::tex_den, 4);
  PutSigned(Out, Magnification, 4);
  PutSigned(Out, 43725786, 4);
  PutSigned(Out, 30785863, 4);
  PutNumber(Out, StackGiven ? StackDepth : static_cast<std::uint32_t>(Deepest), 2);
  PutNumber(Out, static_cast<std::uint32_t>(Pages.size()), 2);
  // This must run before the insert below, while Out.size() is still the place where the first
  // definition will start.
  for (const std::size_t Offset : PostFontOffsets)
    L.PostFontPos.push_back(Out.size() + Offset);
  Out.insert(Out.end(), PostFonts.begin(), PostFonts.end());
  Out.insert(Out.end(), PostNopCount, Dvi::nop);

  // post_post q[4] i[1], then 223s: at least four, up to a length that is a multiple of 4
  L.PostPostPos = Out.size();
  Out.push_back(Dvi::post_post);
  PutSigned(Out, static_cast<std::int32_t>(L.PostPos), 4);
  Out.push_back(TrailerId);
  L.TrailerPos = Out.size();
  // The outer % 4 turns a gap of 4 into 0: a size of 104 gets 4 bytes, a size of 101 gets 4 + 3 =
  // 7, and both files end at 108.
  const std::size_t Trailer = TrailerGiven ? TrailerCount : 4 + (4 - Out.size() % 4) % 4;
  Out.insert(Out.end(), Trailer, Dvi::trailer_byte);

  if (Layout != nullptr)
    *Layout = std::move(L);
  return Out;
}

// Replaces four bytes in place, so the file keeps its length and the offsets in a DviLayout stay
// valid. Pos + 4 must not exceed the size of Input.
void PutQuadAt(Bytes& Input, std::size_t Pos, std::int32_t Value) {
  const auto v = static_cast<std::uint32_t>(Value);
  for (std::size_t k = 0; k < 4; ++k)
    Input[Pos + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
}

// With a DviLayout, PostPos + 25 reaches the postamble's s and PostPos + 27 its t.
void PutPairAt(Bytes& Input, std::size_t Pos, std::uint16_t Value) {
  Input[Pos] = static_cast<std::uint8_t>(Value >> 8);
  Input[Pos + 1] = static_cast<std::uint8_t>(Value);
}
