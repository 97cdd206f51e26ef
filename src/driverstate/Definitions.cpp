// The definitions part of the driver state, forms among them.
#include "driverstate/Definitions.hpp"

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
// What a form adds: written once before another page, push, the four
// registers, two moves, a font and pop; each time its page is placed, the two
// moves that take the page's offsets back before it and give them again after
// it, or, where it is left out, the registers and moves of its net movement,
// less its own two specials of 11 bytes at least; or, where it is copied
// again, its name replaced by "@quirlex.form.<place>", at most 24 bytes longer
// than a name of one letter, in an xxx4 where it was an xxx1.
constexpr std::int64_t FormElsewhereBytes = 37;
constexpr std::int64_t FormPlacedBytes = 20 + 27;
// A form copied again on its page, where the output defines its name already,
// is defined under a name of its own, which no page uses.
constexpr std::string_view FormAgainName = "@quirlex.form.";
// A colour entry a form leaves pushed is popped after it where it is written
// elsewhere: xxx1 9 "color pop", counted for each colour special in a form.
constexpr std::int64_t ColourPopBytes = 11;
// A named image written elsewhere stands in a form of its own, which is never
// used: "pdf:bxobj @quirlex.image.<place> width 1pt height 1pt" and
// "pdf:exobj", each an xxx1.
constexpr std::string_view ImageFormName = "pdf:bxobj @quirlex.image.";
constexpr std::string_view ImageFormSize = " width 1pt height 1pt";
constexpr std::int64_t ImageFormBytes = 2 + 25 + 19 + 21 + 11;
// A form written before another page is drawn there in the colour it had at
// its place, which dvipdfmx takes into the form: pushed before it and popped
// after it, a colour of up to MaxWrappedColour bytes (in an xxx1); a longer
// one is left as the output has it.
constexpr std::int64_t MaxWrappedColour = 255 - 11;
} // namespace

Definitions::Definitions(InputAccess& TheInput, const InputAnalysis& TheAnalysis,
                         SpecialReader& TheSpecials)
    : In(TheInput), Analysis(TheAnalysis), Specials(TheSpecials),
      ReadWalker(TheInput, TheAnalysis, TheSpecials),
      CopierWalker(TheInput, TheAnalysis, TheSpecials), Ends(TheInput, TheAnalysis, TheSpecials) {}

void Definitions::StartReading() {
  FormDepth = 0;
  ReadWalker.Forget();
}

// The specials inside a form are part of it.
void Definitions::Read(const SpecialAt& Special, unsigned Flags, StateOutput* Out) {
  if ((Flags & (NoteDefinitions | WriteDefinitions)) == 0)
    return;
  const bool FormBegins = IsFormBegin(Special.Kind);
  const bool Defines = FormBegins || IsDefinition(Special.Kind, Special.Page);
  // Marked: what the copier may change or leave out (the table of kinds says
  // which), definitions and forms, the document's own specials, those that
  // would change a sheet's size, and those that name something.
  if ((Flags & NoteDefinitions) != 0 && Marking && !MarksFull &&
      IsMarkedForCopier(Special.Kind, Special.Page)) {
    if (Marks.size() >= MarkLimit) {
      MarksFull = true;
      Marks = std::deque<InputPos>();
    } else {
      for (auto Page = static_cast<std::size_t>(Special.Page); FirstMark.size() <= Page;)
        FirstMark.push_back(static_cast<std::uint32_t>(Marks.size()));
      Marks.push_back(Special.Pos);
    }
  }
  if (FormDepth == 0 && Defines) {
    if ((Flags & NoteDefinitions) != 0) {
      Has[static_cast<std::size_t>(Special.Page)] = true;
      FormsOn[static_cast<std::size_t>(Special.Page)] += FormBegins ? 1U : 0U;
    }
    if ((Flags & WriteDefinitions) != 0) {
      if (Special.Kind == SpecialKind::Image) {
        WriteImageElsewhere(Special, *Out);
      } else if (!FormBegins) {
        Out->CopyInputBytes(Special.Pos, Special.TextPos + Special.TextLength - Special.Pos);
      } else if (!FormsLeftOut) {
        if (!ReadWalker.Started())
          ReadWalker.Start(Special.Page);
        ReadWalker.WalkTo(Special.Pos);
        if (ReadWalker.Pos == Special.Pos)
          WriteElsewhere(ReadWalker, Special.Kind, ColourAtForm(Special, Flags), *Out);
      }
    }
  }
  if ((Flags & NoteDefinitions) != 0) {
    const auto Page = static_cast<std::size_t>(Special.Page);
    if (FormDepth > 0 && Special.Kind == SpecialKind::Colour)
      ExtraBytes[Page] += ColourPopBytes;
    else if (FormDepth == 0 && FormBegins)
      KeepFormColour(ColourAtForm(Special, Flags), ExtraBytes[Page]);
    else if (FormDepth == 0 && Special.Kind == SpecialKind::Image)
      ExtraBytes[Page] += ImageFormBytes;
  }
  if (FormBegins)
    ++FormDepth;
  else if (IsFormEnd(Special.Kind) && FormDepth > 0)
    --FormDepth;
}

