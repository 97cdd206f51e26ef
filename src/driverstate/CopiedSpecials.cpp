// What a copied special becomes.
#include "driverstate/CopiedSpecials.hpp"

#include "driverstate/StateOutput.hpp"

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
    return Again ? NamedAgain(Special, Out) : Fate::Definitions;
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
