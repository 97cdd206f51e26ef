// Turns DVI bytes into one text line per command. The decoder below is its own switch over the
// command values of the DVI format, written as plain numbers so that the tests share neither the
// program's length table nor its constants; the static_assert checks those constants against them.
#include "support/DviListing.hpp"

#include <cstdio>
#include <string_view>

// Decodes DVI bytes in two layers: DecodeCommand turns the bytes at one offset into a length and a
// text line, and Listing walks a buffer by adding each length to its offset. DialectOf chooses the
// dialect once per listing from the identification bytes, which decides whether opcodes 252 to 255
// are accepted. A failure travels as a non-empty string, which Listing turns into a last "stopped"
// line. The byte readers index without a check, so DecodeCommand compares the bytes available with
// the bytes needed before it calls them.
static_assert(Dvi::set1 == 128 && Dvi::set_rule == 132 && Dvi::put1 == 133 && Dvi::put_rule == 137);
static_assert(Dvi::nop == 138 && Dvi::bop == 139 && Dvi::eop == 140 && Dvi::push == 141 &&
              Dvi::pop == 142);
static_assert(Dvi::right1 == 143 && Dvi::w0 == 147 && Dvi::x0 == 152 && Dvi::down1 == 157 &&
              Dvi::y0 == 161 && Dvi::z0 == 166);
static_assert(Dvi::fnt_num_0 == 171 && Dvi::fnt_num_63 == 234 && Dvi::fnt1 == 235 &&
              Dvi::xxx1 == 239 && Dvi::fnt_def1 == 243);
static_assert(Dvi::pre == 247 && Dvi::post == 248 && Dvi::post_post == 249 && Dvi::id_byte == 2 &&
              Dvi::trailer_byte == 223);

namespace {

// Text of an xxx or a font name: printable ASCII as it is, anything else as \xNN.
std::string Printable(const Bytes& Dvi, std::size_t Pos, std::size_t Len) {
  std::string Text;
  for (std::size_t j = Pos; j < Pos + Len; ++j) {
    const std::uint8_t c = Dvi[j];
    // The backslash is escaped as well, so that an escape in the listing cannot be confused with
    // literal text: the byte 5C comes out as \x5C.
    if (c >= ' ' && c <= '~' && c != '\\') {
      Text += static_cast<char>(c);
    } else {
      char Escape[8];
      std::snprintf(Escape, sizeof Escape, "\\x%02X", static_cast<unsigned>(c));
      Text += Escape;
    }
  }
  return Text;
}

std::string Number(std::int64_t Value) { return std::to_string(Value); }

// A parameter of n bytes: the 4-byte forms and the movements are signed, the 1- to 3-byte forms
// of set, put, fnt, xxx and fnt_def unsigned.
std::int64_t Parameter(const Bytes& Dvi, std::size_t Pos, std::size_t n, bool Signed) {
  // Both branches widen to 64 bits, so signed and unsigned values share one return type. The
  // single byte C8 gives 200 unsigned and -56 signed.
  return Signed ? static_cast<std::int64_t>(DviSigned(Dvi, Pos, n))
                : static_cast<std::int64_t>(DviUnsigned(Dvi, Pos, n));
}

std::string Truncated(std::string_view Name) { return "the file ends inside " + std::string(Name); }

} // namespace

std::uint32_t DviUnsigned(const Bytes& Dvi, std::size_t Pos, std::size_t n) {
  std::uint32_t Value = 0;
  // Each step moves the earlier bytes up by eight bits, so the first byte ends as the highest: 01
  // 02 gives 258. More than four bytes would push the first ones out of the result.
  for (std::size_t j = 0; j < n; ++j)
    Value = Value << 8 | Dvi[Pos + j];
  return Value;
}

std::int32_t DviSigned(const Bytes& Dvi, std::size_t Pos, std::size_t n) {
  const std::uint32_t Value = DviUnsigned(Dvi, Pos, n);
  // One byte FB reads as 251; its top bit is set, so the result is 251 - 256 = -5. Four bytes must
  // stay out of this branch, as shifting a 32-bit 1 by 32 is undefined. n must be at least 1, or
  // the shift count wraps.
  if (n < 4 && (Value & (1u << (8 * n - 1))) != 0) // extend the sign of a short parameter
    return static_cast<std::int32_t>(Value) - (std::int32_t{1} << (8 * n));
  return static_cast<std::int32_t>(Value); // C++20: modular, i.e. two's complement
}

