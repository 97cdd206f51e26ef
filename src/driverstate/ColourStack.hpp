// The colour stack that DVI drivers keep for the whole file, changed by the
// specials "color push <entry>", "color pop" and "color <entry>" and carried
// from each page to the next in file order. "color <entry>" sets the base
// colour, under every push, and empties the stack above it; "color pop" never
// removes the base. A stack here holds the base, once one is set, as its
// bottom entry, marked as such. The colour part of the driver
// state uses it to start every placed page with the stack that page started
// with in the input.
//
// Its memory is bounded whatever the input: an entry's text stays in the
// input (a stack holds its place, length and hash), a stack holds at most
// MaxDepth entries, and the stacks recorded for pages out of file order share
// every common bottom part, up to MaxNodes entries in all.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

// The hash of a text given in pieces: HashText(HashText(HashStart, a), b) is
// the hash of a followed by b.
inline constexpr std::uint64_t HashStart = 0xcbf29ce484222325ULL;
std::uint64_t HashText(std::uint64_t Hash, const std::uint8_t* Bytes, std::int64_t n);

// An entry of the stack: its text, Length bytes at Pos in the input (or in
// whatever the texts are read from), a hash of that text and its first bytes,
// so that two entries of real documents, a few words each, are compared
// without reading the input again.
struct ColourEntry {
  static constexpr std::int64_t HeadSize = 24;
  std::int64_t Pos = 0;
  std::int64_t Length = 0;
  std::uint64_t Hash = HashStart;
  std::array<std::uint8_t, HeadSize> Head{};
  bool Base = false; // set by "color <entry>": the bottom of the stack
  // Takes the n bytes of the text from offset Done on into the hash and the head.
  void TakeText(std::int64_t Done, const std::uint8_t* Bytes, std::int64_t n);
};

// Where the texts of entries are read, to tell whether two entries of the same
// length and hash are the same text.
class ColourTexts {
public:
  virtual bool SameText(std::int64_t PosA, std::int64_t PosB, std::int64_t Length) = 0;

protected:
  ~ColourTexts() = default;
};

// What a colour special does to the stack.
struct ColourChange {
  enum class Kind : std::uint8_t { None, Pop, Push, Set };
  Kind What = Kind::None;
  ColourEntry Entry; // for Push and Set; its hash and head are left to the reader of the text
};

// A special is a colour special when its text is "color" followed by one or more
// blanks. What follows the blanks is "pop..." (remove the top entry), "push",
// blanks and an entry (add the entry), or else an entry (the stack becomes that
// one entry). Byte(k) gives byte k of a text of Length bytes; the entry's Pos
// is its offset in the text. Only the bytes up to the entry are looked at.
template <typename ByteAt> ColourChange ReadColourSpecial(std::int64_t Length, ByteAt Byte) {
  const auto Matches = [&](std::int64_t k, std::string_view Word) {
    if (Length - k < static_cast<std::int64_t>(Word.size()))
      return false;
    for (std::size_t i = 0; i < Word.size(); ++i)
      if (Byte(k + static_cast<std::int64_t>(i)) != static_cast<std::uint8_t>(Word[i]))
        return false;
    return true;
  };
  const auto SkipBlanks = [&](std::int64_t k) {
    while (k < Length && Byte(k) == ' ')
      ++k;
    return k;
  };
  constexpr std::int64_t ColourLength = 5; // "color"
  if (!Matches(0, "color") || Length == ColourLength || Byte(ColourLength) != ' ')
    return {};
  const std::int64_t Rest = SkipBlanks(ColourLength);
  if (Matches(Rest, "pop"))
    return {ColourChange::Kind::Pop, {}};
  constexpr std::int64_t PushLength = 4; // "push"
  if (Matches(Rest, "push") && Length > Rest + PushLength && Byte(Rest + PushLength) == ' ') {
    const std::int64_t Entry = SkipBlanks(Rest + PushLength);
    return {ColourChange::Kind::Push, {Entry, Length - Entry, 0}};
  }
  return {ColourChange::Kind::Set, {Rest, Length - Rest, 0}};
}

// The same for a text in memory, with the entry's hash.
ColourChange ReadColourSpecial(std::string_view Text);

// A stack recorded in the tree of recorded stacks: its top node and its depth.
struct ColourState {
  std::uint32_t Node = 0; // 0: the empty stack
  std::uint32_t Depth = 0;
  bool HasBase = false; // its bottom entry is a base
};

// The fewest specials that turn one stack into another: Pops times "color pop",
// then, where the base changes, "color " and the base (SetsBase; Base.Length
// 0 and Base.Base false: black, where the target has none), then "color push "
// and each entry of Pushes, bottom first. The pops never take a base: the base
// is set only once the pushes above it are gone, which the drivers ask for.
struct ColourMove {
  std::uint32_t Pops = 0;
  bool SetsBase = false;
  ColourEntry Base;
  std::vector<ColourEntry> Pushes;
};

class ColourStack {
public:
  // A push onto a stack of MaxDepth entries is not followed (the stack stays as
  // it is), as dvipdfmx, whose stack holds 128 entries, ignores it; dvipng
  // stops at about a hundred. Real documents stay a few entries deep.
  static constexpr std::uint32_t MaxDepth = 128;
  // The recorded stacks hold at most this many entries in all, their common
  // bottom parts counted once; Record beyond it marks the recording Full.
  static constexpr std::uint32_t MaxNodes = 8192;

