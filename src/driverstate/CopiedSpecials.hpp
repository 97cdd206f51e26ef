// What a special that the copier hands over becomes where its page is copied,
// by what the table of kinds says of its kind (WhenCopied): the document's own
// specials are left out of the pages placed out of file order (they are all
// written at the end), the specials of the paper out of sheets of several
// pages, whose size is the user's, and out of every sheet where the output
// writes the sheet's paper itself, and on a page placed again the names that
// the output holds already. A destination whose name an earlier page of the
// input defines is left out wherever its page goes: dvipdfmx keeps the first
// definition in file order, so the name leads to the first page that defines
// it, as in the whole input, or nowhere where that page is not placed. What
// becomes of definitions and forms is Definitions' to say.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "driverstate/SpecialKinds.hpp"
#include "driverstate/StatePart.hpp"

class InputAccess;
class StateOutput;

class CopiedSpecials final : public StatePart {
public:
  CopiedSpecials(InputAccess& TheInput, SpecialReader& TheSpecials)
      : In(TheInput), Specials(TheSpecials) {}

  // Before the first sheet: whether the document's own specials are all
  // written at the end, and whether some sheet holds more than one page.
  void LeaveOut(bool DocumentAtEnd, bool SheetsHoldSeveral) {
    DocumentLeftOut = DocumentAtEnd;
    PaperLeftOut = SheetsHoldSeveral;
  }
  // The pages read for their definitions in file order, out of file order in
  // the pass before the first sheet (NoteDefinitions) and in file order as
  // the pages passed over are read (WriteDocument): the name of each
  // destination is noted with its page, up to MaxDestinations of them (16
  // bytes each); a name first defined past them is left as the pages have
  // it. A placed page copied in file order comes before the later pages that
  // define its names again.
  void Read(const SpecialAt& Special, unsigned Flags, StateOutput* Out) override;
  [[nodiscard]] bool Follows(SpecialKind Kind) const override { return Kind == SpecialKind::Name; }
  static constexpr std::size_t MaxDestinations = 32768;
  // It carries no state from page to page and writes nothing of its own
  // before or after a page: it answers none of the other questions.

  // Before each placed page: whether the output holds it already.
  void StartPage(bool PlacedAgain) {
    Again = PlacedAgain;
    AnchorsLeftOut = 0;
  }

  enum class Fate : std::uint8_t {
    LeftOut,     // nothing of it is followed where it stands
    WrittenHere, // written here, as it stands or without its name; followed
    Definitions, // Definitions decides whether it is copied
  };
  // The special handed over: what becomes of it, written to Out where it is
  // written here.
  Fate Place(const SpecialAt& Special, StateOutput& Out);

private:
  // Whether the destination Special names what a page before its own
  // defines, as the pages read before noted it.
  [[nodiscard]] bool DefinedEarlier(const SpecialAt& Special);
  // The first bytes of the text of the special at Pos (at most as many as
  // Buffer holds), copied to Buffer.
  using TextBuffer = std::array<char, 255>;
  [[nodiscard]] std::string_view TextOf(InputPos Pos, TextBuffer& Buffer);
  // The destinations noted since the last merge, merged into the sorted ones.
  void MergeNoted();
  // On a page placed again: a special that names something the output holds
  // already.
  Fate NamedAgain(const SpecialAt& Special, StateOutput& Out);
  // The special with the name ("@name") at Name left out of its text.
  static void WriteWithoutName(const SpecialAt& Special, std::pair<InputPos, InputPos> Name,
                               StateOutput& Out);

  InputAccess& In;
  SpecialReader& Specials;
  bool DocumentLeftOut = false;
  bool PaperLeftOut = false;
  // The destinations noted: the hash of the name, the special's place and
  // its page. The first Sorted are sorted by hash, page and place; those
  // noted since are merged in before a look when they are more than a few.
  struct Destination {
    std::uint64_t Hash = 0;
    std::int32_t Pos = 0;
    std::int32_t Page = 0;
  };
  static constexpr std::size_t UnsortedDestinations = 64;
  std::vector<Destination> Destinations;
  std::size_t Sorted = 0;
  bool Again = false;
  // The anchors left out of the page being copied, whose ends go too.
  std::int32_t AnchorsLeftOut = 0;
};
