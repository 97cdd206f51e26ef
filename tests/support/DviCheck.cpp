// Structural checks of a DVI file in the manner of dvitype, and a parse into pages.
#include "support/DviCheck.hpp"

#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "support/DviListing.hpp"

namespace {

// What a fnt_def says besides its number.
struct FontDefinition {
  std::uint32_t CheckSum = 0;
  std::int32_t Scale = 0;
  std::int32_t DesignSize = 0;
  Bytes Name; // n[a+l]: area and name together
};

bool IsFontDef(std::uint8_t op, DviDialect Dialect) {
  return (op >= Dvi::fnt_def1 && op <= Dvi::fnt_def4) ||
         (op == Dvi::native_font_def && Dialect == DviDialect::Xdv);
}

// Reads the fnt_def1..4 or native_font_def whose decoded form is Command; sets k.
FontDefinition ReadFontDef(const Bytes& Dvi, const DviCommand& Command, std::int64_t& k) {
  if (Command.Op == Dvi::native_font_def) {
    // k[4], then size, flags, name, index and the flags' quads: compared as one name
    k = DviSigned(Dvi, Command.Pos + 1, 4);
    // The numeric fields stay 0 for native fonts, so Difference can report a mismatch between two
    // of them only as "name". The offset 5 below skips the opcode and k.
    FontDefinition Def;
    Def.Name.assign(Dvi.begin() + static_cast<std::ptrdiff_t>(Command.Pos + 5),
                    Dvi.begin() + static_cast<std::ptrdiff_t>(Command.Pos + Command.Length));
    return Def;
  }
  // fnt_defN k[N] c[4] s[4] d[4] a[1] l[1] n[a+l]
  const std::size_t n = static_cast<std::size_t>(Command.Op - Dvi::fnt_def1) + 1;
  // p is the position of the check sum, past the opcode and the n bytes of k: for fnt_def3 it is
  // Command.Pos + 4. The name starts at p + 14, after three quads and the two length bytes.
  const std::size_t p = Command.Pos + 1 + n;
  // Only the four-byte form is signed: FF in fnt_def1 is font 255, while FF FF FF FF in fnt_def4
  // is font -1. CheckPage reads fnt1 to fnt4 by the same rule, so a selection finds its definition
  // in the map.
  k = n == 4 ? std::int64_t{DviSigned(Dvi, Command.Pos + 1, 4)}
             : std::int64_t{DviUnsigned(Dvi, Command.Pos + 1, n)};
  FontDefinition Def;
  Def.CheckSum = DviUnsigned(Dvi, p, 4);
  Def.Scale = DviSigned(Dvi, p + 4, 4);
  Def.DesignSize = DviSigned(Dvi, p + 8, 4);
  const auto NameStart = Dvi.begin() + static_cast<std::ptrdiff_t>(p + 14);
  Def.Name.assign(NameStart,
                  Dvi.begin() + static_cast<std::ptrdiff_t>(Command.Pos + Command.Length));
  return Def;
}

// "" if the two definitions agree, else the first field that differs.
std::string Difference(const FontDefinition& A, const FontDefinition& B) {
  if (A.CheckSum != B.CheckSum)
    return "check sum";
  if (A.Scale != B.Scale)
    return "scale";
  if (A.DesignSize != B.DesignSize)
    return "design size";
  if (A.Name != B.Name)
    return "name";
  return "";
}

std::string At(std::size_t Pos) { return " at byte " + std::to_string(Pos); }

// The checks share this state: the postamble's values and fonts, and the fonts the pages defined.
class Checker {
public:
  explicit Checker(const Bytes& File) : Dvi(File) {}
  std::string Run();

private:
  std::string CheckPreamble();
  std::string CheckTrailer();
  std::string CheckPostamble();
  std::string CheckPages();
  std::string CheckPage(std::size_t BopPos, std::size_t& Pos);
  std::string DefineFont(const DviCommand& Command);
  // Decodes the command at Pos, which must end at or before Limit.
  std::string Decode(std::size_t Pos, std::size_t Limit, DviCommand& Command);

