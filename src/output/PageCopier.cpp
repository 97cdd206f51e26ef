// The page copier.
#include "output/PageCopier.hpp"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "analysis/InputAnalysis.hpp"
#include "common/Console.hpp"
#include "dvi/Commands.hpp"
#include "output/OutputFile.hpp"

namespace {
// Length in bytes (opcode and parameters) of each command copied unchanged; 0 for
// the commands the copier rewrites, drops or refuses.
inline constexpr std::array<std::uint8_t, 256> CopyLength = DviCommands::PlainLengths();
static_assert(CopyLength[Dvi::set1 + 3] == 5 && CopyLength[Dvi::set_rule] == 9 &&
              CopyLength[Dvi::fnt1] == 0);
static_assert(CopyLength[Dvi::fnt1 + 1] == 0 && CopyLength[Dvi::fnt1 + 3] == 0 &&
              CopyLength[Dvi::xxx1] == 0 && CopyLength[255] == 0 && CopyLength[Dvi::eop] == 0);

// The one text for a font that cannot be selected: no definition in the
// postamble.
std::string UndefinedFont(std::int64_t k) { return "! undefined font " + std::to_string(k); }

// The detail of "! lost sync ...": where in the input the command stands that
// no page can hold, and what it is.
std::string LostSyncDetail(const InputAccess& In, InputPos Pos, const std::string& What) {
  return In.Called() + " is damaged: byte " + std::to_string(Pos) + " of a page holds " + What;
}

constexpr std::string_view LostSync = "! lost sync dvi in file lost dvi sync file in";

// The number of bytes that hold font number k in the shortest of fnt1..fnt4 and
// fnt_def1..fnt_def4: k[4] is signed, the shorter forms unsigned.
std::int64_t FontNumberBytes(std::int64_t k) {
  if (k < 0 || k >= 1 << 24)
    return 4;
  return k < 256 ? 1 : k < 65536 ? 2 : 3;
}

} // namespace

PageCopier::PageCopier(Console& TheConsole, InputAccess& TheInput, const InputAnalysis& TheAnalysis,
                       OutputFile& TheOutput)
    : Con(TheConsole), In(TheInput), Analysis(TheAnalysis), Out(TheOutput) {}

void PageCopier::WatchSpecials(const std::array<std::uint8_t, 256>& Stops, bool Watch) {
  Unchanged.SpecialStops = Stops;
  Watching = Watch;
}

void PageCopier::PutBytes(const std::uint8_t* From, std::int64_t n) { Out.PutBytes(From, n); }

void PageCopier::CopyInputBytes(InputPos p, std::int64_t Count) { Out.CopyInputBytes(p, Count); }

void PageCopier::PutFontNumber(std::uint8_t FirstOp, std::int64_t k) {
  const std::int64_t m = FontNumberBytes(k);
  Out.PutByte(static_cast<std::uint8_t>(FirstOp + m - 1));
  for (std::int64_t Shift = 8 * (m - 1); Shift >= 0; Shift -= 8)
    Out.PutByte(static_cast<std::uint8_t>(static_cast<std::uint32_t>(k) >> Shift));
}

// The definition of the postamble's font at place Index of Fonts. A fnt_def goes
// out in its shortest form, the rest of it byte for byte; a fnt_def1 therefore
// exactly as it stands; a native_font_def of XDV as it stands.
void PageCopier::WriteFontDef(std::size_t Index) {
  const InputAnalysis::FontEntry& Font = Analysis.Fonts[Index];
  const InputPos d = Font.DefPos;
  const std::uint8_t op = In.ReadByte(d);
  if (op == Dvi::native_font_def) {
    Out.CopyInputBytes(d, DviCommands::DialectLength(In, Analysis.Dialect, op, d, INT64_MAX));
    return;
  }
  // fnt_def k[m] and the rest: the rest as it stands after k in m bytes.
  const std::int64_t m = op - Dvi::fnt_def1 + 1;
  const std::int64_t Length = DviCommands::FontDefLength(In, d, INT64_MAX);
  if (m == FontNumberBytes(Font.Number)) {
    Out.CopyInputBytes(d, Length);
    return;
  }
  PutFontNumber(Dvi::fnt_def1, Font.Number);
  Out.CopyInputBytes(d + 1 + m, Length - 1 - m);
}

