// The colour stack: reading colour specials, the stack at the reading point,
// and the fewest specials that turn the output's stack into a page's stack.
#include "driverstate/ColourStack.hpp"

#include <algorithm>
#include <cstring>

std::uint64_t HashText(std::uint64_t Hash, const std::uint8_t* Bytes, std::int64_t n) {
  for (std::int64_t k = 0; k < n; ++k) // FNV-1a
    Hash = (Hash ^ Bytes[k]) * 0x100000001b3ULL;
  return Hash;
}

void ColourEntry::TakeText(std::int64_t Done, const std::uint8_t* Bytes, std::int64_t n) {
  Hash = HashText(Hash, Bytes, n);
  if (Done < HeadSize && n > 0)
    std::memcpy(Head.data() + Done, Bytes, static_cast<std::size_t>(std::min(n, HeadSize - Done)));
}

namespace {
// The two forms of nearly every colour special, "color pop" and "color push "
// before an entry, each compared at once; the rest byte by byte.
constexpr std::string_view PopText = "color pop";
constexpr std::string_view PushText = "color push ";

// The change that a colour special's text makes, with its entry's place in
// the text but not yet its hash and head.
ColourChange ReadChange(std::string_view Text) {
  const auto Length = static_cast<std::int64_t>(Text.size());
  if (Text.starts_with(PopText))
    return {ColourChange::Kind::Pop, {}};
  if (Text.starts_with(PushText)) {
    const std::size_t Blanks = Text.find_first_not_of(' ', PushText.size());
    const auto Entry =
        Blanks == std::string_view::npos ? Length : static_cast<std::int64_t>(Blanks);
    return {ColourChange::Kind::Push, {Entry, Length - Entry, 0}};
  }
  return ReadColourSpecial(Length, [&](std::int64_t k) {
    return static_cast<std::uint8_t>(Text[static_cast<std::size_t>(k)]);
  });
}
} // namespace

ColourChange ReadColourSpecial(std::string_view Text) {
  ColourChange Change = ReadChange(Text);
  Change.Entry.TakeText(0, reinterpret_cast<const std::uint8_t*>(Text.data()) + Change.Entry.Pos,
                        Change.Entry.Length);
  return Change;
}

ColourStack::ColourStack(ColourTexts& TheTexts) : Texts(TheTexts) {}

bool ColourStack::Same(const ColourEntry& a, const ColourEntry& b) const {
  if (a.Length != b.Length || a.Hash != b.Hash || a.Head != b.Head || a.Base != b.Base)
    return false;
  return a.Length <= ColourEntry::HeadSize || a.Pos == b.Pos ||
         Texts.SameText(a.Pos, b.Pos, a.Length);
}

ColourEntry* ColourStack::MakeRoom(ColourChange::Kind What) {
  switch (What) {
  case ColourChange::Kind::None:
    return nullptr;
  case ColourChange::Kind::Pop:
    Pop();
    return nullptr;
  case ColourChange::Kind::Push:
    return ReadingDepth() < MaxDepth ? &Fresh.emplace_back() : nullptr;
  case ColourChange::Kind::Set:
    Kept = 0;
    Fresh.clear();
    ReadingHasBase = true;
    return &Fresh.emplace_back();
  }
  return nullptr;
}

void ColourStack::Apply(const ColourChange& Change) {
  if (ColourEntry* Entry = MakeRoom(Change.What)) {
    *Entry = Change.Entry;
    Entry->Base = Change.What == ColourChange::Kind::Set;
  }
}

// The entry is hashed where the stack keeps it: an entry whose head was just
// written a byte at a time is not copied at once.
void ColourStack::ApplySpecial(std::string_view Text, std::int64_t TextPos) {
  if (Text.starts_with(PopText)) { // half of them: no change to read
    Pop();
    return;
  }
  const ColourChange Change = ReadChange(Text);
  ColourEntry* Entry = MakeRoom(Change.What);
  if (Entry == nullptr)
    return;
  Entry->Base = Change.What == ColourChange::Kind::Set;
  Entry->Pos = TextPos + Change.Entry.Pos;
  Entry->Length = Change.Entry.Length;
  Entry->Hash = Change.Entry.Hash;
  Entry->TakeText(0, reinterpret_cast<const std::uint8_t*>(Text.data()) + Change.Entry.Pos,
                  Change.Entry.Length);
}

const ColourMove& ColourStack::MoveOutputToReading() {
  // The bottom Kept entries agree; entries pushed since may agree further up.
  std::size_t Common = Kept;
  std::size_t j = 0;
  while (Common < Output.size() && j < Fresh.size() && Same(Output[Common], Fresh[j])) {
    ++Common;
    ++j;
  }
  Result.SetsBase = false;
  Result.Pops = static_cast<std::uint32_t>(Output.size() - Common);
  Result.Pushes.assign(Fresh.begin() + static_cast<std::ptrdiff_t>(j), Fresh.end());
  const auto FromDepth = static_cast<std::uint32_t>(Output.size());
  const bool FromHasBase = !Output.empty() && Output[0].Base;
  Output.resize(Common);
  Output.insert(Output.end(), Result.Pushes.begin(), Result.Pushes.end());
  Kept = Output.size();
  Fresh.clear();
  if (Common == 0 && (ReadingHasBase || FromHasBase))
    MoveFromBottom(FromDepth, FromHasBase);
  return Result;
}

const ColourEntry* ColourStack::ReadingTop() const {
  if (!Fresh.empty())
    return &Fresh.back();
  if (Kept == 0)
    return nullptr;
  if (!Recording)
    return &Output[Kept - 1];
  std::uint32_t n = LastRecorded.Node;
  for (std::uint32_t d = LastRecorded.Depth; d > Kept; --d)
    n = Nodes[n].Parent;
  return &Entries[Nodes[n].Entry];
}