DviDialect DialectOf(std::uint8_t PreambleId, std::uint8_t TrailerId) {
  // The preamble alone settles XDV, so a file with a damaged or absent trailer is still decoded as
  // such.
  if (PreambleId == 6 || PreambleId == 7)
    return DviDialect::Xdv;
  // A trailer id of 3 counts only behind a preamble id of 2; other pairs fall back to Standard.
  return PreambleId == 2 && TrailerId == 3 ? DviDialect::Directions : DviDialect::Standard;
}

DviDialect DialectOf(const Bytes& Dvi) {
  // A page body or another fragment that does not start with pre has no identification byte to go
  // by.
  if (Dvi.size() < 2 || Dvi[0] != 247)
    return DviDialect::Standard;
  std::size_t End = Dvi.size();
  // Walks back over the trailer, leaving End just past the last byte that is not 223.
  while (End > 0 && Dvi[End - 1] == 223)
    --End;
  // post_post takes six bytes, 249 q[4] i[1], so its opcode is at End - 6 and its id at End - 1.
  // In a 100-byte file ending in four 223s, End is 96, the opcode is at 90 and the id at 95. At
  // least one 223 must follow; otherwise 0 is passed on, which matches no trailer id.
  const bool Trailer = End >= 6 && End < Dvi.size() && Dvi[End - 6] == 249;
  return DialectOf(Dvi[1], Trailer ? Dvi[End - 1] : 0);
}