  explicit ColourStack(ColourTexts& TheTexts);

  // The stack at the point the input has been read to (the reading stack): the
  // colour specials of the pages in file order change it.
  void Apply(const ColourChange& Change);
  // Apply(ReadColourSpecial(Text)), for a special whose text is at hand whole
  // and stands at TextPos in the input: its entry is placed there.
  void ApplySpecial(std::string_view Text, std::int64_t TextPos);

  // Pages copied in file order. The output's stack (a plain list of entries) and
  // the reading stack share their bottom part: the reading stack is the output's
  // bottom Kept entries with the entries pushed since on top. MoveOutputToReading
  // gives the fewest specials that turn the output's stack into the reading
  // stack and makes the two equal; CatchUpOutput makes them equal without any
  // special, after a copied page's specials have changed both alike.
  const ColourMove& MoveOutputToReading();
  void CatchUpOutput();
  // The reading stack made the output's again, as if nothing had been read
  // since they were last equal.
  void ReadFromOutput() {
    Kept = Output.size();
    Fresh.clear();
    ReadingHasBase = !Output.empty() && Output.front().Base;
  }

  // Pages copied out of file order. Record makes the reading stack a state of a
  // tree of stacks in which equal stacks are one node, however they were built;
  // Move gives the fewest specials that turn one recorded state into another,
  // in time proportional to their number.
  ColourState Record();
  const ColourMove& Move(ColourState From, ColourState To);
  // Set once a Record would have passed MaxNodes; the states it gave are then
  // of no use.
  [[nodiscard]] bool Full() const { return RecordsFull; }
  [[nodiscard]] std::size_t NodeCount() const { return Nodes.size(); }
  [[nodiscard]] std::uint32_t ReadingDepth() const {
    return static_cast<std::uint32_t>(Kept + Fresh.size());
  }
  // The entry on top of the reading stack (the colour the drivers draw in at
  // the point the input has been read to), or null where the stack is empty.
  [[nodiscard]] const ColourEntry* ReadingTop() const;
  // The entry on top of the output's stack in file order, or of a recorded
  // state; null for an empty stack.
  [[nodiscard]] const ColourEntry* OutputTop() const {
    return Output.empty() ? nullptr : &Output.back();
  }
  [[nodiscard]] const ColourEntry* TopOf(ColourState State) const {
    return State.Depth == 0 ? nullptr : &Entries[Nodes[State.Node].Entry];
  }
  // Whether Entry's text is the Length bytes at Pos.
  [[nodiscard]] bool HasText(const ColourEntry& Entry, std::int64_t Pos, std::int64_t Length) {
    return Entry.Length == Length && (Entry.Pos == Pos || Texts.SameText(Entry.Pos, Pos, Length));
  }

private:
  // The move once the two stacks are known to differ at the bottom: the
  // pushes of From popped, the base of To set (black where it has none),
  // To's pushes pushed; To holds ToDepth entries, bottom first in Pushes.
  void MoveFromBottom(std::uint32_t FromDepth, bool FromHasBase);
  [[nodiscard]] bool Same(const ColourEntry& a, const ColourEntry& b) const;
  // "color pop": nothing on an empty stack, nor on a base alone.
  void Pop() {
    if (ReadingHasBase && ReadingDepth() == 1)
      return;
    if (!Fresh.empty())
      Fresh.pop_back();
    else if (Kept > 0)
      --Kept;
  }
  // What a change of kind What does to the reading stack's shape: a pop
  // done, or the slot of the entry that a push or a new base takes, the
  // entry's text yet to be given; nullptr where no entry is taken.
  ColourEntry* MakeRoom(ColourChange::Kind What);
  std::uint32_t InternEntry(const ColourEntry& Entry);
  std::uint32_t InternNode(std::uint32_t Parent, std::uint32_t Entry);
  static void Grow(std::vector<std::uint32_t>& Table);

  ColourTexts& Texts;

  // The reading stack: the bottom Kept entries of the base stack (the output's
  // stack, or the last recorded state), then Fresh.
  std::size_t Kept = 0;
  std::vector<ColourEntry> Fresh;
  bool ReadingHasBase = false;

  // Pages in file order: the output's stack, bottom first.
  std::vector<ColourEntry> Output;

  // Pages out of file order: the tree of recorded stacks, node 0 the empty
  // stack. Each distinct entry text once, and each node (its parent and entry)
  // once, found through open-addressed tables of numbers (0: a free slot).
  // Chunked storage: it grows without moving what it holds.
  struct Node {
    std::uint32_t Parent;
    std::uint32_t Entry;
  };
  std::deque<Node> Nodes{Node{0, 0}};
  std::deque<ColourEntry> Entries{ColourEntry{}};
  std::vector<std::uint32_t> EntryTable;
  std::vector<std::uint32_t> NodeTable;
  ColourState LastRecorded;
  bool Recording = false; // the reading stack's bottom is the last recorded state
  bool RecordsFull = false;
  std::vector<std::uint32_t> Path; // Move's nodes of the target, top first

  ColourMove Result;
};
