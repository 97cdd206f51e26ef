// The forms, fragments and named images of the driver state.
#include "driverstate/FormsElsewhere.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "analysis/InputAnalysis.hpp"
#include "driverstate/CarriedColour.hpp"
#include "driverstate/StateOutput.hpp"
#include "dvi/Commands.hpp"
#include "input/InputAccess.hpp"

namespace {
// A form copied again on its page, where the output defines its name already,
// is defined under a name of its own, which no page uses.
constexpr std::string_view FormAgainName = "@quirlex.form.";
// A named image written elsewhere stands in a form of its own, which is never
// used: "pdf:bxobj @quirlex.image.<place> width 1pt height 1pt" and
// "pdf:exobj".
constexpr std::string_view ImageFormName = "pdf:bxobj @quirlex.image.";
constexpr std::string_view ImageFormSize = " width 1pt height 1pt";
// A form written before another page is drawn there in the colour it had at
// its place, which dvipdfmx takes into the form: pushed before it and popped
// after it, a colour of up to MaxWrappedColour bytes (in an xxx1); a longer
// one is left as the output has it.
constexpr std::int64_t MaxWrappedColour = 255 - 11;
} // namespace

FormsElsewhere::FormsElsewhere(InputAccess& TheInput, const InputAnalysis& TheAnalysis,
                               SpecialReader& TheSpecials, CarriedColour& TheColour)
    : In(TheInput), Analysis(TheAnalysis), Specials(TheSpecials), Colour(TheColour),
      ReadWalker(TheInput, TheAnalysis, TheSpecials),
      CopierWalker(TheInput, TheAnalysis, TheSpecials), Ends(TheInput, TheAnalysis, TheSpecials) {}

void FormsElsewhere::StartReading() {
  FormDepth = 0;
  ReadWalker.Forget();
}

// The specials inside a form are part of it.
void FormsElsewhere::Read(const SpecialAt& Special, unsigned Flags, StateOutput* Out) {
  if ((Flags & (NoteDefinitions | WriteDefinitions)) == 0)
    return;
  const bool FormBegins = IsFormBegin(Special.Kind);
  if (FormDepth == 0 && (Flags & WriteDefinitions) != 0) {
    if (Special.Kind == SpecialKind::Image) {
      WriteImageElsewhere(Special, *Out);
    } else if (FormBegins && !FormsLeftOut) {
      if (!ReadWalker.Started())
        ReadWalker.Start(Special.Page);
      ReadWalker.WalkTo(Special.Pos);
      if (ReadWalker.Pos == Special.Pos)
        WriteElsewhere(ReadWalker, Special.Kind, ColourAtForm(Special, Flags), *Out);
    }
  }
  if ((Flags & NoteDefinitions) != 0 && FormDepth == 0 && FormBegins)
    KeepFormColour(ColourAtForm(Special, Flags));
  if (FormBegins)
    ++FormDepth;
  else if (IsFormEnd(Special.Kind) && FormDepth > 0)
    --FormDepth;
}

void FormsElsewhere::Reserve(std::size_t) {
  FormColoursKept = true;
  FormColours.clear();
}

FormsElsewhere::FormColour FormsElsewhere::ColourAtForm(const SpecialAt& Special,
                                                        unsigned Flags) const {
  if (Special.Kind != SpecialKind::FormBegin)
    return {};
  const auto Form = static_cast<std::int32_t>(Special.Pos);
  // A page read for its definitions alone, after the pass before the first
  // sheet: as the pass kept it.
  if ((Flags & KeptColours) != 0) {
    if (!FormColoursKept)
      return {};
    const auto At =
        std::lower_bound(FormColours.begin(), FormColours.end(), Form,
                         [](const FormColour& C, std::int32_t Pos) { return C.Form < Pos; });
    return At != FormColours.end() && At->Form == Form ? *At : FormColour{};
  }
  if ((Flags & ReadColour) == 0)
    return {};
  const ColourEntry* Top = Colour.ReadingTop();
  if (Top == nullptr)
    return {Form, -1, 0};
  if (Top->Length > MaxWrappedColour)
    return {};
  return {Form, static_cast<std::int32_t>(Top->Pos), static_cast<std::int32_t>(Top->Length)};
}