std::string DecodeCommand(const Bytes& Dvi, std::size_t Pos, DviCommand& Command,
                          DviDialect Dialect) {
  const std::uint8_t op = Dvi[Pos];
  // Counts the opcode too, so each check below compares it with 1 plus the parameter bytes. Pos
  // must be inside the buffer, or the subtraction wraps.
  const std::size_t Available = Dvi.size() - Pos;
  // The length starts at 1, so one-byte commands set only their line. After a failure the line is
  // empty and the length must not be used to move on.
  Command = DviCommand{Pos, 1, op, {}};

  // Commands with one parameter of 1..4 bytes, grouped by their first opcode.
  struct Run {
    std::uint8_t First;
    std::string_view Name;
    bool AlwaysSigned;
  };
  // The movement runs start at the one-byte form, so w0, x0, y0 and z0, which have no parameter,
  // are left to the switch below.
  static constexpr Run Runs[] = {
      {128, "set", false}, {133, "put", false}, {143, "right", true},
      {148, "w", true},    {153, "x", true},    {157, "down", true},
      {162, "y", true},    {167, "z", true},    {235, "fnt", false},
  };

  if (op <= 127) {
    Command.Line = "set_char_" + Number(op);
    return "";
  }
  if (op >= 171 && op <= 234) {
    Command.Line = "fnt_num_" + Number(op - 171);
    return "";
  }
  for (const Run& R : Runs) {
    if (op < R.First || op > R.First + 3)
      continue;
    // The distance from the run's first opcode gives the parameter size: 236 is one past 235, so n
    // is 2 and the name is fnt2.
    const std::size_t n = static_cast<std::size_t>(op - R.First) + 1;
    const std::string Name = std::string(R.Name) + Number(static_cast<std::int64_t>(n));
    if (Available < 1 + n)
      return Truncated(Name);
    Command.Length = 1 + n;
    // right1 with the byte FF gives -1, but set1 with the same byte gives 255; set4, put4 and fnt4
    // are read as signed because n is 4.
    Command.Line = Name + " " + Number(Parameter(Dvi, Pos + 1, n, R.AlwaysSigned || n == 4));
    return "";
  }

  switch (op) {
  case 132:   // set_rule a[4] b[4]
  case 137: { // put_rule a[4] b[4]
    const std::string Name = op == 132 ? "set_rule" : "put_rule";
    if (Available < 9)
      return Truncated(Name);
    Command.Length = 9;
    Command.Line =
        Name + " " + Number(DviSigned(Dvi, Pos + 1, 4)) + " " + Number(DviSigned(Dvi, Pos + 5, 4));
    return "";
  }
  case 138:
    Command.Line = "nop";
    return "";
  case 139: { // bop c0[4] ... c9[4] p[4]
    if (Available < 45)
      return Truncated("bop");
    Command.Length = 45;
    Command.Line = "bop";
    // Ten counts of four bytes fill offsets 1 to 40, which puts the back pointer at 41.
    for (std::size_t j = 0; j < 10; ++j)
      Command.Line += " " + Number(DviSigned(Dvi, Pos + 1 + 4 * j, 4));
    Command.Line += " p=" + Number(DviSigned(Dvi, Pos + 41, 4));
    return "";
  }
  case 140:
    Command.Line = "eop";
    return "";
  case 141:
    Command.Line = "push";
    return "";
  case 142:
    Command.Line = "pop";
    return "";
  case 147:
    Command.Line = "w0";
    return "";
  case 152:
    Command.Line = "x0";
    return "";
  case 161:
    Command.Line = "y0";
    return "";
  case 166:
    Command.Line = "z0";
    return "";
  case 239:
  case 240:
  case 241:
  case 242: { // xxxN k[N] x[k]
    const std::size_t n = static_cast<std::size_t>(op - 239) + 1;
    const std::string Name = "xxx" + Number(static_cast<std::int64_t>(n));
    if (Available < 1 + n)
      return Truncated(Name);
    const std::int64_t k = Parameter(Dvi, Pos + 1, n, n == 4);
    // Tested before the cast below, which would turn -1 into a huge length and report a truncated
    // file instead.
    if (k < 0)
      return Name + " has the negative length " + Number(k);
    // The opcode and length field are known to fit by now, so the subtraction cannot wrap, whereas
    // a sum with a large k might.
    if (Available - 1 - n < static_cast<std::uint64_t>(k))
      return Truncated(Name);
    Command.Length = 1 + n + static_cast<std::size_t>(k);
    Command.Line = Name + " '" + Printable(Dvi, Pos + 1 + n, static_cast<std::size_t>(k)) + "'";
    return "";
  }
  case 243:
  case 244:
  case 245:
  case 246: { // fnt_defN k[N] c[4] s[4] d[4] a[1] l[1] n[a+l]
    const std::size_t n = static_cast<std::size_t>(op - 243) + 1;
    const std::string Name = "fnt_def" + Number(static_cast<std::int64_t>(n));
    // The 14 bytes are c, s and d of four bytes each and the two length bytes a and l. They must
    // be present before a and l are read.
    if (Available < 1 + n + 14)
      return Truncated(Name);
    // The name is the area and the file name run together. For fnt_def1 with a = 0 and l = 5, as
    // for cmr10, the whole command takes 1 + 1 + 14 + 5 = 21 bytes.
    const std::size_t NameLen = std::size_t{Dvi[Pos + n + 13]} + Dvi[Pos + n + 14];
    if (Available < 1 + n + 14 + NameLen)
      return Truncated(Name);
    Command.Length = 1 + n + 14 + NameLen;
    Command.Line = Name + " " + Number(Parameter(Dvi, Pos + 1, n, n == 4)) + " " +
                   Printable(Dvi, Pos + 1 + n + 14, NameLen);
    return "";
  }
  case 247: { // pre i[1] num[4] den[4] mag[4] k[1] x[k]
    // The first test guards the read of k at offset 14 in the second, so their order matters.
    if (Available < 15 || Available < 15 + std::size_t{Dvi[Pos + 14]})
      return Truncated("pre");
    const std::size_t k = Dvi[Pos + 14];
    Command.Length = 15 + k;
    Command.Line = "pre " + Number(Dvi[Pos + 1]) + " " + Number(DviSigned(Dvi, Pos + 2, 4)) + " " +
                   Number(DviSigned(Dvi, Pos + 6, 4)) + " " + Number(DviSigned(Dvi, Pos + 10, 4)) +
                   " '" + Printable(Dvi, Pos + 15, k) + "'";
    return "";
  }
  case 248: { // post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2]
    if (Available < 29)
      return Truncated("post");
    Command.Length = 29;
    Command.Line = "post p=" + Number(DviSigned(Dvi, Pos + 1, 4)) +
                   " num=" + Number(DviSigned(Dvi, Pos + 5, 4)) +
                   " den=" + Number(DviSigned(Dvi, Pos + 9, 4)) +
                   " mag=" + Number(DviSigned(Dvi, Pos + 13, 4)) +
                   " l=" + Number(DviSigned(Dvi, Pos + 17, 4)) +
                   " u=" + Number(DviSigned(Dvi, Pos + 21, 4)) +
                   " s=" + Number(DviUnsigned(Dvi, Pos + 25, 2)) +
                   " t=" + Number(DviUnsigned(Dvi, Pos + 27, 2));
    return "";
  }
  case 249: { // post_post q[4] i[1]
    if (Available < 6)
      return Truncated("post_post");
    Command.Length = 6;
    Command.Line =
        "post_post q=" + Number(DviSigned(Dvi, Pos + 1, 4)) + " i=" + Number(Dvi[Pos + 5]);
    return "";
  }
  case 252: { // native_font_def k[4] size[4] flags[2] l[1] name[l] index[4], a quad per flag
    // In another dialect the break leads to the shared message after the switch, so the opcode is
    // reported as undefined.
    if (Dialect != DviDialect::Xdv)
      break;
    if (Available < 12)
      return Truncated("native_font_def");
    const std::uint32_t Flags = DviUnsigned(Dvi, Pos + 9, 2);
    // 16 is the fixed part: the opcode, k, size, flags, the length byte and the index after the
    // name. A 10-byte name with only flag 0x0200 set gives 16 + 10 + 4 = 30.
    std::size_t Length = 16 + std::size_t{Dvi[Pos + 11]};
    for (const std::uint32_t Flag : {0x0200u, 0x1000u, 0x2000u, 0x4000u})
      Length += (Flags & Flag) != 0 ? 4 : 0;
    if (Available < Length)
      return Truncated("native_font_def");
    Command.Length = Length;
    Command.Line = "native_font_def " + Number(DviSigned(Dvi, Pos + 1, 4)) + " " +
                   Printable(Dvi, Pos + 12, Dvi[Pos + 11]) + " flags=" + Number(Flags);
    return "";
  }
  case 253:   // glyphs w[4] n[2] xy[8n] g[2n]
  case 254: { // text_and_glyphs l[2] t[2l], then the same
    if (Dialect != DviDialect::Xdv)
      break;
    const std::string Name = op == 253 ? "glyphs" : "text_and_glyphs";
    // An offset into the whole buffer, not relative to Pos, so the checks below compare it with
    // Dvi.size(). The name hides the struct Run above.
    std::size_t Run = Pos + 1; // w[4]
    if (op == 254) {
      if (Available < 3)
        return Truncated(Name);
      // Skips the text and its count: with l = 3, Run moves from Pos + 1 to Pos + 9.
      Run += 2 + 2 * std::size_t{DviUnsigned(Dvi, Pos + 1, 2)};
    }
    if (Dvi.size() < Run + 6)
      return Truncated(Name);
    const std::size_t n = DviUnsigned(Dvi, Run + 4, 2);
    // Each glyph takes ten bytes, eight for its position and two for its number, so a glyphs
    // command with n = 2 is 1 + 6 + 20 = 27 bytes long.
    if (Dvi.size() < Run + 6 + 10 * n)
      return Truncated(Name);
    Command.Length = Run + 6 + 10 * n - Pos;
    Command.Line = Name + " w=" + Number(DviSigned(Dvi, Run, 4)) +
                   " n=" + Number(static_cast<std::int64_t>(n));
    return "";
  }
  case 255: // dir d[1]
    if (Dialect != DviDialect::Directions)
      break;
    if (Available < 2)
      return Truncated("dir");
    Command.Length = 2;
    Command.Line = "dir " + Number(Dvi[Pos + 1]);
    return "";
  default:
    break;
  }
  return "undefined command " + Number(op); // 250..255
}

