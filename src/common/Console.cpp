// Console text. Lines end with a line feed alone; the box-drawing characters of
// the rule line and the banner are written in UTF-8.
#include "common/Console.hpp"

#include <cstring>

#include "common/Dvi.hpp"

namespace {
// Writes what the program tells its user: console text to Out and, where an error stream was
// given, one detail line for each message to Details. HoldListing queues listing text with an
// output offset, and ReleaseHeld prints the queue from the front up to an offset; a warning that
// arrives meanwhile joins the same queue, so the order on the console stays that of the reports.
// Fatal and the two ShowUsage methods leave by throwing RunStop, and a fatal message is printed
// later, through PrintFatal. Callers ask CanHold before HoldListing, which does not check for room
// itself.
constexpr std::string_view RuleCharacter = "\u2500"; // a horizontal box-drawing line
// Counted in characters, not bytes: each takes three bytes in UTF-8, so a rule line is 79 * 3 =
// 237 bytes and its line feed.
constexpr std::size_t RuleLength = 79;

// QUIRLEX_VERSION, such as "0.8b", comes from the build (CMakeLists.txt).
constexpr std::string_view Banner =
    "This is Quirlex " QUIRLEX_VERSION " \u2219 Fast! Quirlex conversion program\n"
    "Rearranges the pages of a DVI file: selection, reversal, n-up and booklets.";

constexpr std::string_view Version =
    "Quirlex " QUIRLEX_VERSION "\n"
    "Copyright (c) 2026 the Quirlex authors; free software under the MIT licence.";

constexpr std::string_view UsageLines[] = {
    "Usage: Quirlex (num/den)[select]modulo:pagespecs Input Output",
    "       select even                  2:1",
    "       or odd                       2:0",
    "       odd in reverse order         2:-0",
    "       print both on same page      2:0,1(5.5in,0in)",
    "       book                    (1/2)2:-1,0(-.6cm,-1.5cm)",
    "                               (1/2)2:1,-0(13.5cm,-1.5cm)",
    "       [select] is optional:",
    "       for example use [#101..#102,#104..#103,!-1..!-2,50__-10]",
    "       to select page no. 101,102,104,103,last,last-1 @50-@last-10",
    "       (num/den) is optional.",
};

// The options, after the usage text's own lines: what --help prints, and
// what a command line whose options cannot be read gets.
constexpr std::string_view OptionLines[] = {
    "   or: Quirlex [options] [[select]] Input Output",
    "Options come before the arguments. With --booklet or --nup the first argument",
    "may be left out, or hold only a [select]; the output prints as it is, with no",
    "driver option: its magnification, offsets and paper say it all.",
    "  -b, --booklet[=front|back]  two pages a side in booklet order: each sheet's",
    "                        front, then its back, for printing on both sides",
    "                        turning on the short edge; =front or =back: one side",
    "      --signature=N     with --booklet: booklets of N pages (4, 8, ...) each,",
    "                        folded on their own and stacked",
    "  -n, --nup=N|CxR       N pages (2 to 32) on each sheet, or C columns by R",
    "                        rows, row by row from the top left",
    "  -r, --right-to-left   bound on the right: a booklet's pages change sides and",
    "                        rows fill from the right",
    "  -p, --paper=SIZE      the sheet: a4, a3, letter, ... or W,H (297mm,210mm),",
    "                        then :landscape or :portrait; default $PAPERSIZE, then",
    "                        /etc/papersize, else a4",
    "      --page-size=SIZE  the input's pages, when page 1 has no papersize=",
    "                        special (else the paper, portrait)",
    "  -s, --scale=F         the pages' factor, 0.707 or 70.7%, in place of the fit;",
    "                        also with a first argument of one's own",
    "  -q, --quiet           no banner, rule lines or listing; the messages alone,",
    "                        on standard error",
    "An Input of - reads standard input; an Output of - writes the DVI file to",
    "standard output, and the console's text goes to standard error.",
    "  -h, --help            this text      --version  the version and licence",
};
} // namespace

// Built by appending: g++ 12 warns wrongly of the "..." + string form (its bug
// 105329).
std::string Quoted(std::string_view Name) {
  // Parentheses are needed here: with braces, the 1 would become a character of the string instead
  // of a count.
  std::string Result(1, '\'');
  Result += Name;
  Result += '\'';
  return Result;
}