  // Shares its name with the namespace. A name before :: is looked up among namespaces and types
  // only, so Dvi::pre still means the opcode while Dvi[0] is a byte of the file. The file must
  // outlive the Checker, which holds no copy.
  const Bytes& Dvi;
  DviDialect Dialect = DviDialect::Standard;
  std::size_t PagesStart = 0; // first byte after the preamble
  std::size_t PostPos = 0;    // q
  std::size_t PostPostPos = 0;
  std::int32_t Num = 0, Den = 0, Mag = 0;
  std::int32_t LastBop = 0;     // post's p
  std::uint32_t MaxStack = 0;   // s
  std::uint32_t TotalPages = 0; // t
  std::map<std::int64_t, FontDefinition> PostFonts;
  // Kept from page to page, so a font defined on one page may be selected on a later one.
  std::map<std::int64_t, FontDefinition> PageFonts;
  std::vector<std::size_t> Bops;
};

std::string Checker::Run() {
  // The order matters, since steps use what earlier ones stored: the trailer check needs
  // PagesStart, the postamble check needs PostPos and the dialect, and the page check needs
  // MaxStack and PostFonts. The first problem ends the run, so no step works from values that
  // failed a check.
  for (auto Step : {&Checker::CheckPreamble, &Checker::CheckTrailer, &Checker::CheckPostamble,
                    &Checker::CheckPages})
    if (std::string Problem = (this->*Step)(); !Problem.empty())
      return Problem;
  return "";
}

std::string Checker::CheckPreamble() {
  // pre i[1] num[4] den[4] mag[4] k[1] x[k]
  if (Dvi.size() < 15)
    return "the file is too short for a preamble";
  if (Dvi[0] != Dvi::pre)
    return "first byte isn't start of preamble";
  if (Dvi[1] != Dvi::id_byte && Dvi[1] != Dvi::id_byte_xdv_old && Dvi[1] != Dvi::id_byte_xdv)
    return "identification in byte 1 should be 2, not " + std::to_string(Dvi[1]);
  Num = DviSigned(Dvi, 2, 4);
  Den = DviSigned(Dvi, 6, 4);
  Mag = DviSigned(Dvi, 10, 4);
  if (Num <= 0)
    return "numerator is " + std::to_string(Num);
  if (Den <= 0)
    return "denominator is " + std::to_string(Den);
  if (Mag <= 0)
    return "magnification is " + std::to_string(Mag);
  // 15 is pre, i, three quads and the length byte k. A comment of 11 characters, such as " TeX
  // output", makes the pages start at byte 26.
  PagesStart = 15 + std::size_t{Dvi[14]};
  if (PagesStart > Dvi.size())
    return "the preamble comment runs past the end of the file";
  return "";
}

std::string Checker::CheckTrailer() {
  // ... post_post q[4] i[1] 223 223 223 223 [223 ...]
  if (Dvi.size() % 4 != 0)
    return "file length " + std::to_string(Dvi.size()) + " is not a multiple of 4";
  std::size_t End = Dvi.size();
  while (End > PagesStart && Dvi[End - 1] == Dvi::trailer_byte)
    --End;
  const std::size_t Trailer = Dvi.size() - End;
  if (Trailer < 4)
    return "the file ends with " + std::to_string(Trailer) + " bytes 223; at least 4 are needed";
  if (End < PagesStart + 6)
    return "the file is too short for post_post";
  // 2, or 3 after a preamble with 2 (pages with dir); XDV has its version in both places.
  const std::uint8_t Id = Dvi[End - 1];
  if (Id != Dvi[1] && !(Dvi[1] == Dvi::id_byte && Id == Dvi::id_byte_directions))
    return "identification in byte " + std::to_string(End - 1) + " should be " +
           std::to_string(Dvi[1]) + ", not " + std::to_string(Id);
  // Must be set before the first Decode, which passes the dialect on. It takes both identification
  // bytes, so it can't be settled in CheckPreamble.
  Dialect = DialectOf(Dvi[1], Id);
  PostPostPos = End - 6;
  if (Dvi[PostPostPos] != Dvi::post_post)
    return "byte " + std::to_string(PostPostPos) + " is not post_post";
  const std::int32_t q = DviSigned(Dvi, PostPostPos + 1, 4);
  // The sign is tested before the casts, as a negative q would turn into a huge size. 29 is the
  // length of post with its parameters, so the fields that CheckPostamble reads all lie before
  // post_post.
  if (q < 0 || static_cast<std::size_t>(q) < PagesStart ||
      static_cast<std::size_t>(q) + 29 > PostPostPos ||
      Dvi[static_cast<std::size_t>(q)] != Dvi::post)
    return "post pointer " + std::to_string(q) + At(PostPostPos + 1) + " does not point to post";
  PostPos = static_cast<std::size_t>(q);
  return "";
}

std::string Checker::CheckPostamble() {
  // post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2]
  LastBop = DviSigned(Dvi, PostPos + 1, 4);
  if (DviSigned(Dvi, PostPos + 5, 4) != Num)
    return "numerator in the postamble doesn't match the preamble";
  if (DviSigned(Dvi, PostPos + 9, 4) != Den)
    return "denominator in the postamble doesn't match the preamble";
  if (DviSigned(Dvi, PostPos + 13, 4) != Mag)
    return "magnification in the postamble doesn't match the preamble";
  MaxStack = DviUnsigned(Dvi, PostPos + 25, 2);
  TotalPages = DviUnsigned(Dvi, PostPos + 27, 2);
  for (std::size_t Pos = PostPos + 29; Pos < PostPostPos;) {
    DviCommand Command;
    if (std::string Problem = Decode(Pos, PostPostPos, Command); !Problem.empty())
      return Problem;
    if (IsFontDef(Command.Op, Dialect)) {
      std::int64_t k = 0;
      FontDefinition Def = ReadFontDef(Dvi, Command, k);
      // emplace refuses a k that is already in the map, which is how a duplicate shows, even one
      // with equal fields.
      if (!PostFonts.emplace(k, std::move(Def)).second)
        return "font " + std::to_string(k) + " is defined twice in the postamble" + At(Pos);
    } else if (Command.Op != Dvi::nop) {
      return "byte " + std::to_string(Pos) + " in the postamble is " + Command.Line +
             ", not fnt_def or nop";
    }
    Pos += Command.Length;
  }
  return "";
}

std::string Checker::CheckPages() {
  std::size_t Pos = PagesStart;
  while (Pos < PostPos) {
    DviCommand Command;
    if (std::string Problem = Decode(Pos, PostPos, Command); !Problem.empty())
      return Problem;
    if (Command.Op == Dvi::bop) {
      // The first argument is copied and the second is a reference, so CheckPage keeps the start
      // of the page while it moves Pos past eop. That is why the loop continues without adding
      // Command.Length.
      if (std::string Problem = CheckPage(Pos, Pos); !Problem.empty())
        return Problem;
      continue;
    }
    if (IsFontDef(Command.Op, Dialect)) {
      if (std::string Problem = DefineFont(Command); !Problem.empty())
        return Problem;
    } else if (Command.Op != Dvi::nop) {
      return "byte " + std::to_string(Pos) + " is " + Command.Line + ", not bop";
    }
    Pos += Command.Length;
  }
  // With no pages p must be -1, the same end mark that the first bop carries. Otherwise it must be
  // the last bop, from which the pointers checked in CheckPage lead back to the first.
  const std::int64_t Expected = Bops.empty() ? -1 : static_cast<std::int64_t>(Bops.back());
  if (LastBop != Expected)
    return "post's pointer p=" + std::to_string(LastBop) + " should be " + std::to_string(Expected);
  if (TotalPages != Bops.size())
    return "the postamble says t=" + std::to_string(TotalPages) + " but the file has " +
           std::to_string(Bops.size()) + " pages";
  return "";
}

std::string Checker::CheckPage(std::size_t BopPos, std::size_t& Pos) {
  const std::int64_t Expected = Bops.empty() ? -1 : static_cast<std::int64_t>(Bops.back());
  // The back pointer follows the opcode and ten count quads, at 1 + 40 = 41. If the previous page
  // began at byte 26, p must be 26.
  const std::int32_t p = DviSigned(Dvi, BopPos + 41, 4);
  if (p != Expected)
    return "backpointer in byte " + std::to_string(BopPos + 41) + " should be " +
           std::to_string(Expected) + ", not " + std::to_string(p);
  // Recorded after the comparison, or the page would be compared with its own position.
  Bops.push_back(BopPos);
  // At bop the stack is empty and no font is selected.
  std::uint32_t Depth = 0;
  bool FontSelected = false;
  for (Pos = BopPos + 45;;) {
    if (Pos >= PostPos)
      return "the page at byte " + std::to_string(BopPos) + " has no eop before post";
    DviCommand Command;
    if (std::string Problem = Decode(Pos, PostPos, Command); !Problem.empty())
      return Problem;
    const std::uint8_t op = Command.Op;
    if (op == Dvi::eop) {
      if (Depth != 0)
        return "stack not empty at eop" + At(Pos);
      Pos += Command.Length;
      return "";
    }
    const bool Dialects = op >= Dvi::native_font_def; // decoded, so allowed in this file
    // Opcodes from native_font_def up pass because Decode has already accepted them for this
    // dialect. The others from pre on belong outside pages, and a bop here means that the page
    // before it was not closed.
    if (op == Dvi::bop || (op >= Dvi::pre && !Dialects))
      return "illegal command " + Command.Line + " inside the page" + At(Pos);
    // The && keeps the count in step: ++Depth runs only for push, and Depth-- below only for pop.
    // With s = 2 the third nested push is reported.
    if (op == Dvi::push && ++Depth > MaxStack)
      return "push" + At(Pos) + " goes deeper than s=" + std::to_string(MaxStack);
    // Compares the depth before the decrement. At 0 the unsigned count wraps, but the function
    // returns at once and the value isn't used.
    if (op == Dvi::pop && Depth-- == 0)
      return "pop" + At(Pos) + " with an empty stack";
    if (IsFontDef(op, Dialect))
      if (std::string Problem = DefineFont(Command); !Problem.empty())
        return Problem;
    std::optional<std::int64_t> Selected;
    if (op >= Dvi::fnt_num_0 && op <= Dvi::fnt_num_63)
      Selected = op - Dvi::fnt_num_0;
    else if (op >= Dvi::fnt1 && op <= Dvi::fnt1 + 3) {
      const std::size_t n = static_cast<std::size_t>(op - Dvi::fnt1) + 1;
      Selected = n == 4 ? std::int64_t{DviSigned(Dvi, Pos + 1, 4)}
                        : std::int64_t{DviUnsigned(Dvi, Pos + 1, n)};
    }
    if (Selected) {
      if (!PageFonts.contains(*Selected))
        return "font " + std::to_string(*Selected) + " selected" + At(Pos) +
               " was not defined before";
      FontSelected = true;
    }
    const bool SetsCharacter = op < Dvi::set_rule || (op >= Dvi::put1 && op < Dvi::put_rule) ||
                               op == Dvi::glyphs || op == Dvi::text_and_glyphs;
    if (SetsCharacter && !FontSelected)
      return Command.Line + At(Pos) + " with no font selected in the page";
    Pos += Command.Length;
  }
}

std::string Checker::DefineFont(const DviCommand& Command) {
  std::int64_t k = 0;
  FontDefinition Def = ReadFontDef(Dvi, Command, k);
  // The postamble must list each font that the pages define. The reverse isn't required, so a font
  // found only in the postamble passes.
  const auto Post = PostFonts.find(k);
  if (Post == PostFonts.end())
    return "font " + std::to_string(k) + " defined" + At(Command.Pos) +
           " is not defined in the postamble";
  if (std::string Field = Difference(Def, Post->second); !Field.empty())
    return "font " + std::to_string(k) + " defined" + At(Command.Pos) + " differs in its " + Field +
           " from the postamble's definition";
  // Equal to the postamble's, so equal to any earlier definition of k as well.
  PageFonts.emplace(k, std::move(Def));
  return "";
}

std::string Checker::Decode(std::size_t Pos, std::size_t Limit, DviCommand& Command) {
  if (std::string Problem = DecodeCommand(Dvi, Pos, Command, Dialect); !Problem.empty())
    return Problem + At(Pos);
  // A command can decode within the file and still cross into the next part, such as a font name
  // that reaches beyond post. Limit catches that.
  if (Pos + Command.Length > Limit)
    return Command.Line + At(Pos) + " runs past byte " + std::to_string(Limit);
  return "";
}

} // namespace