namespace {

std::string Listing(const Bytes& Dvi, bool PagesOnly) {
  const DviDialect Dialect = DialectOf(Dvi);
  std::string Text;
  bool InPage = false;
  std::size_t Pos = 0;
  while (Pos < Dvi.size()) {
    DviCommand Command;
    const std::string Problem = DecodeCommand(Dvi, Pos, Command, Dialect);
    if (!Problem.empty()) {
      // Lines decoded so far are kept, and the reason is added even when only pages are listed.
      Text += "stopped at byte " + std::to_string(Pos) + ": " + Problem + "\n";
      return Text;
    }
    // Set before the line is added and cleared after it, so that bop and eop themselves belong to
    // the page.
    InPage = InPage || Command.Op == Dvi::bop;
    if (InPage || !PagesOnly)
      Text += Command.Line + "\n";
    InPage = InPage && Command.Op != Dvi::eop;
    // A decoded command is at least one byte long, so the loop moves forward each time.
    Pos += Command.Length;
    if (Command.Op != Dvi::post_post)
      continue;
    // After post_post only the bytes 223 may follow; they are one line, not fnt_num_52s.
    std::size_t End = Pos;
    while (End < Dvi.size() && Dvi[End] == Dvi::trailer_byte)
      ++End;
    if (End > Pos && !PagesOnly)
      Text += "trailer 223x" + std::to_string(End - Pos) + "\n";
    // Reached with End equal to Pos when no 223 follows at all; the first other byte ends the
    // listing.
    if (End < Dvi.size()) {
      Text += "stopped at byte " + std::to_string(End) + ": byte " + std::to_string(Dvi[End]) +
              " after post_post\n";
      return Text;
    }
    Pos = End;
  }
  return Text;
}

} // namespace

std::string DviListing(const Bytes& Dvi) { return Listing(Dvi, false); }

std::string PageListing(const Bytes& Dvi) { return Listing(Dvi, true); }