void Console::Start() {
  if (Quiet)
    return;
  RuleLine();
  // The banner's text has a line feed only between its two lines, so EndLine has to finish the
  // second.
  Out << Banner;
  EndLine();
}

void Console::RuleLine() {
  if (Quiet)
    return;
  for (std::size_t k = 0; k < RuleLength; ++k)
    Out << RuleCharacter;
  EndLine();
}

void Console::Note(std::string_view Line) {
  if (Quiet)
    return;
  Out << Line;
  EndLine();
}

// Quiet is tested here as well as in RuleLine, because EndLine prints whatever Quiet says and
// would leave an empty line.
void Console::Close() {
  if (Quiet)
    return;
  EndLine();
  RuleLine();
}

// Does not flush; methods whose text must be out at once flush Out themselves.
void Console::EndLine() { Out << '\n'; }

// Fatal throws, so everything after the first test deals with warnings alone. The detail line goes
// to the error stream at once, even when the warning itself has to wait in the queue.
void Console::ReportMessage(std::string_view Message, std::string_view Detail) {
  if (Message.starts_with('!'))
    Fatal(Message, Detail);
  // Cut before it is queued: listing text stops at 4096 bytes, so a first warning of up to 255
  // ends by 4351, within the 4352 bytes of HeldText.
  Message = Message.substr(0, MaxMessageLength);
  PrintDetail(Message, Detail);
  // While listing text is held back, the warning waits behind it.
  if (HeldCount > 0 && HeldCount < MaxHeldPieces &&
      HeldLength + Message.size() <= HeldText.size()) {
    std::memcpy(&HeldText[HeldLength], Message.data(), Message.size());
    HeldLength += Message.size();
    // The warning takes the offset of the piece before it, so one release prints both. This is why
    // the queue must not be empty here.
    HeldPieces[HeldCount] =
        HeldPiece{HeldPieces[HeldCount - 1].At, static_cast<std::uint32_t>(HeldLength), true};
    ++HeldCount;
    return;
  }
  // Either nothing is held or the warning does not fit. Printing the whole queue first keeps the
  // warning behind the listing it follows.
  ReleaseHeld(INT64_MAX);
  PrintMessageLine(Message, " (warning).");
}

// Prints nothing. The texts are copied into the exception because the views may point into strings
// that are gone once the stack unwinds.
void Console::Fatal(std::string_view Message, std::string_view Detail) {
  throw RunStop{1, std::string(Message.substr(0, MaxMessageLength)), std::string(Detail)};
}

void Console::PrintFatal(std::string_view Message, std::string_view Detail) {
  PrintMessageLine(Message, " (fatal).");
  PrintDetail(Message, Detail);
}

void Console::Warn(std::string_view Detail) { DetailLine("warning: ", Detail); }

// Without a Detail the message stands in, less its mark: "! out of memory" becomes "out of
// memory".
void Console::PrintDetail(std::string_view Message, std::string_view Detail) {
  if (Detail.empty())
    Detail = Message.starts_with("! ") ? Message.substr(2) : Message;
  DetailLine("", Detail);
}

// Quiet has no say here. With the one-argument constructor Details is null and the line is
// dropped.
void Console::DetailLine(std::string_view Label, std::string_view Text) {
  if (Details == nullptr)
    return;
  *Details << "quirlex: " << Label << Text << '\n';
  Details->flush();
}

void Console::PrintLines(std::span<const std::string_view> Lines) {
  for (std::string_view Line : Lines) {
    Out << Line;
    EndLine();
  }
}

void Console::PrintUsage() {
  PrintLines(UsageLines);
  RuleLine();
  Out.flush();
}

void Console::PrintOptionUsage() {
  PrintLines(UsageLines);
  PrintLines(OptionLines);
  RuleLine();
  Out.flush();
}

// The error stream gets the whole reason, the console at most 255 bytes of it. The stop carries no
// text, so whoever catches it has nothing left to print.
void Console::ShowUsageFor(std::string_view Reason) {
  DetailLine("", Reason);
  Out << "QUIRLEX: " << Reason.substr(0, MaxMessageLength) << '.';
  EndLine();
  PrintOptionUsage();
  throw RunStop{2, {}, {}}; // the usage text is printed already
}