void PageCopier::WriteUsedFontDefs() {
  for (std::size_t Index = 0; Index < FontWritten.size(); ++Index) // ascending font number
    if (FontWritten[Index])
      WriteFontDef(Index);
}

bool PageCopier::FontWasWritten(std::int64_t k) const {
  const std::int32_t Index = Analysis.FindFont(k);
  return Index >= 0 && static_cast<std::size_t>(Index) < FontWritten.size() &&
         FontWritten[static_cast<std::size_t>(Index)] != 0;
}

// The shortest selection of font k, preceded by its definition the first time
// the font is used anywhere in the output.
void PageCopier::SelectFont(std::int64_t k) {
  const std::int32_t Index = Analysis.FindFont(k);
  // The postamble holds no definition for it: nothing could be written that a
  // reader would take for the font.
  if (Index < 0)
    Con.Fatal(UndefinedFont(k), In.Called() + " selects font " + std::to_string(k) +
                                    ", which its postamble does not define");
  if (FontWritten.size() != Analysis.Fonts.size())
    FontWritten.resize(Analysis.Fonts.size());
  if (!FontWritten[static_cast<std::size_t>(Index)]) {
    WriteFontDef(static_cast<std::size_t>(Index));
    FontWritten[static_cast<std::size_t>(Index)] = 1;
    // From now on its fnt_num, or its fnt1 from 64 on, stands as it is.
    if (k >= 0 && k < 64)
      Unchanged.Lengths[Dvi::fnt_num_0 + static_cast<std::size_t>(k)] = 1;
    else if (k >= 64 && k < 256)
      Unchanged.Fnt1Lengths[static_cast<std::size_t>(k)] = 2;
  }
  if (k >= 0 && k < 64)
    Out.PutByte(static_cast<std::uint8_t>(Dvi::fnt_num_0 + k));
  else
    PutFontNumber(Dvi::fnt1, k);
}

// The page number right-aligned in two columns, then "." and the run counted
// from 1 for pages after the first run.
void PageCopier::PrintLabel(const PageEntry& Entry) {
  char Label[16] = {' '};
  // At least two columns: 0 to 9 get one leading space.
  char* End =
      std::to_chars(Label + (Entry.Count0 >= 0 && Entry.Count0 <= 9), Label + 6, Entry.Count0).ptr;
  if (Entry.Run != 0) {
    *End++ = '.';
    End = std::to_chars(End, Label + sizeof Label, Entry.Run + 1).ptr;
  }
  Out.Listing(std::string_view(Label, static_cast<std::size_t>(End - Label)));
}

InputPos PageCopier::BeginPage(std::int32_t Index) {
  const PageEntry& Entry = Analysis.PageTable[static_cast<std::size_t>(Index)];
  PrintLabel(Entry);
  return InputPos{Entry.BopPos} + Dvi::bop_length;
}

bool PageCopier::AtEop(InputPos Pos) { return In.ReadByte(Pos) == Dvi::eop; }

// The copier stops at the specials the watcher's table marks and at those it
// names by their place; each goes to the watcher, which says where the copier
// goes on. Between the stops the pass runs as it would without a watcher.
void PageCopier::CopyPage(std::int32_t Index, SpecialWatcher& Watcher) {
  WatchSpecials(Watcher.SpecialStops(), Watcher.Watching());
  InputPos Pos = BeginPage(Index);
  for (;;) {
    const InputPos Stop = Watcher.NextStop(Pos);
    Pos = CopyCommands(Pos, Stop);
    if (AtEop(Pos))
      return;
    if (Stop == -1 || Pos <= Stop) // not past a stop that fell inside a command
      Pos = Watcher.PlacedSpecial(Pos, *this);
  }
}

// Copied as they stand: nothing in them is handed over.
void PageCopier::CopyCommandsAsTheyStand(InputPos Begin, InputPos End) {
  const std::array<std::uint8_t, 256> Stops = Unchanged.SpecialStops;
  const bool Watched = Watching;
  WatchSpecials(std::array<std::uint8_t, 256>{}, false);
  CopyCommands(Begin, End);
  WatchSpecials(Stops, Watched);
}

