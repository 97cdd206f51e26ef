// The colour stack on its own: reading colour specials, the stack at the
// reading point, the kept stacks and the fewest specials between two stacks.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driverstate/ColourStack.hpp"

namespace {

// The texts of the entries in a test: each entry made is appended to Store,
// so that entries with the same text made apart stand at different places, as
// they do in an input.
struct TestTexts : ColourTexts {
  std::string Store;
  bool SameText(std::int64_t PosA, std::int64_t PosB, std::int64_t Length) override {
    ++Compared;
    return Store.compare(static_cast<std::size_t>(PosA), static_cast<std::size_t>(Length), Store,
                         static_cast<std::size_t>(PosB), static_cast<std::size_t>(Length)) == 0;
  }
  std::string Text(const ColourEntry& Entry) const {
    return Store.substr(static_cast<std::size_t>(Entry.Pos),
                        static_cast<std::size_t>(Entry.Length));
  }
  ColourChange Push(std::string_view Text) { return Change(ColourChange::Kind::Push, Text); }
  ColourChange Set(std::string_view Text) { return Change(ColourChange::Kind::Set, Text); }
  ColourChange Change(ColourChange::Kind What, std::string_view Text) {
    ColourEntry Entry;
    Entry.Pos = static_cast<std::int64_t>(Store.size());
    Entry.Length = static_cast<std::int64_t>(Text.size());
    Entry.TakeText(0, reinterpret_cast<const std::uint8_t*>(Text.data()), Entry.Length);
    Store += Text;
    return {What, Entry};
  }
  std::int64_t Compared = 0;
};

// The specials a move writes, as their texts joined by ", ".
std::string MoveText(const TestTexts& Texts, const ColourMove& Move) {
  std::string Text;
  const auto Add = [&](const std::string& Special) {
    Text += (Text.empty() ? "" : ", ") + Special;
  };
  for (std::uint32_t k = 0; k < Move.Pops; ++k)
    Add("pop");
  if (Move.SetsBase)
    Add(Move.Base.Base ? "set " + Texts.Text(Move.Base) : "set black");
  for (const ColourEntry& Entry : Move.Pushes)
    Add("push " + Texts.Text(Entry));
  return Text;
}

void PushAll(ColourStack& Colour, TestTexts& Texts, const std::vector<std::string>& Entries) {
  for (const std::string& Entry : Entries)
    Colour.Apply(Texts.Push(Entry));
}

// A stack written as its entries bottom first, "=x" for a base x set by
// "color x", the others pushed.
void Build(ColourStack& Colour, TestTexts& Texts, const std::vector<std::string>& Entries) {
  for (const std::string& Entry : Entries)
    Colour.Apply(Entry.starts_with("=") ? Texts.Set(Entry.substr(1)) : Texts.Push(Entry));
}

// The stack Before, then the way to the stack After: by popping the whole stack
// (one more pop than needed, which changes nothing, and no pop takes a base)
// and building After.
void ReachStack(ColourStack& Colour, TestTexts& Texts, std::size_t BeforeDepth,
                const std::vector<std::string>& After) {
  for (std::size_t k = 0; k <= BeforeDepth; ++k)
    Colour.Apply({ColourChange::Kind::Pop, {}});
  Build(Colour, Texts, After);
}

} // namespace

TEST(ReadColourSpecial, KnowsColourSpecialsByTheirText) {
  struct Case {
    std::string_view Text;
    ColourChange::Kind What;
    std::string_view Entry;
  };
  using K = ColourChange::Kind;
  const Case Cases[] = {
      {"color push rgb 0 0 1", K::Push, "rgb 0 0 1"},
      {"color   push   Blue ", K::Push, "Blue "},
      {"color push ", K::Push, ""},
      {"color pop", K::Pop, ""},
      {"color  popped", K::Pop, ""},
      {"color cmyk 0 0 1 0.5", K::Set, "cmyk 0 0 1 0.5"},
      {"color push", K::Set, "push"}, // push needs blanks and an entry after it
      {"color pushy", K::Set, "pushy"},
      {"color ", K::Set, ""},
      {"color", K::None, ""},
      {"colorpush red", K::None, ""},
      {"color\tpush red", K::None, ""},
      {" color push red", K::None, ""},
      {"ps: color push", K::None, ""},
      {"Color push red", K::None, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Text);
    const ColourChange Change = ReadColourSpecial(C.Text);
    EXPECT_EQ(static_cast<int>(C.What), static_cast<int>(Change.What));
    EXPECT_EQ(C.Entry, C.Text.substr(static_cast<std::size_t>(Change.Entry.Pos),
                                     static_cast<std::size_t>(Change.Entry.Length)));
  }
}