void Console::ShowUsage(std::string_view Detail) {
  if (!Detail.empty())
    DetailLine("", Detail);
  PrintUsage();
  // The detail goes with the stop too, for those who catch it; it is printed
  // already.
  throw RunStop{2, {}, std::string(Detail)};
}

void Console::PrintVersion() {
  Out << Version;
  EndLine();
}

// The flush comes first because a buffered write may fail only then. A stream's error state stays
// set, so an earlier failed write shows up here too.
bool Console::CheckWritten(std::ostream& Errors) {
  Out.flush();
  if (Out)
    return true;
  Errors << "QUIRLEX: ! can't write to standard output (fatal).\n";
  Errors.flush();
  return false;
}

// Every message starts a line of its own, so a message that interrupts the sheet
// listing does not run on from it.
void Console::PrintMessageLine(std::string_view Message, std::string_view Suffix) {
  if (!Quiet) // quiet, no listing runs on the line
    EndLine();
  Out << "QUIRLEX: " << Message.substr(0, MaxMessageLength);
  Out.flush();
  Out << Suffix;
  EndLine();
  Out.flush();
}

// The caller must have had true from CanHold for this size. Offsets must not decrease from piece
// to piece, since ReleaseHeld stops at the first one that is not below its limit.
void Console::HoldListing(std::string_view Text, std::int64_t At) {
  // Only a piece that is exactly one line feed resets the column; any other adds its bytes, so 5
  // bytes at column 70 give 75.
  ListingColumn = Text == "\n" ? 0 : ListingColumn + static_cast<std::uint32_t>(Text.size());
  std::memcpy(&HeldText[HeldLength], Text.data(), Text.size());
  HeldLength += Text.size();
  HeldPieces[HeldCount++] = HeldPiece{At, static_cast<std::uint32_t>(HeldLength), false};
}

bool Console::CanHold(std::size_t Size) const {
  // At most 510 pieces may be held before this one, which makes 511 and leaves the last of the 512
  // entries for a warning.
  return HeldLength + Size <= ListingCapacity && HeldCount + 1 < MaxHeldPieces;
}

// Takes pieces from the front while their offset is below Before, then moves the rest down. With
// text ends 5, 9, 14 and offsets 100, 100, 200, ReleaseHeld(200) prints two pieces, moves 5 bytes
// to the start and turns the end 14 into 5.
void Console::ReleaseHeld(std::int64_t Before) {
  std::size_t Shown = 0;
  std::size_t From = 0;
  for (; Shown < HeldCount && HeldPieces[Shown].At < Before; ++Shown) {
    const HeldPiece& Piece = HeldPieces[Shown];
    std::string_view Text(&HeldText[From], Piece.TextEnd - From);
    From = Piece.TextEnd;
    // Tested before Quiet, since warnings are printed in a quiet run too.
    if (Piece.IsWarning) {
      PrintMessageLine(Text, " (warning).");
      continue;
    }
    // The piece still counts as shown, so quiet listing text leaves the queue without being
    // printed.
    if (Quiet)
      continue;
    for (std::size_t Line = Text.find('\n'); Line != std::string_view::npos;
         Line = Text.find('\n')) {
      Print(Text.substr(0, Line));
      EndLine();
      Text.remove_prefix(Line + 1);
    }
    Print(Text);
  }
  if (Shown == 0)
    return;
  // Done only after printing, as the views above point into this buffer. The two ranges can
  // overlap, which memcpy does not allow.
  std::memmove(HeldText.data(), HeldText.data() + From, HeldLength - From);
  HeldLength -= From;
  // Text ends are offsets into HeldText, so each drops by the bytes removed. Going upwards, no
  // entry is overwritten before it is read.
  for (std::size_t k = Shown; k < HeldCount; ++k)
    HeldPieces[k - Shown] =
        HeldPiece{HeldPieces[k].At, HeldPieces[k].TextEnd - static_cast<std::uint32_t>(From),
                  HeldPieces[k].IsWarning};
  HeldCount -= Shown;
}

// Resetting the counts is enough: bytes and pieces beyond them are not read.
void Console::DropHeld() {
  HeldLength = 0;
  HeldCount = 0;
  ListingColumn = 0;
}
