// The page walker and the forms that end on their page.
#include "driverstate/PageWalker.hpp"

#include <algorithm>

#include "analysis/InputAnalysis.hpp"
#include "dvi/Commands.hpp"
#include "input/InputAccess.hpp"

void PageWalker::Start(std::int32_t Index) {
  Pos = Analysis.PageTable[static_cast<std::size_t>(Index)].BopPos + Dvi::bop_length;
  R = Registers{};
  Font = INT64_MIN;
  Stack.clear();
  Lost = false;
}

PageWalker::Step PageWalker::Walk(SpecialKind* Kind) {
  const InputPos Size = In.InputSize();
  const auto Lose = [this] {
    Lost = true;
    return Step::End;
  };
  if (Lost || Pos >= Size)
    return Lose();
  const std::uint8_t op = In.ReadByte(Pos);
  // The parameter of n bytes after the opcode, signed or not; false past the input.
  std::int64_t p = 0;
  const auto Param = [&](std::int64_t n, bool Signed) {
    if (Pos + n >= Size)
      return false;
    std::uint64_t u = 0;
    for (std::int64_t i = 1; i <= n; ++i)
      u = u << 8 | In.ReadByte(Pos + i);
    p = static_cast<std::int64_t>(u);
    if (Signed && n < 8 && (u >> (8 * n - 1)) != 0)
      p -= std::int64_t{1} << (8 * n);
    Pos += 1 + n;
    return true;
  };
  if (op <= 127) {
    ++Pos;
    R.AfterChars = true;
    return Step::Char;
  }
  if (op >= Dvi::set1 && op <= Dvi::set1 + 3) {
    R.AfterChars = true;
    return Param(op - Dvi::set1 + 1, false) ? Step::Char : Lose();
  }
  if (op >= Dvi::put1 && op <= Dvi::put1 + 3)
    return Param(op - Dvi::put1 + 1, false) ? Step::Move : Lose();
  if (op == Dvi::set_rule || op == Dvi::put_rule) {
    if (Pos + 8 >= Size)
      return Lose();
    if (op == Dvi::set_rule)
      Advance(false, In.ReadQuad(Pos + 5));
    Pos += 9;
    return Step::Move;
  }
  if (op >= Dvi::fnt_num_0 && op <= Dvi::fnt_num_63) {
    Font = op - Dvi::fnt_num_0;
    ++Pos;
    return Step::Font;
  }
  if (op >= Dvi::fnt1 && op <= Dvi::fnt1 + 3) {
    if (!Param(op - Dvi::fnt1 + 1, op == Dvi::fnt1 + 3))
      return Lose();
    Font = p;
    return Step::Font;
  }
  // The moves: right, w, x, down, y, z, with their zero forms.
  struct MoveForm {
    std::uint8_t First;
    std::int64_t Registers::*Reg; // the register set, or none
    bool Down;
  };
  for (const MoveForm F :
       {MoveForm{Dvi::right1, nullptr, false}, MoveForm{Dvi::w1, &Registers::w, false},
        MoveForm{Dvi::x1, &Registers::x, false}, MoveForm{Dvi::down1, nullptr, true},
        MoveForm{Dvi::y1, &Registers::y, true}, MoveForm{Dvi::z1, &Registers::z, true}}) {
    std::int64_t Amount = 0;
    if (F.Reg != nullptr && op == F.First - 1) { // w0, x0, y0, z0
      Amount = R.*F.Reg;
      ++Pos;
    } else if (op >= F.First && op <= F.First + 3) {
      if (!Param(op - F.First + 1, true))
        return Lose();
      Amount = p;
      if (F.Reg != nullptr)
        R.*F.Reg = p;
    } else {
      continue;
    }
    Advance(F.Down, Amount);
    return Step::Move;
  }
  switch (op) {
  case Dvi::nop:
    ++Pos;
    return Step::Move;
  case Dvi::push:
    if (Stack.size() >= MaxDepth)
      return Lose();
    Stack.push_back(R);
    ++Pos;
    return Step::Push;
  case Dvi::pop:
    if (Stack.empty())
      return Lose();
    R = Stack.back();
    Stack.pop_back();
    ++Pos;
    return Step::Pop;
  default:
    break;
  }
  if (DviCommands::IsSpecial(op)) {
    const std::int64_t Length = DviCommands::SpecialLength(In, Pos, Size);
    if (Length < 0 || Pos + Length > Size)
      return Lose();
    const InputPos TextPos = DviCommands::SpecialTextPos(op, Pos);
    if (Kind != nullptr)
      *Kind = Specials.KindAt(TextPos, Pos + Length - TextPos);
    Pos += Length;
    return Step::Special;
  }
  if (DviCommands::IsFontDef(op)) {
    const std::int64_t Length = DviCommands::FontDefLength(In, Pos, Size);
    if (Length < 0)
      return Lose();
    Pos += Length;
    return Step::Move;
  }
  // pTeX's dir and XDV's glyph runs move by what the walker does not follow,
  // as characters do; dir within push and pop only.
  if (const std::int64_t Len = DviCommands::DialectLength(In, Analysis.Dialect, op, Pos, Size);
      Len > 0) {
    if (op == Dvi::dir && Analysis.Dialect == DviDialect::Directions)
      R.Dir = In.ReadByte(Pos + 1);
    else if (op != Dvi::native_font_def)
      R.AfterChars = true; // XDV's glyph runs
    Pos += Len;
    return op == Dvi::native_font_def ? Step::Move : Step::Char;
  }
  if (op != Dvi::eop)
    Lost = true;
  return Step::End;
}