// Out of file order, in the pass before the first sheet: the colour at a
// form's place, kept in file order where it is known (on pages read for their
// colour), so that the colours stay sorted by place.
void FormsElsewhere::KeepFormColour(const FormColour& AtPlace) {
  if (AtPlace.Form == -1 || !FormColoursKept)
    return;
  if (FormColours.size() >= MaxFormColours) {
    FormColoursKept = false;
    FormColours = std::deque<FormColour>();
  } else {
    FormColours.push_back(AtPlace);
  }
}

bool FormsElsewhere::EnterPage(std::int32_t Index, std::int32_t X, std::int32_t Y) {
  CopyingIndex = Index;
  CopierWalker.Forget();
  KnownDirection = {-1, 0};
  EndsStarted = false;
  CopyAgainUntil = -1;
  ShiftedFormDepth = 0;
  if (X == SlotX && Y == SlotY)
    return false;
  SlotX = X;
  SlotY = Y;
  return true;
}

// The length of the command at Pos within a page, walked before.
std::int64_t FormsElsewhere::CommandLength(InputPos Pos) const {
  return std::max<std::int64_t>(1,
                                DviCommands::CommandLength(In, Analysis.Dialect, Pos, INT64_MAX));
}

// dvisvgm draws the DVI between a fragment's two specials where it stands, as
// well as keeping the fragment: written before another page, the fragment
// keeps its specials and moves, its rules become moves and nothing else that
// draws is written. A fragment that sets characters, whose widths the
// program does not know, is written as it stands (false: nothing written).
bool FormsElsewhere::CopyWithoutDrawing(InputPos Begin, InputPos End, StateOutput& Out) {
  for (InputPos Pos = Begin; Pos < End; Pos += CommandLength(Pos)) {
    const std::uint8_t op = In.ReadByte(Pos);
    if (op <= 127 || (op >= Dvi::set1 && op <= Dvi::set1 + 3) ||
        DviCommands::DialectLength(In, Analysis.Dialect, op, Pos, INT64_MAX) > 0)
      return false; // characters, glyph runs, a change of direction
  }
  // Fonts go too: nothing is set in them.
  for (InputPos Pos = Begin; Pos < End;) {
    const std::uint8_t op = In.ReadByte(Pos);
    const std::int64_t n = CommandLength(Pos);
    if (op == Dvi::set_rule)
      Out.WriteMove(Dvi::right4, In.ReadQuad(Pos + 5));
    else if (op != Dvi::put_rule && !(op >= Dvi::put1 && op <= Dvi::put1 + 3) &&
             !(op >= Dvi::fnt_num_0 && op <= Dvi::fnt1 + 3) && !DviCommands::IsFontDef(op))
      Out.CopyInputBytes(Pos, n);
    Pos += n;
  }
  return true;
}

// The commands from Begin up to End as they stand, but for the specials at
// whose places LeftOut is true.
template <typename Predicate>
void FormsElsewhere::CopyLeavingOut(InputPos Begin, InputPos End, StateOutput& Out,
                                 Predicate LeftOut) {
  InputPos Run = Begin;
  for (InputPos Pos = Begin; Pos < End;) {
    const std::uint8_t op = In.ReadByte(Pos);
    const std::int64_t n = CommandLength(Pos);
    if (DviCommands::IsSpecial(op) && LeftOut(Pos)) {
      Out.CopyCommandsAsTheyStand(Run, Pos);
      Run = Pos + n;
    }
    Pos += n;
  }
  Out.CopyCommandsAsTheyStand(Run, End);
}

