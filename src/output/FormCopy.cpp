// Forms (dvipdfmx's "pdf:bxobj" ... "pdf:exobj") and fragments (dvisvgm's
// "dvisvgm:rawset" ... "dvisvgm:endrawset"): definitions made of the specials
// and the DVI between two specials. A form of an earlier page is written again
// before a placed page, inside push and pop, where it stood on its page, with
// the registers and the font its DVI relies on set first; a form met again on a page whose
// definitions the output has already is replaced by its net movement, so that what follows it stays
// where it was, or written again where that movement needs the width of a character, which the
// program does not know.
//
// The pages are interpreted from their bop for this, never stopping the run: a
// command that cannot stand in a page, a read past the input or a push
// nesting deeper than MaxWalkDepth leaves the walker lost.
#include <algorithm>

#include "analysis/InputAnalysis.hpp"
#include "output/OutputWriter.hpp"

namespace {
// Deeper than TeX's pages go; the walker's stack stays under 48 KB.
constexpr std::size_t MaxWalkDepth = 1024;

bool Begins(SpecialKind Kind) {
  return Kind == SpecialKind::FormBegin || Kind == SpecialKind::FragmentBegin;
}
} // namespace

void OutputWriter::StartWalk(PageWalker& W, const InputAnalysis& Analysis, std::int32_t Index) {
  W = PageWalker{};
  W.Analysis = &Analysis;
  W.Pos = Analysis.PageTable[static_cast<std::size_t>(Index)].BopPos + Dvi::bop_length;
}

// Interprets the command at W.Pos and moves past it. Kind, when given, receives
// the kind of a special.
OutputWriter::WalkStep OutputWriter::Walk(PageWalker& W, SpecialKind* Kind) {
  const InputPos Size = In.InputSize();
  const auto Lose = [&W] {
    W.Lost = true;
    return WalkStep::End;
  };
  if (W.Lost || W.Pos >= Size)
    return Lose();
  const std::uint8_t op = In.ReadByte(W.Pos);
  // The parameter of n bytes after the opcode, signed or not; false past the input.
  std::int64_t p = 0;
  const auto Param = [&](std::int64_t n, bool Signed) {
    if (W.Pos + n >= Size)
      return false;
    std::uint64_t u = 0;
    for (std::int64_t i = 1; i <= n; ++i)
      u = u << 8 | In.ReadByte(W.Pos + i);
    p = static_cast<std::int64_t>(u);
    if (Signed && n < 8 && (u >> (8 * n - 1)) != 0)
      p -= std::int64_t{1} << (8 * n);
    W.Pos += 1 + n;
    return true;
  };
  if (op <= 127) {
    ++W.Pos;
    return WalkStep::Char;
  }
  if (op >= Dvi::set1 && op <= Dvi::set1 + 3)
    return Param(op - Dvi::set1 + 1, false) ? WalkStep::Char : Lose();
  if (op >= Dvi::put1 && op <= Dvi::put1 + 3)
    return Param(op - Dvi::put1 + 1, false) ? WalkStep::Move : Lose();
  if (op == Dvi::set_rule || op == Dvi::put_rule) {
    if (W.Pos + 8 >= Size)
      return Lose();
    if (op == Dvi::set_rule)
      W.R.h += In.ReadQuad(W.Pos + 5);
    W.Pos += 9;
    return WalkStep::Move;
  }
  if (op >= Dvi::fnt_num_0 && op <= Dvi::fnt_num_63) {
    W.Font = op - Dvi::fnt_num_0;
    ++W.Pos;
    return WalkStep::Font;
  }
  if (op >= Dvi::fnt1 && op <= Dvi::fnt1 + 3) {
    if (!Param(op - Dvi::fnt1 + 1, op == Dvi::fnt1 + 3))
      return Lose();
    W.Font = p;
    return WalkStep::Font;
  }
  // The moves: right, w, x, down, y, z, with their zero forms.
  struct MoveForm {
    std::uint8_t First;
    std::int64_t PageWalker::Registers::*Reg; // the register set, or none
    bool Down;
  };
  for (const MoveForm F :
       {MoveForm{Dvi::right1, nullptr, false}, MoveForm{Dvi::w1, &PageWalker::Registers::w, false},
        MoveForm{Dvi::x1, &PageWalker::Registers::x, false}, MoveForm{Dvi::down1, nullptr, true},
        MoveForm{Dvi::y1, &PageWalker::Registers::y, true},
        MoveForm{Dvi::z1, &PageWalker::Registers::z, true}}) {
    std::int64_t Amount = 0;
    if (F.Reg != nullptr && op == F.First - 1) { // w0, x0, y0, z0
      Amount = W.R.*F.Reg;
      ++W.Pos;
    } else if (op >= F.First && op <= F.First + 3) {
      if (!Param(op - F.First + 1, true))
        return Lose();
      Amount = p;
      if (F.Reg != nullptr)
        W.R.*F.Reg = p;
    } else {
      continue;
    }
    (F.Down ? W.R.v : W.R.h) += Amount;
    return WalkStep::Move;
  }
  switch (op) {
  case Dvi::nop:
    ++W.Pos;
    return WalkStep::Move;
  case Dvi::push:
    if (W.Stack.size() >= MaxWalkDepth)
      return Lose();
    W.Stack.push_back(W.R);
    ++W.Pos;
    return WalkStep::Push;
  case Dvi::pop:
    if (W.Stack.empty())
      return Lose();
    W.R = W.Stack.back();
    W.Stack.pop_back();
    ++W.Pos;
    return WalkStep::Pop;
  default:
    break;
  }
  if (op >= Dvi::xxx1 && op <= Dvi::xxx4) {
    const InputPos At = W.Pos;
    if (!Param(op - Dvi::xxx1 + 1, false) || W.Pos + p > Size || p > 0x7FFFFFFF)
      return Lose();
    if (Kind != nullptr)
      *Kind = KindOfSpecial(W.Pos, p);
    W.Pos += p;
    (void)At;
    return WalkStep::Special;
  }
  if (op >= Dvi::fnt_def1 && op <= Dvi::fnt_def4) {
    const std::int64_t m = op - Dvi::fnt_def1 + 1;
    if (W.Pos + m + 14 >= Size)
      return Lose();
    W.Pos += m + 15 + In.ReadByte(W.Pos + m + 13) + In.ReadByte(W.Pos + m + 14);
    return WalkStep::Move;
  }
  // pTeX's dir and XDV's glyph runs move by what the walker does not follow,
  // as characters do; dir within push and pop only.
  if (const std::int64_t Len = W.Analysis->DialectCommandLength(op, W.Pos, Size); Len > 0) {
    W.Pos += Len;
    return op == Dvi::native_font_def ? WalkStep::Move : WalkStep::Char;
  }
  if (op != Dvi::eop)
    W.Lost = true;
  return WalkStep::End;
}