// The fewest specials from one stack to another, for pages in file order and
// out of it alike. A base is set only where it changes and once the pushes
// above the old one are popped; the pops never take a base, which no
// "color pop" removes; black is set where the target has no base.
TEST(ColourStack, WritesTheFewestSpecialsBetweenTwoStacks) {
  struct Case {
    std::vector<std::string> Before, Page;
    std::string_view Specials;
  };
  const Case Cases[] = {
      {{}, {}, ""},
      {{"a"}, {"a"}, ""},
      {{"a", "b", "c"}, {"a", "b", "c"}, ""},
      {{}, {"a"}, "push a"},
      {{}, {"a", "b"}, "push a, push b"},
      {{"a"}, {}, "pop"},
      {{"a", "b", "c"}, {"a"}, "pop, pop"},
      {{"a", "b"}, {"a", "c"}, "pop, push c"},
      {{"a", "b"}, {"a", "b", "b"}, "push b"},
      {{"a"}, {"b", "a"}, "pop, push b, push a"},
      {{"a", "b"}, {"b"}, "pop, pop, push b"},
      {{"a", "a"}, {"a"}, "pop"},
      {{"x", "y", "z"}, {"x", "q", "z"}, "pop, pop, push q, push z"},
      {{}, {"=a"}, "set a"},
      {{"=a"}, {"=a"}, ""},
      {{"=a", "b"}, {"=a"}, "pop"},
      {{"=a", "b"}, {"=a", "c"}, "pop, push c"},
      {{"=a", "b", "c"}, {"=d", "b"}, "pop, pop, set d, push b"},
      {{"a", "b"}, {"=a", "b"}, "pop, pop, set a, push b"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << "'" << C.Specials << "'");
    // Pages in file order: the output's stack is a plain list.
    TestTexts InOrderTexts;
    ColourStack InOrder(InOrderTexts);
    Build(InOrder, InOrderTexts, C.Before);
    (void)InOrder.MoveOutputToReading();
    ReachStack(InOrder, InOrderTexts, C.Before.size(), C.Page);
    EXPECT_EQ(C.Specials, MoveText(InOrderTexts, InOrder.MoveOutputToReading()));
    EXPECT_EQ("", MoveText(InOrderTexts, InOrder.MoveOutputToReading()));
    // Pages out of file order: both stacks recorded, then the move.
    TestTexts OutOfOrderTexts;
    ColourStack OutOfOrder(OutOfOrderTexts);
    Build(OutOfOrder, OutOfOrderTexts, C.Before);
    const ColourState From = OutOfOrder.Record();
    ReachStack(OutOfOrder, OutOfOrderTexts, C.Before.size(), C.Page);
    const ColourState To = OutOfOrder.Record();
    EXPECT_EQ(C.Specials, MoveText(OutOfOrderTexts, OutOfOrder.Move(From, To)));
    EXPECT_EQ("", MoveText(OutOfOrderTexts, OutOfOrder.Move(To, To)));
  }
}

// Out of file order a page may need a stack from before the first base was
// set: black is set under its pushes.
TEST(ColourStack, SetsBlackToGoBackToAStackWithoutBase) {
  TestTexts Texts;
  ColourStack Colour(Texts);
  Build(Colour, Texts, {"a", "b"});
  const ColourState Pushed = Colour.Record();
  Build(Colour, Texts, {"=c", "d"});
  const ColourState Based = Colour.Record();
  EXPECT_TRUE(Based.HasBase);
  EXPECT_EQ("pop, set black, push a, push b", MoveText(Texts, Colour.Move(Based, Pushed)));
  EXPECT_EQ("pop, set black", MoveText(Texts, Colour.Move(Based, ColourState{})));
  EXPECT_EQ("pop, pop, set c, push d", MoveText(Texts, Colour.Move(Pushed, Based)));
}

