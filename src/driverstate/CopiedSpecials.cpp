// What a copied special becomes.
#include "driverstate/CopiedSpecials.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <tuple>

#include "driverstate/StateOutput.hpp"
#include "input/InputAccess.hpp"

namespace {
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The name of a destination, "pdf:dest (name) [...]", as it stands in the
// text: a string in parentheses, with its escapes and nested pairs, or in
// angle brackets; empty for any other special and for a name that does not
// end within the text.
std::string_view DestinationName(std::string_view Text) {
  if (!Text.starts_with("pdf:"))
    return {};
  std::size_t At = 4;
  while (At < Text.size() && IsBlank(Text[At]))
    ++At;
  if (Text.substr(At, 4) != "dest")
    return {};
  At += 4;
  while (At < Text.size() && IsBlank(Text[At]))
    ++At;
  if (At >= Text.size() || (Text[At] != '(' && Text[At] != '<'))
    return {};
  const std::size_t Begin = At;
  if (Text[At] == '<') {
    const std::size_t End = Text.find('>', At);
    return End == std::string_view::npos ? std::string_view{} : Text.substr(Begin, End + 1 - Begin);
  }
  int Depth = 0;
  for (; At < Text.size(); ++At) {
    if (Text[At] == '\\') {
      ++At; // the escaped character
    } else if (Text[At] == '(') {
      ++Depth;
    } else if (Text[At] == ')' && --Depth == 0) {
      return Text.substr(Begin, At + 1 - Begin);
    }
  }
  return {};
}

// FNV-1a, 64 bits.
std::uint64_t NameHash(std::string_view Name) {
  std::uint64_t h = 14695981039346656037ULL;
  for (const char c : Name) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return h;
}
} // namespace

std::string_view CopiedSpecials::TextOf(InputPos Pos, TextBuffer& Buffer) {
  const InputPos Text = Specials.TextPos(Pos);
  const auto n = std::min<std::int64_t>(Pos + Specials.Length(Pos) - Text,
                                        static_cast<std::int64_t>(Buffer.size()));
  for (std::int64_t Done = 0; Done < n;) {
    std::int64_t Got = 0;
    const std::uint8_t* From = In.BytesAt(Text + Done, n - Done, Got);
    std::memcpy(Buffer.data() + Done, From, static_cast<std::size_t>(Got));
    Done += Got;
  }
  return {Buffer.data(), static_cast<std::size_t>(n)};
}

void CopiedSpecials::Read(const SpecialAt& Special, unsigned Flags, StateOutput*) {
  if ((Flags & (NoteDefinitions | WriteDocument)) == 0 || Destinations.size() >= MaxDestinations)
    return;
  TextBuffer Buffer;
  const std::string_view Name = DestinationName(TextOf(Special.Pos, Buffer));
  if (!Name.empty())
    Destinations.push_back({NameHash(Name), static_cast<std::int32_t>(Special.Pos), Special.Page});
}

void CopiedSpecials::MergeNoted() {
  const auto Before = [](const Destination& a, const Destination& b) {
    return std::tie(a.Hash, a.Page, a.Pos) < std::tie(b.Hash, b.Page, b.Pos);
  };
  const auto Middle = Destinations.begin() + static_cast<std::ptrdiff_t>(Sorted);
  std::sort(Middle, Destinations.end(), Before);
  std::inplace_merge(Destinations.begin(), Middle, Destinations.end(), Before);
  Sorted = Destinations.size();
}

bool CopiedSpecials::DefinedEarlier(const SpecialAt& Special) {
  if (Destinations.empty())
    return false;
  TextBuffer Buffer;
  const std::string_view Name = DestinationName(TextOf(Special.Pos, Buffer));
  if (Name.empty())
    return false;
  if (Destinations.size() - Sorted > UnsortedDestinations)
    MergeNoted();
  const std::uint64_t Hash = NameHash(Name);
  // The same hash may come from another name: the texts decide.
  const auto SameName = [&](const Destination& d) {
    TextBuffer Other;
    return d.Hash == Hash && d.Page < Special.Page && DestinationName(TextOf(d.Pos, Other)) == Name;
  };
  const auto SortedEnd = Destinations.begin() + static_cast<std::ptrdiff_t>(Sorted);
  const auto HashBelow = [](const Destination& d, std::uint64_t h) { return d.Hash < h; };
  for (auto At = std::lower_bound(Destinations.begin(), SortedEnd, Hash, HashBelow);
       At != SortedEnd && At->Hash == Hash && At->Page < Special.Page; ++At)
    if (SameName(*At))
      return true;
  return std::any_of(SortedEnd, Destinations.end(), SameName);
}

CopiedSpecials::Fate CopiedSpecials::Place(const SpecialAt& Special, StateOutput& Out) {
  switch (RowOf(Special.Kind).Copied) {
  case WhenCopied::DocumentOwn:
    return DocumentLeftOut ? Fate::LeftOut : Fate::Definitions; // written at the end
  case WhenCopied::Paper:
    if (PaperLeftOut && ChangesSheetSize(Special.Kind, Special.Page))
      return Fate::LeftOut;
    if (Special.Kind == SpecialKind::PaperSize && !PaperLeftOut) {
      // Page 1's paper is the document's and its own: a page alone on its
      // sheet keeps it, whatever its definitions.
      Out.CopyInputBytes(Special.Pos, Special.TextPos + Special.TextLength - Special.Pos);
      return Fate::WrittenHere;
    }
    return Fate::Definitions;
  case WhenCopied::Named:
    if (Again)
      return NamedAgain(Special, Out);
    if (Special.Kind == SpecialKind::Name && DefinedEarlier(Special))
      return Fate::LeftOut; // the name leads to the page that defines it first
    return Fate::Definitions;
  case WhenCopied::OutputsOwn:
    return Fate::LeftOut; // the output's paper is the sheet's
  default:
    return Fate::Definitions;
  }
}

// A page placed again has its definitions in the output already, so the
// copier hands over every special that may name something. Destinations and
// anchors are left out (links to them go to the first copy); annotations
// and links keep working without their names.
CopiedSpecials::Fate CopiedSpecials::NamedAgain(const SpecialAt& Special, StateOutput& Out) {
  switch (Special.Kind) {
  case SpecialKind::Name:
    if (const auto Name = Specials.NameIn(Special); Name.first != -1)
      WriteWithoutName(Special, Name, Out); // pdf:ann @name
    return Fate::LeftOut;
  case SpecialKind::Anchor:
    ++AnchorsLeftOut;
    return Fate::LeftOut;
  case SpecialKind::AnchorEnd:
    if (AnchorsLeftOut == 0)
      return Fate::Definitions;
    --AnchorsLeftOut;
    return Fate::LeftOut;
  case SpecialKind::LinkBegin:
    if (const auto Name = Specials.NameIn(Special); Name.first != -1) {
      WriteWithoutName(Special, Name, Out); // the link is open in the output all the same
      return Fate::WrittenHere;
    }
    return Fate::Definitions;
  default:
    return Fate::Definitions;
  }
}

void CopiedSpecials::WriteWithoutName(const SpecialAt& Special, std::pair<InputPos, InputPos> Name,
                                      StateOutput& Out) {
  Out.WriteSpecialStart(Special.TextLength - (Name.second - Name.first));
  Out.CopyInputBytes(Special.TextPos, Name.first - Special.TextPos);
  Out.CopyInputBytes(Name.second, Special.TextPos + Special.TextLength - Name.second);
}
