// The colour stack: reading colour specials, the stack at the reading point,
// and the fewest specials that turn the output's stack into a page's stack.
#include "output/ColourStack.hpp"

namespace {
std::size_t SkipBlanks(std::string_view Text, std::size_t k) {
  while (k < Text.size() && Text[k] == ' ')
    ++k;
  return k;
}
} // namespace

ColourChange ReadColourSpecial(std::string_view Text) {
  constexpr std::string_view Colour = "color";
  if (!Text.starts_with(Colour) || Text.size() == Colour.size() || Text[Colour.size()] != ' ')
    return {};
  const std::string_view Rest = Text.substr(SkipBlanks(Text, Colour.size()));
  if (Rest.starts_with("pop"))
    return {ColourChange::Kind::Pop, {}};
  constexpr std::string_view Push = "push";
  if (Rest.starts_with(Push) && Rest.size() > Push.size() && Rest[Push.size()] == ' ')
    return {ColourChange::Kind::Push, Rest.substr(SkipBlanks(Rest, Push.size()))};
  return {ColourChange::Kind::Set, Rest};
}

std::uint32_t ColourStack::Intern(std::string_view Text) {
  const auto [Where, Added] =
      EntryNumbers.try_emplace(std::string(Text), static_cast<std::uint32_t>(Texts.size()));
  if (Added)
    Texts.push_back(&Where->first); // the map's keys never move
  return Where->second;
}

void ColourStack::Apply(const ColourChange& Change) {
  switch (Change.What) {
  case ColourChange::Kind::None:
    break;
  case ColourChange::Kind::Pop: // nothing on an empty stack
    if (!Fresh.empty())
      Fresh.pop_back();
    else if (Kept > 0)
      --Kept;
    break;
  case ColourChange::Kind::Push:
    Fresh.push_back(Intern(Change.Entry));
    break;
  case ColourChange::Kind::Set:
    Kept = 0;
    Fresh.assign(1, Intern(Change.Entry));
    break;
  }
}

const ColourMove& ColourStack::MoveOutputToReading() {
  // The bottom Kept entries agree; entries pushed since may agree further up.
  std::size_t Common = Kept;
  std::size_t j = 0;
  while (Common < Output.size() && j < Fresh.size() && Output[Common] == Fresh[j]) {
    ++Common;
    ++j;
  }
  Result.Pops = static_cast<std::uint32_t>(Output.size() - Common);
  Result.Pushes.assign(Fresh.begin() + static_cast<std::ptrdiff_t>(j), Fresh.end());
  Output.resize(Common);
  Output.insert(Output.end(), Result.Pushes.begin(), Result.Pushes.end());
  Kept = Output.size();
  Fresh.clear();
  return Result;
}

void ColourStack::CatchUpOutput() {
  Output.resize(Kept);
  Output.insert(Output.end(), Fresh.begin(), Fresh.end());
  Kept = Output.size();
  Fresh.clear();
}

ColourState ColourStack::Record() {
  // The reading stack keeps the bottom Kept entries of the last recorded state:
  // its node at that depth carries the entries pushed since.
  std::uint32_t n = LastRecorded.Node;
  for (std::uint32_t d = LastRecorded.Depth; d > Kept; --d)
    n = Nodes[n].Parent;
  for (const std::uint32_t Entry : Fresh) {
    Nodes.push_back(Node{n, Entry});
    n = static_cast<std::uint32_t>(Nodes.size() - 1);
  }
  LastRecorded = ColourState{n, static_cast<std::uint32_t>(Kept + Fresh.size())};
  Kept = LastRecorded.Depth;
  Fresh.clear();
  return LastRecorded;
}

const ColourMove& ColourStack::Move(ColourState From, ColourState To) {
  // Both stacks are walked from the top down to the node they share; on the way
  // the target's nodes are collected as runs of nodes that follow one another
  // (a recorded stack's new entries are consecutive nodes), and the lowest level
  // where the two differ in content marks the top of their common bottom part.
  // Deep stacks thus cost no memory beyond the runs.
  Path.clear();
  std::uint32_t b = To.Node;
  std::uint32_t db = To.Depth;
  const auto StepDownTarget = [&] {
    if (Path.empty() || Path.back().Run.First != b + 1 || Nodes[b + 1].Parent != b)
      Path.push_back(PathRun{{b, b}, db - 1});
    else
      Path.back() = PathRun{{b, Path.back().Run.Last}, db - 1};
    b = Nodes[b].Parent;
    --db;
  };
  std::uint32_t a = From.Node;
  std::uint32_t da = From.Depth;
  for (; da > db; --da)
    a = Nodes[a].Parent;
  while (db > da)
    StepDownTarget();
  std::uint32_t Common = da;
  while (a != b) {
    if (Nodes[a].Entry != Nodes[b].Entry)
      Common = da - 1;
    a = Nodes[a].Parent;
    --da;
    StepDownTarget();
  }
  Result.Pops = From.Depth - Common;
  Result.Pushes.clear();
  Result.NodeRuns.clear();
  // Bottom first, from the level Common up.
  for (auto It = Path.rbegin(); It != Path.rend(); ++It) {
    const std::uint32_t Top = It->Level + (It->Run.Last - It->Run.First);
    if (Top < Common)
      continue;
    const std::uint32_t Skip = Common > It->Level ? Common - It->Level : 0;
    Result.NodeRuns.push_back({It->Run.First + Skip, It->Run.Last});
  }
  return Result;
}