void ColourStack::CatchUpOutput() {
  Output.resize(Kept);
  Output.insert(Output.end(), Fresh.begin(), Fresh.end());
  Kept = Output.size();
  Fresh.clear();
}

namespace {
std::size_t Mix(std::uint64_t Key) {
  Key ^= Key >> 33;
  Key *= 0xff51afd7ed558ccdULL;
  Key ^= Key >> 33;
  return static_cast<std::size_t>(Key);
}
} // namespace

// Doubles an open-addressed table, or makes its first 64 slots; the caller
// puts its numbers in again.
void ColourStack::Grow(std::vector<std::uint32_t>& Table) {
  Table.assign(Table.empty() ? 64 : Table.size() * 2, 0);
}

// The number of the entry with this text, a new one if none has it.
std::uint32_t ColourStack::InternEntry(const ColourEntry& Entry) {
  if (Entries.size() * 2 >= EntryTable.size()) {
    Grow(EntryTable);
    for (std::uint32_t e = 1; e < Entries.size(); ++e)
      for (std::size_t i = Mix(Entries[e].Hash);; ++i)
        if (std::uint32_t& Slot = EntryTable[i & (EntryTable.size() - 1)]; Slot == 0) {
          Slot = e;
          break;
        }
  }
  for (std::size_t i = Mix(Entry.Hash);; ++i) {
    std::uint32_t& Slot = EntryTable[i & (EntryTable.size() - 1)];
    if (Slot == 0) {
      Slot = static_cast<std::uint32_t>(Entries.size());
      Entries.push_back(Entry);
      return Slot;
    }
    if (Same(Entries[Slot], Entry))
      return Slot;
  }
}

// The node of the stack Parent with Entry on top, a new one if there is none;
// 0 and Full once a new node would pass MaxNodes.
std::uint32_t ColourStack::InternNode(std::uint32_t Parent, std::uint32_t Entry) {
  const auto Key = [](std::uint32_t P, std::uint32_t E) { return Mix(std::uint64_t{P} << 32 | E); };
  if (Nodes.size() * 2 >= NodeTable.size()) {
    Grow(NodeTable);
    for (std::uint32_t n = 1; n < Nodes.size(); ++n)
      for (std::size_t i = Key(Nodes[n].Parent, Nodes[n].Entry);; ++i)
        if (std::uint32_t& Slot = NodeTable[i & (NodeTable.size() - 1)]; Slot == 0) {
          Slot = n;
          break;
        }
  }
  for (std::size_t i = Key(Parent, Entry);; ++i) {
    std::uint32_t& Slot = NodeTable[i & (NodeTable.size() - 1)];
    if (Slot == 0) {
      if (Nodes.size() >= MaxNodes) {
        RecordsFull = true;
        return 0;
      }
      Slot = static_cast<std::uint32_t>(Nodes.size());
      Nodes.push_back(Node{Parent, Entry});
      return Slot;
    }
    if (Nodes[Slot].Parent == Parent && Nodes[Slot].Entry == Entry)
      return Slot;
  }
}

ColourState ColourStack::Record() {
  Recording = true;
  // The reading stack keeps the bottom Kept entries of the last recorded state:
  // its node at that depth carries the entries pushed since.
  std::uint32_t n = LastRecorded.Node;
  for (std::uint32_t d = LastRecorded.Depth; d > Kept; --d)
    n = Nodes[n].Parent;
  for (const ColourEntry& Entry : Fresh) {
    if (RecordsFull)
      return {};
    n = InternNode(n, InternEntry(Entry));
  }
  if (RecordsFull)
    return {};
  LastRecorded = ColourState{n, static_cast<std::uint32_t>(Kept + Fresh.size()), ReadingHasBase};
  Kept = LastRecorded.Depth;
  Fresh.clear();
  return LastRecorded;
}

const ColourMove& ColourStack::Move(ColourState From, ColourState To) {
  // Equal stacks are one node, so the two stacks meet where their contents
  // start to agree: both are walked down to there, and the target's nodes
  // passed on the way are the entries to push.
  Path.clear();
  std::uint32_t a = From.Node;
  std::uint32_t da = From.Depth;
  std::uint32_t b = To.Node;
  for (; da > To.Depth; --da)
    a = Nodes[a].Parent;
  for (std::uint32_t db = To.Depth; db > da; --db) {
    Path.push_back(b);
    b = Nodes[b].Parent;
  }
  for (; a != b; --da) {
    a = Nodes[a].Parent;
    Path.push_back(b);
    b = Nodes[b].Parent;
  }
  Result.SetsBase = false;
  Result.Pops = From.Depth - da;
  Result.Pushes.clear();
  for (auto It = Path.rbegin(); It != Path.rend(); ++It)
    Result.Pushes.push_back(Entries[Nodes[*It].Entry]);
  if (da == 0 && (From.HasBase || To.HasBase))
    MoveFromBottom(From.Depth, From.HasBase);
  return Result;
}

// Result.Pushes holds the target's whole stack here, its base first if it
// has one.
void ColourStack::MoveFromBottom(std::uint32_t FromDepth, bool FromHasBase) {
  Result.Pops = FromDepth - (FromHasBase ? 1 : 0);
  Result.SetsBase = true;
  Result.Base = ColourEntry{};
  if (!Result.Pushes.empty() && Result.Pushes.front().Base) {
    Result.Base = Result.Pushes.front();
    Result.Pushes.erase(Result.Pushes.begin());
  }
}
