// What a special that the copier hands over becomes where its page is copied,
// by what the table of kinds says of its kind (WhenCopied): the document's own
// specials are left out of the pages placed out of file order (they are all
// written at the end), the specials of the paper out of sheets of several
// pages, whose size is the user's, and out of every sheet where the output
// writes the sheet's paper itself, and on a page placed again the names that
// the output holds already. What becomes of definitions and forms is
// Definitions' to say.
#pragma once

#include <cstdint>
#include <utility>

#include "driverstate/SpecialKinds.hpp"

class StateOutput;

class CopiedSpecials {
public:
  explicit CopiedSpecials(SpecialReader& TheSpecials) : Specials(TheSpecials) {}

  // Before the first sheet: whether the document's own specials are all
  // written at the end, and whether some sheet holds more than one page.
  void LeaveOut(bool DocumentAtEnd, bool SheetsHoldSeveral) {
    DocumentLeftOut = DocumentAtEnd;
    PaperLeftOut = SheetsHoldSeveral;
  }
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
  // On a page placed again: a special that names something the output holds
  // already.
  Fate NamedAgain(const SpecialAt& Special, StateOutput& Out);
  // The special with the name ("@name") at Name left out of its text.
  static void WriteWithoutName(const SpecialAt& Special, std::pair<InputPos, InputPos> Name,
                               StateOutput& Out);

  SpecialReader& Specials;
  bool DocumentLeftOut = false;
  bool PaperLeftOut = false;
  bool Again = false;
  // The anchors left out of the page being copied, whose ends go too.
  std::int32_t AnchorsLeftOut = 0;
};