std::string CheckDvi(const Bytes& Dvi) { return Checker(Dvi).Run(); }

void ExpectWellFormedDvi(const Bytes& Dvi) { EXPECT_EQ("", CheckDvi(Dvi)); }

// Collects pages without applying the rules of Checker, and stops at the first command that isn't
// a bop, nop or font definition; in a complete file that is post. A page cut off before its eop is
// dropped, while the pages before it are returned.
std::vector<DviPage> DviPages(const Bytes& Dvi) {
  const DviDialect Dialect = DialectOf(Dvi);
  std::vector<DviPage> Pages;
  if (Dvi.size() < 15 || Dvi[0] != Dvi::pre)
    return Pages;
  for (std::size_t Pos = 15 + std::size_t{Dvi[14]}; Pos < Dvi.size();) {
    DviCommand Command;
    if (!DecodeCommand(Dvi, Pos, Command, Dialect).empty())
      return Pages;
    // Moving on before the bop is handled puts Pos on the first byte of the body. The loop up to
    // eop reuses Command, so the page's fields are read from it before that.
    Pos += Command.Length;
    if (Command.Op == Dvi::nop || IsFontDef(Command.Op, Dialect))
      continue;
    if (Command.Op != Dvi::bop)
      return Pages;
    DviPage Page;
    Page.BopPos = Command.Pos;
    for (std::size_t j = 0; j < 10; ++j)
      Page.Counts[j] = DviSigned(Dvi, Command.Pos + 1 + 4 * j, 4);
    Page.Prev = DviSigned(Dvi, Command.Pos + 41, 4);
    for (;;) { // up to eop
      if (Pos >= Dvi.size() || !DecodeCommand(Dvi, Pos, Command, Dialect).empty())
        return Pages;
      if (Command.Op == Dvi::eop)
        break;
      Pos += Command.Length;
    }
    Page.Body.assign(Dvi.begin() + static_cast<std::ptrdiff_t>(Page.BopPos + 45),
                     Dvi.begin() + static_cast<std::ptrdiff_t>(Pos));
    Pages.push_back(std::move(Page));
    Pos += 1;
  }
  return Pages;
}

