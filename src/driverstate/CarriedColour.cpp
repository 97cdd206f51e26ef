// The colour part of the driver state.
#include "driverstate/CarriedColour.hpp"

#include <string_view>

#include "driverstate/StateOutput.hpp"
#include "input/InputAccess.hpp"

namespace {
constexpr std::string_view ColourPrefix = "color ";
constexpr std::string_view PushPrefix = "color push ";
// The base where the target stack has none: what every driver starts with.
constexpr std::string_view Black = "color gray 0";
constexpr std::string_view PushBlack = "color push gray 0";
} // namespace

std::int64_t CarriedColour::MoveBytes(const ColourMove& Move) {
  ByteCounter Counter;
  Write(Move, Counter);
  return Counter.Counted();
}

void CarriedColour::Read(const SpecialAt& Special, unsigned Flags, StateOutput*) {
  if ((Flags & ReadColour) != 0 && Special.Kind == SpecialKind::Colour)
    Note(Special.TextPos, Special.TextLength);
}

// Only the bytes up to the entry are looked at, in the block that holds the
// text where it lies whole in one; the entry stays in the input, hashed here.
void CarriedColour::Note(InputPos TextPos, std::int64_t TextLength) {
  if (TextLength < static_cast<std::int64_t>(ColourPrefix.size()))
    return;
  const auto Follow = [&](auto Byte) {
    for (std::size_t i = 0; i < ColourPrefix.size(); ++i)
      if (Byte(static_cast<std::int64_t>(i)) != static_cast<std::uint8_t>(ColourPrefix[i]))
        return;
    ColourChange Change = ReadColourSpecial(TextLength, Byte);
    Change.Entry.Pos += TextPos;
    if (Change.What == ColourChange::Kind::Push || Change.What == ColourChange::Kind::Set)
      for (std::int64_t Done = 0; Done < Change.Entry.Length;) {
        std::int64_t n = 0;
        const std::uint8_t* From =
            In.BytesAt(Change.Entry.Pos + Done, Change.Entry.Length - Done, n);
        Change.Entry.TakeText(Done, From, n);
        Done += n;
      }
    Stack.Apply(Change);
  };
  std::int64_t Got = 0;
  const std::uint8_t* Text = In.BytesAt(TextPos, TextLength, Got);
  if (Got == TextLength)
    Stack.ApplySpecial(
        std::string_view(reinterpret_cast<const char*>(Text), static_cast<std::size_t>(Got)),
        TextPos);
  else
    Follow([this, TextPos](std::int64_t k) { return In.ReadByte(TextPos + k); });
}

bool CarriedColour::PushUnlessDrawn(InputPos Pos, std::int64_t Length, StateOutput& Out) {
  const ColourEntry* Top = Written.Live ? Stack.OutputTop() : Stack.TopOf(Written.Kept);
  const bool Drawn =
      Pos == -1 ? Top == nullptr : Top != nullptr && Stack.HasText(*Top, Pos, Length);
  if (Drawn)
    return false;
  WritePush(Pos, Length, Out);
  return true;
}

void CarriedColour::WritePush(InputPos Pos, std::int64_t Length, StateOutput& Out) {
  if (Pos == -1)
    Out.WriteSpecialText(PushBlack);
  else
    WriteEntry(PushPrefix, Pos, Length, Out);
}

void CarriedColour::Reserve(std::size_t Pages) { PageStart.assign(Pages, ColourState{}); }

void CarriedColour::KeepPageStart(std::size_t At) { PageStart[At] = Stack.Record(); }

std::int64_t CarriedColour::Count(const Sample& Start, const Sample& End, bool) {
  ByteCounter Counter;
  BringTo(Counted, Start, Counter);
  PageEnded(Counted, End);
  return Counter.Counted();
}

void CarriedColour::BringTo(OutputState& State, const Sample& Start, StateOutput& Out) {
  if (Start.Live)
    Write(Stack.MoveOutputToReading(), Out);
  else
    Write(Stack.Move(State.Kept, Start.Kept), Out);
}

// From the reading point, the output is where the page's colour specials,
// which the copier followed where there were any to follow, left the reading.
void CarriedColour::PageEnded(OutputState& State, const Sample& End) {
  if (End.Live)
    Stack.CatchUpOutput();
  State = End;
}

// "color pop" for each entry to remove, the base where it changes, then
// "color push " and each entry to add, each as an xxx1, or an xxx4 when its
// text is longer than 255 bytes.
void CarriedColour::Write(const ColourMove& Move, StateOutput& Out) {
  for (std::uint32_t k = 0; k < Move.Pops; ++k)
    Out.WriteSpecialText("color pop");
  if (Move.SetsBase) {
    if (Move.Base.Base)
      WriteEntry(ColourPrefix, Move.Base.Pos, Move.Base.Length, Out);
    else
      Out.WriteSpecialText(Black);
  }
  for (const ColourEntry& Entry : Move.Pushes)
    WriteEntry(PushPrefix, Entry.Pos, Entry.Length, Out);
}

// Prefix, then the entry's text from the input.
void CarriedColour::WriteEntry(std::string_view Prefix, InputPos Pos, std::int64_t Length,
                               StateOutput& Out) {
  Out.WriteSpecialStart(static_cast<std::int64_t>(Prefix.size()) + Length);
  Out.PutBytes(reinterpret_cast<const std::uint8_t*>(Prefix.data()),
               static_cast<std::int64_t>(Prefix.size()));
  Out.CopyInputBytes(Pos, Length);
}