void OutputWriter::WalkTo(PageWalker& W, InputPos Target) {
  while (W.Pos < Target && Walk(W, nullptr) != WalkStep::End) {
  }
}

// W stands at the special that begins a form or fragment: walks it through
// to the special that ends it (forms may nest). CharsMove: a character is set
// outside any push and pop of the form, so that its net movement is unknown.
InputPos OutputWriter::WalkForm(PageWalker& W, bool& CharsMove) {
  CharsMove = false;
  const std::size_t Depth = W.Stack.size();
  std::int32_t Open = 0;
  for (;;) {
    SpecialKind Kind = SpecialKind::Other;
    const WalkStep Step = Walk(W, &Kind);
    if (Step == WalkStep::End || W.Stack.size() < Depth)
      return -1;
    if (Step == WalkStep::Char && W.Stack.size() == Depth)
      CharsMove = true;
    if (Step != WalkStep::Special)
      continue;
    if (Begins(Kind))
      ++Open;
    else if (Kind == SpecialKind::FormEnd || Kind == SpecialKind::FragmentEnd)
      --Open;
    if (Open == 0)
      return W.Stack.size() == Depth ? W.Pos : -1;
  }
}

void OutputWriter::WriteMove(std::uint8_t Op, std::int64_t Amount) {
  const auto Part = static_cast<std::int32_t>(static_cast<std::uint32_t>(Amount));
  if (Part != 0) {
    PutByte(Op);
    PutQuad(Part);
  }
}