void Definitions::Reserve(std::size_t Pages) {
  FormsOn.assign(Pages, 0);
  ExtraBytes.assign(Pages, 0);
}

void Definitions::StartMarking() {
  Marking = true;
  MarksFull = false;
  Marks.clear();
  FirstMark.clear();
  FormColoursKept = true;
  FormColours.clear();
}

// Pages after the last with a mark have no entry in FirstMark.
std::pair<std::size_t, std::size_t> Definitions::MarksOf(std::int32_t Index) const {
  const auto Page = static_cast<std::size_t>(Index);
  if (Page >= FirstMark.size())
    return {0, 0};
  return {FirstMark[Page], Page + 1 < FirstMark.size() ? FirstMark[Page + 1] : Marks.size()};
}

void Definitions::WriteMarkedDefinitions(std::int32_t Index, StateOutput& Out) {
  const auto [First, End] = MarksOf(Index);
  StartReading();
  for (std::size_t k = First; k < End; ++k)
    Read(Specials.At(Marks[k], Index), WriteDefinitions, &Out);
}

Definitions::FormColour Definitions::ColourAtForm(const SpecialAt& Special, unsigned Flags) const {
  if (Special.Kind != SpecialKind::FormBegin)
    return {};
  const auto Form = static_cast<std::int32_t>(Special.Pos);
  // Out of order, once the pass before the first sheet is over: as it kept it.
  if (Marking && (Flags & NoteDefinitions) == 0) {
    if (!FormColoursKept)
      return {};
    const auto At =
        std::lower_bound(FormColours.begin(), FormColours.end(), Form,
                         [](const FormColour& C, std::int32_t Pos) { return C.Form < Pos; });
    return At != FormColours.end() && At->Form == Form ? *At : FormColour{};
  }
  if ((Flags & ReadColour) == 0 || Colour == nullptr)
    return {};
  const ColourEntry* Top = Colour->ReadingTop();
  if (Top == nullptr)
    return {Form, -1, 0};
  if (Top->Length > MaxWrappedColour)
    return {};
  return {Form, static_cast<std::int32_t>(Top->Pos), static_cast<std::int32_t>(Top->Length)};
}

// Out of file order, in the pass before the first sheet: the colour at a
// form's place, kept in file order where it is known (on pages read for their
// colour), so that the colours stay sorted by place, and the bytes of its
// push and pop.
void Definitions::KeepFormColour(const FormColour& AtPlace, std::int64_t& Bytes) {
  if (AtPlace.Form == -1)
    return;
  Bytes += CarriedColour::PushBytes(AtPlace.Pos, AtPlace.Length) + ColourPopBytes;
  if (!Marking || !FormColoursKept)
    return;
  if (FormColours.size() >= MaxFormColours) {
    FormColoursKept = false;
    FormColours = std::deque<FormColour>();
  } else {
    FormColours.push_back(AtPlace);
  }
}