// The other half, on the fragment's own page once it is defined: what it
// draws, without the specials that make it (dvisvgm would refuse a second
// definition).
void FormsElsewhere::DrawWithoutDefining(InputPos Begin, InputPos End, StateOutput& Out) {
  CopyLeavingOut(Begin, End, Out,
                 [this](InputPos Pos) { return Specials.ShortText(Pos).starts_with("dvisvgm:"); });
}

// A named image paints where it stands as it defines its name: written
// before another page, it goes inside a form that no page uses, so that the
// name is defined and nothing painted.
void FormsElsewhere::WriteImageElsewhere(const SpecialAt& Special, StateOutput& Out) {
  Out.WriteSpecialText(std::string(ImageFormName) + std::to_string(Special.Pos) +
                       std::string(ImageFormSize));
  Out.CopyInputBytes(Special.Pos, Special.TextPos + Special.TextLength - Special.Pos);
  Out.WriteSpecialText("pdf:exobj");
}

// dvipdfmx sets a form's bounds where it begins, while the raw PDF code in it
// draws where it stood in the input: pgf defines its shadings at the page's
// corner. So a form is defined where it stood on its page in the input.
InputPos FormsElsewhere::PlacedSpecial(const SpecialAt& Special, StateOutput& Out) {
  const InputPos End = Special.TextPos + Special.TextLength;
  if (Skip && Special.Pos >= CopyAgainUntil && IsFormBegin(Special.Kind))
    return SkipForm(Special, Out);
  // The page's offsets are taken back, and given again, in the direction of
  // writing that stands where the form begins, and where it has ended.
  if (Shifted() && Special.Kind == SpecialKind::FormBegin && ShiftedFormDepth++ == 0)
    WritePageMove(DirectionAt(Special.Pos), -std::int64_t{SlotX}, -std::int64_t{SlotY}, Out);
  if (Skip && Special.Pos < CopyAgainUntil && RenameAgain && Special.Kind == SpecialKind::FormBegin)
    CopyUnderNameOfItsOwn(Special, Out);
  else
    Out.CopyInputBytes(Special.Pos, End - Special.Pos);
  if (Shifted() && Special.Kind == SpecialKind::FormEnd && ShiftedFormDepth > 0 &&
      --ShiftedFormDepth == 0)
    WritePageMove(DirectionAt(End), SlotX, SlotY, Out);
  return -1;
}

// A form copied again on its page is defined already in the output: dvipdfmx
// would refuse its name ("Object @f already defined"), and with it what the
// form sets, such as a background. Under a name of its own it is defined
// again, what it sets is set, and the page's uses of its name find the first
// definition, made of the same DVI.
void FormsElsewhere::CopyUnderNameOfItsOwn(const SpecialAt& Special, StateOutput& Out) {
  const InputPos End = Special.TextPos + Special.TextLength;
  const auto [NameBegin, NameEnd] = Specials.NameIn(Special);
  if (NameBegin == -1) {
    Out.CopyInputBytes(Special.Pos, End - Special.Pos);
    return;
  }
  const std::string Name = std::string(FormAgainName) + std::to_string(Special.Pos);
  Out.WriteSpecialStart(Special.TextLength - (NameEnd - NameBegin) +
                        static_cast<std::int64_t>(Name.size()));
  Out.CopyInputBytes(Special.TextPos, NameBegin - Special.TextPos);
  Out.PutBytes(reinterpret_cast<const std::uint8_t*>(Name.data()),
               static_cast<std::int64_t>(Name.size()));
  Out.CopyInputBytes(NameEnd, End - NameEnd);
}

void FormsElsewhere::WritePageMove(std::uint8_t Dir, std::int64_t Right, std::int64_t Down,
                                StateOutput& Out) {
  const PageMove Move = MoveInDirection(Dir, Right, Down);
  Out.WriteMove(Dvi::right4, Move.Right);
  Out.WriteMove(Dvi::down4, Move.Down);
}