// Makes bodies comparable when their fonts are defined or selected in different forms: font
// definitions are left out, selections get one spelling, and other commands are copied unchanged.
Bytes NormalizedBody(const Bytes& Body, DviDialect Dialect) {
  Bytes Out;
  for (std::size_t Pos = 0; Pos < Body.size();) {
    DviCommand Command;
    if (!DecodeCommand(Body, Pos, Command, Dialect).empty()) { // keep what does not decode
      Out.insert(Out.end(), Body.begin() + static_cast<std::ptrdiff_t>(Pos), Body.end());
      break;
    }
    if (Command.Op >= Dvi::fnt1 && Command.Op <= Dvi::fnt1 + 3) {
      // fnt1..fnt4 k: big-endian, fnt4 signed; out in the shortest form for k.
      const std::size_t n = Command.Length - 1;
      const std::int64_t k = n == 4 ? std::int64_t{DviSigned(Body, Pos + 1, 4)}
                                    : std::int64_t{DviUnsigned(Body, Pos + 1, n)};
      if (k >= 0 && k < 64) {
        Out.push_back(static_cast<std::uint8_t>(Dvi::fnt_num_0 + k));
      } else {
        // Picks the smallest width that holds k: 100 takes one byte, 300 takes two (01 2C) and
        // 70000 three. Negative numbers need four, because only fnt4 is signed.
        const std::size_t m = k < 0 || k >= 1 << 24 ? 4 : k < 256 ? 1 : k < 65536 ? 2 : 3;
        Out.push_back(static_cast<std::uint8_t>(Dvi::fnt1 + m - 1));
        for (std::size_t j = m; j-- > 0;)
          Out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(k) >> (8 * j)));
      }
    } else if (!IsFontDef(Command.Op, Dialect)) {
      Out.insert(Out.end(), Body.begin() + static_cast<std::ptrdiff_t>(Pos),
                 Body.begin() + static_cast<std::ptrdiff_t>(Pos + Command.Length));
    }
    Pos += Command.Length;
  }
  return Out;
}