InputPos OutputWriter::WriteFormElsewhere(const InputAnalysis& Analysis, PageWalker& W) {
  const PageWalker::Registers R = W.R;
  const std::int64_t Font = W.Font;
  const InputPos Begin = W.Pos;
  bool CharsMove = false;
  const InputPos End = WalkForm(W, CharsMove);
  if (End == -1)
    return -1; // a form that does not end on its page is not written elsewhere
  PutByte(Dvi::push);
  FormsElsewhere = true;
  // w, x, y and z as the form found them; each setting moves, which the
  // moves after them take back.
  for (const auto& [Op, Value] : {std::pair{Dvi::w1 + 3, R.w}, std::pair{Dvi::x1 + 3, R.x},
                                  std::pair{Dvi::y1 + 3, R.y}, std::pair{Dvi::z1 + 3, R.z}})
    if (Value != 0) {
      PutByte(static_cast<std::uint8_t>(Op));
      PutQuad(static_cast<std::int32_t>(Value));
    }
  // Where the form stood on its page in the input, from this page's offsets.
  WriteMove(Dvi::right4, R.h - SlotX - (R.w + R.x));
  WriteMove(Dvi::down4, R.v - SlotY - (R.y + R.z));
  if (Font != INT64_MIN && Analysis.FindFont(Font) >= 0)
    SelectFont(Analysis, Font);
  // Copied as it stands: nothing in it is followed or left out.
  const bool Saved[3] = {TrackColour, TrackState, SkipDefinitions};
  const std::int32_t SavedX = SlotX, SavedY = SlotY;
  TrackColour = TrackState = SkipDefinitions = false;
  SlotX = SlotY = 0;
  UpdateSpecialStops();
  CopyCommands(Analysis, Begin, End);
  TrackColour = Saved[0];
  TrackState = Saved[1];
  SkipDefinitions = Saved[2];
  SlotX = SavedX;
  SlotY = SavedY;
  UpdateSpecialStops();
  PutByte(Dvi::pop);
  return End;
}

InputPos OutputWriter::SkipForm(const InputAnalysis& Analysis, InputPos FormPos) {
  PageWalker& W = CopierWalker;
  if (W.Pos == -1 || W.Pos > FormPos)
    StartWalk(W, Analysis, CopyingIndex);
  WalkTo(W, FormPos);
  const PageWalker::Registers Before = W.R;
  const std::int64_t FontBefore = W.Font;
  bool CharsMove = false;
  const InputPos End = W.Pos == FormPos ? WalkForm(W, CharsMove) : -1;
  if (End == -1) { // not a form that can be left out: its first special as it stands
    const std::int64_t Length = SpecialLength(FormPos);
    CopyInputBytes(FormPos, Length);
    W.Pos = -1;
    return FormPos + Length;
  }
  const PageWalker::Registers& After = W.R;
  const bool FontChanged = W.Font != FontBefore;
  const bool FontKnown = W.Font != INT64_MIN && Analysis.FindFont(W.Font) >= 0;
  if (CharsMove || (FontChanged && !FontKnown)) {
    // The form again, as it stands: the driver notes a second definition.
    const bool Saved = SkipDefinitions;
    SkipDefinitions = false;
    UpdateSpecialStops();
    CopyCommands(Analysis, FormPos, End);
    SkipDefinitions = Saved;
    UpdateSpecialStops();
    return End;
  }
  // The registers the form leaves changed, then what remains of its movement.
  std::int64_t Right = After.h - Before.h;
  std::int64_t Down = After.v - Before.v;
  for (const auto& [Op, From, To] :
       {std::tuple{Dvi::w1 + 3, Before.w, After.w}, std::tuple{Dvi::x1 + 3, Before.x, After.x},
        std::tuple{Dvi::y1 + 3, Before.y, After.y}, std::tuple{Dvi::z1 + 3, Before.z, After.z}})
    if (From != To) {
      PutByte(static_cast<std::uint8_t>(Op));
      PutQuad(static_cast<std::int32_t>(To));
      (Op < Dvi::down1 ? Right : Down) -= To;
    }
  WriteMove(Dvi::right4, Right);
  WriteMove(Dvi::down4, Down);
  if (FontChanged)
    SelectFont(Analysis, W.Font);
  return End;
}
