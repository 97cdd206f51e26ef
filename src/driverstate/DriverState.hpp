// The state that DVI drivers keep from page to page in file order, as far as
// specials set it. The rule: each placed page finds the driver in the state it
// was in at that page's bop in the input, whatever the order of the pages and
// however many share a sheet; and nothing that a page draws is drawn on
// another.
//
// Every special a driver keeps beyond its own page is of one class, carried by
// one rule, one part for each (StatePart.hpp says what each is asked): what is
// defined once, in input order, for every later page (DefinedOnce: named
// objects, headers, page 1's specials for the whole document, and the
// document's own specials, wherever they stand); forms, fragments and named
// images, written elsewhere (FormsElsewhere); lasting specials, replaced by
// the next of their kind (the page background, the page code, the paper); the
// link open across a page break; and the colour stack with its base. They are
// asked in that order, which is the order of what they write before a page;
// beside them the budget of carried bytes. The table of the kinds of special
// (SpecialKindTable) says which rule carries each kind and what becomes of it
// where it is copied (CopiedSpecials). This object reads the pages for their
// specials and hands each to the followers of its kind, and decides from the
// order of the placed pages how the state at their starts is found (the one
// place that knows the plan, PagePlan): which pages the reading point is
// moved over and what each is read for, and which sample of its state each
// part that holds the state at a bop (LastingSpecial, OpenLinks and
// CarriedColour, each a SampledPart) brings the output to before a placed
// page, and finds the output at after it: out of file order the samples they
// kept at the pages' starts in the pass before the first sheet, in file order
// the state at the reading point. The parts themselves hold no plan.
//
// The flow: before the preamble the state is given the placed pages
// (Placements, the layout's order) once, walks them to find the plan and,
// out of file order, to count what carrying will write, and refuses a job
// that would write too much. Then the sheet assembly writes the sheets along
// the same order and tells the state where it stands: the first sheet's
// start, each placed page's start and end, the last sheet, each sheet's end.
// While the copier copies a page, the state watches its specials through
// SpecialWatcher: the copier asks it which specials to hand over (those whose
// first byte the table marks, or, out of file order, the definitions and
// forms whose places the pass before the first sheet kept) and gives it each
// of them; the copier's pass over everything else is untouched.
//
// Pages are read for their specials without a word on the console and without
// ever stopping the run: a page that cannot be read to its eop counts with the
// specials before the fault.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>

#include "driverstate/CarriedBudget.hpp"
#include "driverstate/CarriedColour.hpp"
#include "driverstate/CopiedSpecials.hpp"
#include "driverstate/DefinedOnce.hpp"
#include "driverstate/FormsElsewhere.hpp"
#include "driverstate/LastingSpecial.hpp"
#include "driverstate/OpenLinks.hpp"
#include "driverstate/SpecialKinds.hpp"
#include "driverstate/SpecialWatcher.hpp"
#include "driverstate/StatePart.hpp"

class Console;
class InputAccess;
class InputAnalysis;
class Placements;
struct Placement;
class StateOutput;

// How the state at the start of the pages is found: no page is placed; the
// placed pages follow one another in the file (only the pages before the first
// are read for it); they go forward with gaps (the pages in the gaps are read,
// and the copier follows the specials it copies); or they go back at least
// once (one pass over the file up to the last placed page keeps the state at
// the pages' starts, before the first sheet).
enum class PagePlan : std::uint8_t { None, Consecutive, Forward, OutOfOrder };

class DriverState final : public SpecialWatcher {
public:
  DriverState(Console& TheConsole, InputAccess& TheInput, const InputAnalysis& TheAnalysis);
  DriverState(const DriverState&) = delete;
  DriverState& operator=(const DriverState&) = delete;

  // Before the preamble, once: the placed pages in output order, from which
  // the state finds how the state at their starts is found and, out of file
  // order, what carrying it will write; a job whose count passes the bound is
  // refused before anything is written.
  void PlanPages(const Placements& Pages);

  // Before the placed pages are planned, for a layout that writes the sheet's
  // paper itself: every special of the input's paper is left out.
  void SetSheetPaper() {
    Specials.ClassPaperAsTheSheets();
    SheetPaperSet = true;
  }

  // On the first sheet, right after its bop: page 1's definitions when page 1
  // is not on it.
  void BeginFirstSheet(StateOutput& Out);
  // Right before a placed page's body, after its slot's offsets: what brings
  // the output to the state the page started with in the input.
  void StartPage(const Placement& Page, StateOutput& Out);
  // Right after a placed page's body: a link the page ends inside is closed
  // unless the next placed page starts inside the same link.
  void EndPage(const Placement& Page, StateOutput& Out);
  // Before the eop of a sheet that holds a page.
  void EndSheet(StateOutput& Out);
  // On the last sheet, after its pages and before EndSheet: what pages after
  // the last placed one define, and the document's own specials that are not
  // in the output yet.
  void EndDocument(StateOutput& Out);

  // The specials of the page being copied that the copier hands over: the
  // xxx1 whose first text byte is marked in the stops, and every longer
  // special, while watching; the definitions and forms marked out of file
  // order, whatever their first byte. Each is copied, left out or replaced.
  [[nodiscard]] const std::array<std::uint8_t, 256>& SpecialStops() const override { return Stops; }
  [[nodiscard]] bool Watching() const override { return Watch; }
  [[nodiscard]] InputPos NextStop(InputPos Pos) override { return Defined.NextMark(Pos); }
  InputPos PlacedSpecial(InputPos Pos, StateOutput& Out) override;
  // A form was written before another page, one push deeper than its own.
  [[nodiscard]] bool FormsWrittenElsewhere() const { return Forms.WroteElsewhere(); }
  [[nodiscard]] std::int64_t CarriedBytes() const { return Budget.Counted(); }
  // Out of file order, where the definitions and forms of the pages stand is
  // kept up to this many of them (a test may ask for fewer); past that, pages
  // are read again for them.
  void LimitMarks(std::size_t Limit) { Defined.LimitMarks(Limit); }

