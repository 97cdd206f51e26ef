// One part of the driver state on its own.
#include "driverstate/PartSetup.hpp"

#include <gtest/gtest.h>

#include "support/DviListing.hpp"

// Runs one state part on its own and records what it writes. PartSetup decodes a page's specials
// from the input bytes and hands them to the part in page order; the part's output gathers in one
// buffer, Written, which Take turns into text and empties. Output not taken therefore shows up in
// the next Take.
void RecordedOutput::PutBytes(const std::uint8_t* From, std::int64_t n) {
  Written.insert(Written.end(), From, From + n);
}

void RecordedOutput::CopyInputBytes(InputPos p, std::int64_t Count) {
  for (std::int64_t k = 0; k < Count; ++k)
    Written.push_back(In.ReadByte(p + k));
}

void RecordedOutput::CopyCommandsAsTheyStand(InputPos Begin, InputPos End) {
  CopyInputBytes(Begin, End - Begin);
}

// The fnt1 form has one byte for the number, so k must lie in 0 to 255: font 63 takes one byte,
// font 64 takes two.
void RecordedOutput::SelectFont(std::int64_t k) {
  if (k < 64) {
    Written.push_back(static_cast<std::uint8_t>(Dvi::fnt_num_0 + k));
  } else {
    Written.push_back(Dvi::fnt1);
    Written.push_back(static_cast<std::uint8_t>(k));
  }
}

std::string RecordedOutput::Take() {
  std::string Lines = DviListing(Written);
  Written.clear();
  std::string Joined;
  // This relies on a newline after each listing line: End + 1 is then the next line's start or,
  // after the last, the size that ends the loop.
  for (std::size_t From = 0; From < Lines.size();) {
    const std::size_t End = Lines.find('\n', From);
    Joined += (Joined.empty() ? "" : " / ") + Lines.substr(From, End - From);
    From = End + 1;
  }
  return Joined;
}

PartSetup::PartSetup(const Bytes& TheInput) : Input(TheInput), Setup(TheInput) {
  EXPECT_EQ("", Setup.Analyse());
}

std::vector<SpecialAt> PartSetup::SpecialsOf(std::int32_t Index) const {
  std::vector<SpecialAt> Found;
  auto Pos =
      static_cast<std::size_t>(Setup.Analysis.PageTable[static_cast<std::size_t>(Index)].BopPos) +
      Dvi::bop_length;
  for (DviCommand Command;
       Pos < Input.size() && DecodeCommand(Input, Pos, Command).empty() && Command.Op != Dvi::eop;
       Pos += Command.Length) {
    if (Command.Op < Dvi::xxx1 || Command.Op > Dvi::xxx4)
      continue;
    SpecialAt Special;
    Special.Pos = static_cast<InputPos>(Pos);
    // The text follows the opcode and a length field of one to four bytes: at Pos + 2 for xxx1, at
    // Pos + 5 for xxx4.
    Special.TextPos = Special.Pos + 2 + (Command.Op - Dvi::xxx1);
    Special.TextLength = static_cast<std::int64_t>(Pos + Command.Length) - Special.TextPos;
    const std::string Text(Input.begin() + Special.TextPos,
                           Input.begin() + Special.TextPos + Special.TextLength);
    Special.Kind = ClassifySpecial(
        Text.substr(0, SpecialHeadLength),
        Text.substr(Text.size() - std::min<std::size_t>(Text.size(), SpecialTailLength)));
    Special.Page = Index;
    Found.push_back(Special);
  }
  return Found;
}

void PartSetup::ReadPage(StatePart& Part, std::int32_t Index, unsigned Flags) {
  for (const SpecialAt& Special : SpecialsOf(Index))
    Part.Read(Special, Flags, &Out);
}

void PartSetup::KeepEveryPageStart(StatePart& Part, unsigned Flags) {
  const std::int32_t Pages = Setup.Analysis.TotalPages;
  Part.Reserve(static_cast<std::size_t>(Pages) + 1);
  // One round more than there are pages: with 3 pages, samples 0 to 2 are the starts and sample 3
  // the state after the last.
  for (std::int32_t k = 0; k <= Pages; ++k) {
    Part.KeepPageStart(static_cast<std::size_t>(k));
    if (k < Pages)
      ReadPage(Part, k, Flags);
  }
}

PlacedPage Placed(std::int32_t Index, bool FirstOnSheet, bool Kept) {
  PlacedPage Page;
  Page.Index = Index;
  Page.FirstOnSheet = FirstOnSheet;
  if (Kept) {
    Page.Start = Index;
    Page.End = Index + 1;
  }
  return Page;
}