// Recorded stacks are one node each whatever way they were built: a stack
// built again from the same texts is the same node, so that a move between
// two stacks walks only the part where they differ.
TEST(ColourStack, RecordedStacksEqualInContentAreOneNode) {
  TestTexts Texts;
  ColourStack Colour(Texts);
  PushAll(Colour, Texts, {"a", "b"});
  const ColourState AB = Colour.Record();
  Colour.Apply({ColourChange::Kind::Pop, {}});
  PushAll(Colour, Texts, {"c"});
  const ColourState AC = Colour.Record();
  const ColourState Again = Colour.Record(); // nothing changed
  EXPECT_EQ(AC.Node, Again.Node);
  EXPECT_EQ(4u, Colour.NodeCount()); // the empty stack, a, b, c
  EXPECT_EQ("pop, push b", MoveText(Texts, Colour.Move(AC, AB)));
  EXPECT_EQ("pop, pop", MoveText(Texts, Colour.Move(AC, ColourState{})));
  // The same stacks built anew from texts read elsewhere: the same nodes.
  Colour.Apply({ColourChange::Kind::Pop, {}});
  Colour.Apply({ColourChange::Kind::Pop, {}});
  PushAll(Colour, Texts, {"a", "b"});
  const ColourState AB2 = Colour.Record();
  EXPECT_EQ(AB.Node, AB2.Node);
  EXPECT_EQ(AB.Depth, AB2.Depth);
  Colour.Apply({ColourChange::Kind::Pop, {}});
  Colour.Apply({ColourChange::Kind::Pop, {}});
  PushAll(Colour, Texts, {"a", "c"});
  EXPECT_EQ(AC.Node, Colour.Record().Node);
  EXPECT_EQ(4u, Colour.NodeCount());
  EXPECT_EQ("", MoveText(Texts, Colour.Move(AB, AB2)));
  // Stacks whose entries were recorded at different times.
  Colour.Apply({ColourChange::Kind::Pop, {}});
  PushAll(Colour, Texts, {"b", "c", "d"});
  const ColourState ABCD = Colour.Record();
  Colour.Apply({ColourChange::Kind::Pop, {}});
  PushAll(Colour, Texts, {"e"});
  const ColourState ABCE = Colour.Record();
  Colour.Apply({ColourChange::Kind::Pop, {}});
  Colour.Apply({ColourChange::Kind::Pop, {}});
  PushAll(Colour, Texts, {"f", "g"});
  const ColourState ABFG = Colour.Record();
  EXPECT_EQ("pop, pop, push c, push e", MoveText(Texts, Colour.Move(ABFG, ABCE)));
  EXPECT_EQ("pop, push d", MoveText(Texts, Colour.Move(ABCE, ABCD)));
  EXPECT_EQ("pop, push b, push c, push e", MoveText(Texts, Colour.Move(AC, ABCE)));
  EXPECT_EQ("pop, pop, push f, push g", MoveText(Texts, Colour.Move(ABCD, ABFG)));
  EXPECT_EQ("push a, push b, push f, push g", MoveText(Texts, Colour.Move({}, ABFG)));
  // Entries longer than the head they carry are compared in the texts.
  const std::string Long = "rgb 0.98039 0.50196 0.44706 and more";
  Colour.Apply(Texts.Set(Long));
  const ColourState L1 = Colour.Record();
  EXPECT_EQ(0, Texts.Compared);
  Colour.Apply(Texts.Set(Long));
  EXPECT_EQ(L1.Node, Colour.Record().Node);
  EXPECT_EQ(1, Texts.Compared);
  Colour.Apply(Texts.Set(Long.substr(0, 30) + "and mor_"));
  EXPECT_NE(L1.Node, Colour.Record().Node);
}

// A stack holds MaxDepth entries: a push onto a full stack is not followed, and
// a move writes no more than MaxDepth pushes. The recorded stacks hold at most
// MaxNodes entries; past that the recording is Full.
TEST(ColourStack, KeepsItsLimits) {
  constexpr std::uint32_t Depth = ColourStack::MaxDepth;
  TestTexts Texts;
  ColourStack InOrder(Texts);
  for (std::uint32_t k = 0; k < Depth + 5; ++k)
    InOrder.Apply(Texts.Push("e" + std::to_string(k)));
  EXPECT_EQ(Depth, InOrder.ReadingDepth());
  const ColourMove& Move = InOrder.MoveOutputToReading();
  ASSERT_EQ(Depth, Move.Pushes.size());
  EXPECT_EQ("e" + std::to_string(Depth - 1), Texts.Text(Move.Pushes.back()));
  InOrder.Apply({ColourChange::Kind::Pop, {}}); // pops the last entry followed
  InOrder.Apply(Texts.Push("top"));
  EXPECT_EQ("pop, push top", MoveText(Texts, InOrder.MoveOutputToReading()));

  ColourStack OutOfOrder(Texts);
  std::uint32_t Recorded = 0;
  while (!OutOfOrder.Full() && Recorded < 2 * ColourStack::MaxNodes) {
    OutOfOrder.Apply(Texts.Set("n" + std::to_string(Recorded++)));
    const ColourState State = OutOfOrder.Record();
    if (!OutOfOrder.Full()) {
      EXPECT_EQ(1u, State.Depth);
    }
  }
  EXPECT_TRUE(OutOfOrder.Full());
  EXPECT_EQ(ColourStack::MaxNodes, OutOfOrder.NodeCount());
  EXPECT_EQ(ColourStack::MaxNodes, Recorded); // the empty stack is a node too
}