InputPos Definitions::NextMark(InputPos Pos) {
  if (!Marked())
    return -1;
  const auto [First, End] = MarksOf(CopyingIndex);
  MarkCursor = std::max(MarkCursor, First);
  while (MarkCursor < End && Marks[MarkCursor] < Pos)
    ++MarkCursor;
  return MarkCursor < End ? Marks[MarkCursor] : -1;
}

std::int64_t Definitions::PassBytes(std::int32_t Index, InputPos End) const {
  const auto At = static_cast<std::size_t>(Index);
  if (!Has[At])
    return 0;
  return End - Analysis.PageTable[At].BopPos + FormElsewhereBytes * FormsOn[At] + ExtraBytes[At];
}

std::int64_t Definitions::CountPage(const PlacedPage& Page) {
  return FormPlacedBytes * FormsOn[static_cast<std::size_t>(Page.Index)];
}

bool Definitions::EnterPage(std::int32_t Index, std::int32_t X, std::int32_t Y) {
  CopyingIndex = Index;
  CopierWalker.Forget();
  KnownDirection = {-1, 0};
  EndsStarted = false;
  CopyAgainUntil = -1;
  ShiftedFormDepth = 0;
  MarkCursor = 0;
  if (X == SlotX && Y == SlotY)
    return false;
  SlotX = X;
  SlotY = Y;
  return true;
}

void Definitions::BeforePage(const PlacedPage& Page, StateOutput&) {
  Skip = Page.Index <= Through;
  Through = std::max(Through, Page.Index);
}

// The length of the command at Pos within a page, walked before.
std::int64_t Definitions::CommandLength(InputPos Pos) const {
  return std::max<std::int64_t>(1,
                                DviCommands::CommandLength(In, Analysis.Dialect, Pos, INT64_MAX));
}