void PageWalker::Advance(bool Down, std::int64_t Amount) {
  (Down ? R.v : R.h) += Amount;
  switch (R.Dir) {
  case 1:
    (Down ? R.X : R.Y) += Down ? -Amount : Amount;
    break;
  case 3:
    (Down ? R.X : R.Y) += Down ? Amount : -Amount;
    break;
  default:
    (Down ? R.Y : R.X) += Amount;
    break;
  }
}

PageMove MoveInDirection(std::uint8_t Dir, std::int64_t Right, std::int64_t Down) {
  switch (Dir) {
  case 1:
    return {Down, -Right};
  case 3:
    return {-Down, Right};
  default:
    return {Right, Down};
  }
}

void PageWalker::WalkTo(InputPos Target) {
  while (Pos < Target && Walk(nullptr) != Step::End) {
  }
}

// Forms may nest: the one that begins here ends where as many ends as begins
// have been met.
InputPos PageWalker::WalkForm(FormEffect& Effect) {
  Effect = FormEffect{};
  const std::size_t Depth = Stack.size();
  std::int32_t Open = 0;
  for (;;) {
    SpecialKind Kind = SpecialKind::Other;
    const InputPos At = Pos;
    const Step S = Walk(&Kind);
    if (S == Step::End || Stack.size() < Depth)
      return -1;
    if (S == Step::Char && Stack.size() == Depth)
      Effect.CharsMove = true;
    if (S != Step::Special)
      continue;
    switch (Kind) {
    case SpecialKind::Colour:
      switch (ReadColourSpecial(Specials.ShortText(At)).What) {
      case ColourChange::Kind::Push:
        ++Effect.ColourPushes;
        break;
      case ColourChange::Kind::Pop:
        if (Effect.ColourPushes > 0)
          --Effect.ColourPushes;
        else
          Effect.ColourUnknown = true;
        break;
      case ColourChange::Kind::Set:
        Effect.ColourUnknown = true;
        break;
      case ColourChange::Kind::None:
        break;
      }
      break;
    case SpecialKind::LinkBegin:
    case SpecialKind::LinkEnd:
      Effect.SetsState = true;
      break;
    default:
      Effect.SetsState = Effect.SetsState || IsLasting(Kind);
      break;
    }
    if (IsFormBegin(Kind))
      ++Open;
    else if (IsFormEnd(Kind))
      --Open;
    if (Open == 0)
      return Stack.size() == Depth ? Pos : -1;
  }
}

void FormEnds::Start(std::int32_t Index) {
  Ahead.Start(Index);
  Done = false;
  Forms.clear();
  Dropped = 0;
  Open.clear();
}

// One command further. An end closes the form begun last and still open, as
// WalkForm counts them: the form ends on its page when no pop between took
// the stack below its level and the stack stands at its level again. The
// lowest level since a form began passes to the form around it when it ends.
void FormEnds::WalkOn() {
  const InputPos At = Ahead.Pos;
  SpecialKind Kind = SpecialKind::Other;
  const PageWalker::Step S = Ahead.Walk(&Kind);
  const std::size_t Level = Ahead.Stack.size();
  if (S == PageWalker::Step::End) {
    for (const OpenForm& F : Open)
      Decide(F, false);
    Open.clear();
    Done = true;
    return;
  }
  if (S == PageWalker::Step::Pop && !Open.empty())
    Open.back().Lowest = std::min(Open.back().Lowest, static_cast<std::uint16_t>(Level));
  if (S != PageWalker::Step::Special)
    return;
  if (IsFormBegin(Kind)) {
    Forms.push_back(static_cast<std::uint64_t>(At) << 2 | Undecided);
    Open.push_back(OpenForm{static_cast<std::uint32_t>(Dropped + Forms.size() - 1),
                            static_cast<std::uint16_t>(Level), static_cast<std::uint16_t>(Level)});
  } else if (IsFormEnd(Kind) && !Open.empty()) {
    const OpenForm F = Open.back();
    Open.pop_back();
    Decide(F, F.Lowest >= F.Depth && Level == F.Depth);
    if (!Open.empty())
      Open.back().Lowest = std::min(Open.back().Lowest, F.Lowest);
  }
}

// A form asked about before it was decided has been passed by the questions;
// its verdict matters no more.
void FormEnds::Decide(const OpenForm& F, bool Ends) {
  if (F.Entry >= Dropped)
    Forms[F.Entry - Dropped] |= Ends ? Closes : Fails;
}

bool FormEnds::Ends(InputPos Pos) {
  for (;;) {
    while (!Forms.empty() && PosOf(Forms.front()) < Pos) {
      Forms.pop_front();
      ++Dropped;
    }
    if (!Forms.empty() && PosOf(Forms.front()) > Pos)
      return false; // the walk met no form there
    if (!Forms.empty() && (Forms.front() & 3) != Undecided)
      return (Forms.front() & 3) == Closes;
    if (Done)
      return false;
    WalkOn();
  }
}