// Only pTeX's pages change the direction; the walker that follows the copier
// goes on from where it stands.
std::uint8_t FormsElsewhere::DirectionAt(InputPos Pos) {
  if (Analysis.Dialect != DviDialect::Directions)
    return 0;
  if (Pos == KnownDirection.first)
    return KnownDirection.second;
  PageWalker& W = CopierWalker;
  if (!W.Started() || W.Pos > Pos)
    W.Start(CopyingIndex);
  W.WalkTo(Pos);
  return W.Pos == Pos ? W.R.Dir : 0;
}

// A form after characters on its line stands where their widths put it,
// which the program does not know; dvipdfmx draws a form the same wherever it
// is defined (its content stands relative to its own start, and defining it
// draws nothing), so it is written where the registers without those widths
// put it. A fragment after characters, whose drawing dvisvgm keeps where it
// stands, stays on its own page, defined there only.
void FormsElsewhere::WriteElsewhere(PageWalker& W, SpecialKind Kind, const FormColour& AtPlace,
                                    StateOutput& Out) {
  if (W.R.AfterChars && Kind == SpecialKind::FragmentBegin)
    return;
  const PageWalker::Registers R = W.R;
  const std::int64_t Font = W.Font;
  const InputPos Begin = W.Pos;
  PageWalker::FormEffect Effect;
  const InputPos End = W.WalkForm(Effect);
  if (End == -1)
    return;
  // Where the output draws in that colour already, nothing is pushed.
  const bool Wrapped =
      AtPlace.Form != -1 && Colour.PushUnlessDrawn(AtPlace.Pos, AtPlace.Length, Out);
  Elsewhere = true;
  WriteFrameStart(R, SlotX, SlotY,
                  Font != INT64_MIN && Analysis.FindFont(Font) >= 0 ? Font : INT64_MIN, Out);
  // A dvisvgm fragment that draws nothing but rules goes without them.
  const bool Copied = Kind == SpecialKind::FragmentBegin && CopyWithoutDrawing(Begin, End, Out);
  if (!Copied && Effect.SetsState)
    CopyWithoutLasting(Begin, End, Out);
  else if (!Copied)
    Out.CopyCommandsAsTheyStand(Begin, End);
  // The colour entries the form leaves pushed belong to its own page: taken
  // off again, so that the output's stack is as before.
  WriteFrameEnd((Effect.ColourUnknown ? 0 : Effect.ColourPushes) + (Wrapped ? 1 : 0), Out);
}

void FormsElsewhere::WriteFrameStart(const PageWalker::Registers& R, std::int32_t X,
                                     std::int32_t Y, std::int64_t Font, StateOutput& Out) {
  Out.PutByte(Dvi::push);
  // w, x, y and z as the form found them; each setting moves, which the
  // moves after them take back.
  for (const auto& [Op, Value] : {std::pair{Dvi::w1 + 3, R.w}, std::pair{Dvi::x1 + 3, R.x},
                                  std::pair{Dvi::y1 + 3, R.y}, std::pair{Dvi::z1 + 3, R.z}})
    if (Value != 0) {
      Out.PutByte(static_cast<std::uint8_t>(Op));
      Out.PutQuad(static_cast<std::int32_t>(Value));
    }
  // Where the form stood on its page in the input, from this page's offsets,
  // before any page's own direction: then the direction it was written in.
  Out.WriteMove(Dvi::right4, R.X - X - (R.w + R.x));
  Out.WriteMove(Dvi::down4, R.Y - Y - (R.y + R.z));
  if (R.Dir != 0) {
    Out.PutByte(Dvi::dir);
    Out.PutByte(R.Dir);
  }
  if (Font != INT64_MIN)
    Out.SelectFont(Font);
}

void FormsElsewhere::WriteFrameEnd(std::int32_t Pops, StateOutput& Out) {
  Out.PutByte(Dvi::pop);
  WriteColourPops(Pops, Out);
}

void FormsElsewhere::WriteColourPops(std::int32_t Pops, StateOutput& Out) {
  for (std::int32_t k = 0; k < Pops; ++k)
    Out.WriteSpecialText("color pop");
}