InputPos PageCopier::CopyCommands(InputPos Pos, InputPos End) {
  for (;;) {
    // Most of a page is commands copied unchanged: take the longest run of them
    // that lies whole in the current block and append it with one move. The
    // run is appended before anything else reads the input, so the output and
    // the blocks read are the same as command by command.
    std::int64_t Available = 0;
    const std::uint8_t* Block = In.BytesAt(Pos, INT64_MAX, Available);
    if (End != -1) {
      if (Pos >= End)
        return Pos;
      Available = std::min(Available, End - Pos);
    }
    const std::int64_t Run = UnchangedRun(Block, Available, Unchanged);
    if (Run > 0) {
      Out.PutBytes(Block, Run);
      Pos += Run;
      if (Pos == End)
        return Pos;
    }
    const std::uint8_t op = In.ReadByte(Pos);
    if (op == Dvi::eop)
      return Pos;
    if (const std::uint8_t Len = CopyLength[op]) {
      Out.CopyInputBytes(Pos, Len);
      Pos += Len;
      continue;
    }
    if (op >= Dvi::fnt_num_0 && op <= Dvi::fnt_num_63) {
      SelectFont(op - Dvi::fnt_num_0);
      Pos += 1;
      continue;
    }
    switch (op) {
    case Dvi::fnt1:
      SelectFont(In.ReadByte(Pos + 1));
      Pos += 2;
      break;
    // fnt2 k[2], fnt3 k[3] (unsigned), fnt4 k[4] (signed): selections like fnt1,
    // written in the shortest form.
    case Dvi::fnt1 + 1:
    case Dvi::fnt1 + 2:
    case Dvi::fnt1 + 3: {
      const std::int64_t m = op - Dvi::fnt1 + 1;
      const std::int64_t k = m == 2   ? std::int64_t{In.ReadPair(Pos + 1)}
                             : m == 3 ? std::int64_t{In.ReadTrio(Pos + 1)}
                                      : std::int64_t{In.ReadQuad(Pos + 1)};
      SelectFont(k);
      Pos += 1 + m;
      break;
    }
    // xxx k[1..4] x[k]: copied whole. Lengths are 64-bit, so a special that
    // runs past the input stops at its end instead of wrapping.
    case Dvi::xxx1:
    case Dvi::xxx1 + 1:
    case Dvi::xxx1 + 2:
    case Dvi::xxx4: {
      const std::int64_t Len = DviCommands::SpecialLength(In, Pos, INT64_MAX);
      // A negative length would leave the copier standing or moving backwards.
      if (Len < 0)
        Con.Fatal(LostSync, LostSyncDetail(In, Pos, "a special of negative length"));
      if (CopySpecial(Pos, Len))
        return Pos;
      Pos += Len;
      break;
    }
    // fnt_def k[m] c[4] s[4] d[4] a[1] l[1] n[a+l], m = 1..4: dropped; the
    // output defines each font from the postamble before its first use.
    case Dvi::fnt_def1:
    case Dvi::fnt_def1 + 1:
    case Dvi::fnt_def1 + 2:
    case Dvi::fnt_def4:
      Pos += DviCommands::FontDefLength(In, Pos, INT64_MAX);
      break;
    // The commands of pTeX's and XeTeX's files: dir (whatever its direction,
    // as the drivers and pdvitype take it) and the glyph runs are copied as
    // they stand; a native_font_def is dropped like a fnt_def, since
    // the output defines native fonts from the postamble as well.
    case Dvi::native_font_def:
    case Dvi::glyphs:
    case Dvi::text_and_glyphs:
    case Dvi::dir: {
      const std::int64_t Len = DviCommands::DialectLength(In, Analysis.Dialect, op, Pos, INT64_MAX);
      if (Len == 0) // none of this input's kind
        Con.Fatal(LostSync, LostSyncDetail(In, Pos,
                                           "command " + std::to_string(op) +
                                               ", which a file of its kind does not have"));
      if (op != Dvi::native_font_def)
        Out.CopyInputBytes(Pos, Len);
      Pos += Len;
      break;
    }
    default: // bop, pre, post, post_post and 250, 251 cannot stand in a page
      Con.Fatal(LostSync,
                LostSyncDetail(In, Pos,
                               "command " + std::to_string(op) + ", which cannot stand in a page"));
    }
  }
}

// Handed over only where it lies whole in the input: copying a special that
// runs past the input stops the run at the input's end.
bool PageCopier::CopySpecial(InputPos Pos, std::int64_t Length) {
  if (Watching && Pos + Length <= In.InputSize())
    return true;
  Out.CopyInputBytes(Pos, Length);
  return false;
}