  // Reads page Index for its specials, handing each to the parts with Flags.
  // Returns where the reading stopped: the page's eop, or the first command
  // that could not be read; -1 for a page the chain of bops did not reach.
  InputPos ReadPage(std::int32_t Index, unsigned Flags, StateOutput* Out);

private:
  // The steps of PlanPages. Every placed page in output order; then FindPlan
  // finds what pages out of file order need and, when it returns true,
  // CountPlacedPage is told every placed page in output order again, to count
  // what carrying state will write. CheckCarriedBytes refuses a job whose
  // count passed the bound.
  void NotePlacedPage(std::int32_t Index, bool OnFirstSheet, bool FirstOnSheet);
  bool FindPlan();
  void CountPlacedPage(std::int32_t Index, bool FirstOnSheet);
  void CheckCarriedBytes();
  // The page just copied ends inside a link: closed unless Next, the next
  // placed page in output order (-1 for none), starts inside the same link.
  void CloseLink(std::int32_t Next, StateOutput& Out);
  [[nodiscard]] PlacedPage Placed(std::int32_t Index, bool FirstOnSheet) const;
  void UpdateSpecialStops();
  void PaperWrittenFirst();
  // The last place page Index's eop may stand, its bop at BopPos.
  [[nodiscard]] InputPos PageEnd(std::int32_t Index, InputPos BopPos) const;
  void ReadPagesBefore(std::int32_t Index, StateOutput& Out);
  void WriteDefinitionsOf(std::int32_t Index, StateOutput& Out);
  // Before a page, or its marks, is read: no form is open.
  void StartReading() {
    Defined.StartReading();
    Forms.StartReading();
  }
  // What a special the copier copied is read for.
  [[nodiscard]] unsigned CopiedFlags() const {
    return (TrackColour ? ReadColour : 0U) | (TrackState ? ReadState : 0U) | InOutput;
  }

  Console& Con;
  InputAccess& In;
  const InputAnalysis& Analysis;
  SpecialReader Specials;

  DefinedOnce Defined;
  LastingSpecial Background;
  LastingSpecial PageCode;
  // The paper, carried where every sheet holds one page; where sheets hold
  // several, the sheet's size is the user's and the specials that would
  // change it are left out.
  LastingSpecial PaperSize;
  LastingSpecial PageDevice;
  OpenLinks Links;
  CarriedColour Colour;
  FormsElsewhere Forms; // after Colour, whose reading it asks
  CopiedSpecials Copies;
  // The parts asked in turn: a new kind of state is one more entry. The
  // names of destinations are noted for what copied specials become.
  std::array<StatePart*, 9> Parts{&Defined,    &Forms, &Background, &PageCode, &PaperSize,
                                  &PageDevice, &Links, &Colour,     &Copies};
  // For each kind, the parts it is read to, in their order, by their place
  // in Parts: a few bytes a kind.
  struct KindRoute {
    std::array<std::uint8_t, std::tuple_size_v<decltype(Parts)>> To{};
    std::uint8_t Count = 0;
    [[nodiscard]] auto begin() const { return To.begin(); }
    [[nodiscard]] auto end() const { return To.begin() + Count; }
  };
  // While a form is open, and outside forms, where a part may follow fewer
  // kinds: the many colour specials of a page go only to the colour there.
  using KindRoutes = std::array<KindRoute, SpecialKindCount>;
  [[nodiscard]] KindRoutes RoutesOf(bool InsideForm) const {
    KindRoutes All{};
    for (std::size_t k = 1; k < SpecialKindCount; ++k) { // no follower reads SpecialKind::Other
      const auto Kind = static_cast<SpecialKind>(k);
      for (std::size_t p = 0; p < Parts.size(); ++p)
        if (InsideForm ? Parts[p]->Follows(Kind) : Parts[p]->FollowsOutsideForms(Kind))
          All[k].To[All[k].Count++] = static_cast<std::uint8_t>(p);
    }
    return All;
  }
  KindRoutes Routes = RoutesOf(true);
  KindRoutes RoutesOutsideForms = RoutesOf(false);
  // The special read to the parts that follow its kind.
  void ReadToFollowers(const SpecialAt& Special, unsigned Flags, StateOutput* Out) {
    const KindRoutes& Now = Forms.InsideForm() ? Routes : RoutesOutsideForms;
    for (const std::uint8_t Part : Now[static_cast<std::size_t>(Special.Kind)])
      Parts[Part]->Read(Special, Flags, Out);
  }
  CarriedBudget Budget;

  PagePlan Plan = PagePlan::Consecutive;
  std::int32_t PlacedCount = 0;
  std::int32_t FirstPlaced = -1;
  std::int32_t LastPlaced = -1; // in output order so far
  std::int32_t MaxPlaced = -1;
  bool SheetsHoldSeveral = false;        // some sheet holds more than one page
  bool SheetPaperSet = false;            // the output writes the sheet's paper
  std::bitset<MaxPages + 1> StateWanted; // out of order: the page starts whose state counts
  std::int32_t NextToRead = 0;           // in file order: the first page not yet read
  bool TrackColour = false;              // the copier hands colour specials over
  bool TrackState = false;               // the copier hands backgrounds and links over
  std::int32_t CopyingIndex = -1;
  // The pages copied so far: a page copied again holds names the output has.
  std::bitset<MaxPages + 1> Copied;
  std::array<std::uint8_t, 256> Stops{};
  bool Watch = false;
};