std::vector<Bytes> PlacedPages(const Bytes& SheetBody, DviDialect Dialect) {
  // Byte positions from here on, including those in the failure messages, refer to the normalized
  // body and not to SheetBody.
  const Bytes Body = NormalizedBody(SheetBody, Dialect);
  std::vector<Bytes> Placed;
  std::size_t Depth = 0;
  std::size_t Start = 0;
  DviCommand C;
  for (std::size_t Pos = 0; Pos < Body.size(); Pos += C.Length) {
    const std::string Problem = DecodeCommand(Body, Pos, C, Dialect);
    if (!Problem.empty()) {
      ADD_FAILURE() << "sheet body at byte " << Pos << ": " << Problem;
      break;
    }
    // Only a push at depth 0 opens a page, and the + 1 leaves the push itself out. From push A
    // push B pop pop comes one page, A push B pop. Commands outside the outer pushes are skipped.
    if (C.Op == 141 && Depth++ == 0) // push: a placed page begins
      Start = Pos + 1;
    if (C.Op == 142) { // pop
      if (Depth == 0) {
        ADD_FAILURE() << "sheet body pops below its level at byte " << Pos;
        break;
      }
      // The closing pop at Pos is excluded. A push directly followed by its pop still adds a page,
      // an empty one.
      if (--Depth == 0)
        Placed.emplace_back(Body.begin() + static_cast<std::ptrdiff_t>(Start),
                            Body.begin() + static_cast<std::ptrdiff_t>(Pos));
    }
  }
  // A decoding failure inside a push also ends up here, so one bad command can report two
  // failures. The unfinished page isn't in the result.
  if (Depth != 0)
    ADD_FAILURE() << "sheet body ends inside a push";
  return Placed;
}