// dvisvgm draws the DVI between a fragment's two specials where it stands, as
// well as keeping the fragment: written before another page, the fragment
// keeps its specials and moves, its rules become moves and nothing else that
// draws is written. A fragment that sets characters, whose widths the
// program does not know, is written as it stands (false: nothing written).
bool Definitions::CopyWithoutDrawing(InputPos Begin, InputPos End, StateOutput& Out) {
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
void Definitions::CopyLeavingOut(InputPos Begin, InputPos End, StateOutput& Out,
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
void Definitions::DrawWithoutDefining(InputPos Begin, InputPos End, StateOutput& Out) {
  CopyLeavingOut(Begin, End, Out,
                 [this](InputPos Pos) { return Specials.ShortText(Pos).starts_with("dvisvgm:"); });
}

// A named image paints where it stands as it defines its name: written
// before another page, it goes inside a form that no page uses, so that the
// name is defined and nothing painted.
void Definitions::WriteImageElsewhere(const SpecialAt& Special, StateOutput& Out) {
  Out.WriteSpecialText(std::string(ImageFormName) + std::to_string(Special.Pos) +
                       std::string(ImageFormSize));
  Out.CopyInputBytes(Special.Pos, Special.TextPos + Special.TextLength - Special.Pos);
  Out.WriteSpecialText("pdf:exobj");
}

// dvipdfmx sets a form's bounds where it begins, while the raw PDF code in it
// draws where it stood in the input: pgf defines its shadings at the page's
// corner. So a form is defined where it stood on its page in the input.
InputPos Definitions::PlacedSpecial(const SpecialAt& Special, StateOutput& Out) {
  const InputPos End = Special.TextPos + Special.TextLength;
  if (Skip && Special.Pos >= CopyAgainUntil) {
    // A named image paints on its page: there it is copied again, which
    // dvipdfmx takes without a word.
    if (IsDefinition(Special.Kind, CopyingIndex) && Special.Kind != SpecialKind::Image)
      return End;
    if (IsFormBegin(Special.Kind))
      return SkipForm(Special, Out);
  }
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
void Definitions::CopyUnderNameOfItsOwn(const SpecialAt& Special, StateOutput& Out) {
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

void Definitions::WritePageMove(std::uint8_t Dir, std::int64_t Right, std::int64_t Down,
                                StateOutput& Out) {
  const PageMove Move = MoveInDirection(Dir, Right, Down);
  Out.WriteMove(Dvi::right4, Move.Right);
  Out.WriteMove(Dvi::down4, Move.Down);
}

// Only pTeX's pages change the direction; the walker that follows the copier
// goes on from where it stands.
std::uint8_t Definitions::DirectionAt(InputPos Pos) {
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
// which the program does not know: it stays on its own page, defined there
// only (where that page is placed again, it is copied again), and the run
// says so once.
void Definitions::WriteElsewhere(PageWalker& W, SpecialKind Kind, const FormColour& AtPlace,
                                 StateOutput& Out) {
  if (W.R.AfterChars) {
    FormsKeptOnPage = true;
    return;
  }
  const PageWalker::Registers R = W.R;
  const std::int64_t Font = W.Font;
  const InputPos Begin = W.Pos;
  PageWalker::FormEffect Effect;
  const InputPos End = W.WalkForm(Effect);
  if (End == -1)
    return;
  // Where the output draws in that colour already, nothing is pushed.
  const bool Wrapped =
      AtPlace.Form != -1 && Colour->PushUnlessDrawn(AtPlace.Pos, AtPlace.Length, Out);
  Out.PutByte(Dvi::push);
  FormsElsewhere = true;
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
  Out.WriteMove(Dvi::right4, R.X - SlotX - (R.w + R.x));
  Out.WriteMove(Dvi::down4, R.Y - SlotY - (R.y + R.z));
  if (R.Dir != 0) {
    Out.PutByte(Dvi::dir);
    Out.PutByte(R.Dir);
  }
  if (Font != INT64_MIN && Analysis.FindFont(Font) >= 0)
    Out.SelectFont(Font);
  // A dvisvgm fragment that draws nothing but rules goes without them.
  const bool Copied = Kind == SpecialKind::FragmentBegin && CopyWithoutDrawing(Begin, End, Out);
  if (!Copied && Effect.SetsState)
    CopyWithoutLasting(Begin, End, Out);
  else if (!Copied)
    Out.CopyCommandsAsTheyStand(Begin, End);
  Out.PutByte(Dvi::pop);
  // The colour entries the form leaves pushed belong to its own page: taken
  // off again, so that the output's stack is as before.
  if (!Effect.ColourUnknown)
    for (std::int32_t k = 0; k < Effect.ColourPushes; ++k)
      Out.WriteSpecialText("color pop");
  if (Wrapped)
    Out.WriteSpecialText("color pop");
}

// A form that sets a background (or the page code, or the paper) sets it for
// the page it stands on; written before another page, it would set it for
// that page's sheet instead.
void Definitions::CopyWithoutLasting(InputPos Begin, InputPos End, StateOutput& Out) {
  CopyLeavingOut(Begin, End, Out,
                 [this](InputPos Pos) { return IsLasting(Specials.At(Pos, CopyingIndex).Kind); });
}

// Which forms end on their page is found once for the page, ahead of the
// walker that follows the copier, so that forms that do not end cost no walk
// of their own: the walker only ever goes forward.
InputPos Definitions::SkipForm(const SpecialAt& Form, StateOutput& Out) {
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
  if (!Before.AfterChars && Form.Kind == SpecialKind::FragmentBegin) {
    DrawWithoutDefining(FormPos, End, Out);
    return End;
  }
  if (Effect.CharsMove || Effect.LeavesState() || Before.AfterChars ||
      (FontChanged && !FontKnown)) {
    // The form again, as it stands, its specials followed as on any page
    // whose definitions are not in the output: the driver notes a second
    // definition. So a form that leaves state set (a colour pushed, a
    // background) leaves it set on its page as in the input, and one after
    // characters, never written elsewhere, is defined on its page.
    CopyAgainUntil = End;
    // One after characters was never written elsewhere: its name is its own.
    RenameAgain = !Before.AfterChars;
    return FormPos;
  }
  // The registers the form leaves changed, then what remains of its movement.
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
  if (FontChanged)
    Out.SelectFont(W.Font);
  return End;
}