// A form that sets a background (or the page code, or the paper) sets it for
// the page it stands on; written before another page, it would set it for
// that page's sheet instead.
void FormsElsewhere::CopyWithoutLasting(InputPos Begin, InputPos End, StateOutput& Out) {
  CopyLeavingOut(Begin, End, Out,
                 [this](InputPos Pos) { return IsLasting(Specials.At(Pos, CopyingIndex).Kind); });
}

// Which forms end on their page is found once for the page, ahead of the
// walker that follows the copier, so that forms that do not end cost no walk
// of their own: the walker only ever goes forward.
InputPos FormsElsewhere::SkipForm(const SpecialAt& Form, StateOutput& Out) {
  const InputPos FormPos = Form.Pos;
  const auto AsItStands = [&] { // not a form that can be left out: its first special
    const std::int64_t Length = Specials.Length(FormPos);
    Out.CopyInputBytes(FormPos, Length);
    return FormPos + Length;
  };
  if (!EndsStarted) {
    Ends.Start(CopyingIndex);
    EndsStarted = true;
  }
  if (!Ends.Ends(FormPos))
    return AsItStands();
  PageWalker& W = CopierWalker;
  if (!W.Started() || W.Pos > FormPos)
    W.Start(CopyingIndex);
  W.WalkTo(FormPos);
  const PageWalker::Registers Before = W.R;
  KnownDirection = {FormPos, W.R.Dir}; // the form may come again: its start is known
  const std::int64_t FontBefore = W.Font;
  PageWalker::FormEffect Effect;
  const InputPos End = W.Pos == FormPos ? W.WalkForm(Effect) : -1;
  if (End == -1) {
    W.Forget();
    return AsItStands();
  }
  const PageWalker::Registers& After = W.R;
  const bool FontChanged = W.Font != FontBefore;
  const bool FontKnown = W.Font != INT64_MIN && Analysis.FindFont(W.Font) >= 0;
  // A fragment the output defines already (one after characters only where
  // its page was copied before) draws without defining it again.
  const bool Fragment = Form.Kind == SpecialKind::FragmentBegin;
  if (Fragment && (!Before.AfterChars || PageCopiedBefore)) {
    DrawWithoutDefining(FormPos, End, Out);
    return End;
  }
  if (Effect.CharsMove || Effect.LeavesState() || Fragment || (FontChanged && !FontKnown)) {
    // The form again, as it stands, its specials followed as on any page
    // whose definitions are not in the output: the driver notes a second
    // definition. So a form that leaves state set (a colour pushed, a
    // background) leaves it set on its page as in the input, and a fragment
    // after characters, never written elsewhere, is defined on its page.
    CopyAgainUntil = End;
    // A form's name is in the output already: it is defined again under a
    // name of its own.
    RenameAgain = true;
    return FormPos;
  }
  WriteNetMovement(Before, After, FontChanged ? W.Font : INT64_MIN, Out);
  return End;
}

// The registers the form leaves changed, then what remains of its movement,
// then the font it leaves selected.
void FormsElsewhere::WriteNetMovement(const PageWalker::Registers& Before,
                                      const PageWalker::Registers& After, std::int64_t Font,
                                      StateOutput& Out) {
  std::int64_t Right = After.h - Before.h;
  std::int64_t Down = After.v - Before.v;
  for (const auto& [Op, From, To] :
       {std::tuple{Dvi::w1 + 3, Before.w, After.w}, std::tuple{Dvi::x1 + 3, Before.x, After.x},
        std::tuple{Dvi::y1 + 3, Before.y, After.y}, std::tuple{Dvi::z1 + 3, Before.z, After.z}})
    if (From != To) {
      Out.PutByte(static_cast<std::uint8_t>(Op));
      Out.PutQuad(static_cast<std::int32_t>(To));
      (Op < Dvi::down1 ? Right : Down) -= To;
    }
  Out.WriteMove(Dvi::right4, Right);
  Out.WriteMove(Dvi::down4, Down);
  if (Font != INT64_MIN)
    Out.SelectFont(Font);
}
