// The colour stack that DVI drivers keep for the whole file, changed by the
// specials "color push <entry>", "color pop" and "color <entry>" and carried
// from each page to the next in file order. The output writer uses it to start
// every placed page with the stack that page started with in the input.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// What a colour special does to the stack.
struct ColourChange {
  enum class Kind : std::uint8_t { None, Pop, Push, Set };
  Kind What = Kind::None;
  std::string_view Entry; // for Push and Set: the text of the entry, within the special's text
};

// A special is a colour special when its text is "color" followed by one or more
// blanks. What follows the blanks is "pop..." (remove the top entry), "push",
// blanks and an entry (add the entry), or else an entry (the stack becomes that
// one entry).
ColourChange ReadColourSpecial(std::string_view Text);

// A stack recorded in the tree of recorded stacks: its top node and its depth.
struct ColourState {
  std::uint32_t Node = 0; // 0: the empty stack
  std::uint32_t Depth = 0;
};

// The fewest specials that turn one stack into another: Pops times "color pop",
// then "color push " and each entry to add, bottom first: the entries of
// Pushes, or those of the nodes of each of NodeRuns (pages out of file order).
struct ColourMove {
  std::uint32_t Pops = 0;
  std::vector<std::uint32_t> Pushes; // entry numbers
  struct NodeRun {
    std::uint32_t First, Last; // nodes First to Last of the tree, each the parent of the next
  };
  std::vector<NodeRun> NodeRuns;
};

class ColourStack {
public:
  // The stack at the point the input has been read to (the reading stack): the
  // colour specials of the pages in file order change it.
  void Apply(const ColourChange& Change);

  // Pages copied in file order. The output's stack (a plain list of entries) and
  // the reading stack share their bottom part: the reading stack is the output's
  // bottom Kept entries with the entries pushed since on top. MoveOutputToReading
  // gives the fewest specials that turn the output's stack into the reading
  // stack and makes the two equal; CatchUpOutput makes them equal without any
  // special, after a copied page's specials have changed both alike.
  const ColourMove& MoveOutputToReading();
  void CatchUpOutput();

  // Pages copied out of file order. Record makes the reading stack a state of a
  // tree of stacks that share their common bottom parts; Move gives the fewest
  // specials that turn one recorded state into another.
  ColourState Record();
  const ColourMove& Move(ColourState From, ColourState To);

  // The text of an entry named in a ColourMove.
  [[nodiscard]] std::string_view EntryText(std::uint32_t Entry) const { return *Texts[Entry]; }
  [[nodiscard]] std::uint32_t NodeEntry(std::uint32_t n) const { return Nodes[n].Entry; }
  [[nodiscard]] std::size_t NodeCount() const { return Nodes.size(); }

private:
  std::uint32_t Intern(std::string_view Text);

  // Each distinct entry text once, numbered in the order first seen.
  std::unordered_map<std::string, std::uint32_t> EntryNumbers;
  std::vector<const std::string*> Texts;

  // The reading stack: the bottom Kept entries of the base stack (the output's
  // stack, or the last recorded state), then Fresh.
  std::size_t Kept = 0;
  std::vector<std::uint32_t> Fresh;

  // Pages in file order: the output's stack, bottom first, in chunked storage
  // like the tree, so that a deep stack grows without being copied.
  std::deque<std::uint32_t> Output;

  // Pages out of file order: the tree of recorded stacks, node 0 the empty stack.
  // Chunked storage: it grows without moving what it holds.
  struct Node {
    std::uint32_t Parent;
    std::uint32_t Entry;
  };
  std::deque<Node> Nodes{Node{0, 0}};
  ColourState LastRecorded;
  // Move's runs of the target's nodes, top first, with the level of each run's first node.
  struct PathRun {
    ColourMove::NodeRun Run;
    std::uint32_t Level;
  };
  std::vector<PathRun> Path;

  ColourMove Result;
};
