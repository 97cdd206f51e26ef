// The output side over a builder-made input, for the output's tests.
#include "output/OutputSetup.hpp"

#include <filesystem>
#include <gtest/gtest.h>

std::string UnfinishedOutput(const std::string& Dir) {
  std::string Found;
  // The scan goes on after a match, so that a second such file fails the test; the last one found
  // is returned.
  for (const auto& Entry : std::filesystem::directory_iterator(Dir))
    if (Entry.path().filename().string().starts_with(".quirlex-")) {
      EXPECT_EQ("", Found) << "two files written under names of their own";
      Found = Entry.path().string();
    }
  return Found;
}

OutputSetup::OutputSetup(const Bytes& Input, std::string_view OutputName)
    : Setup(Input), OutputPath(Setup.Dir.File(OutputName)) {
  EXPECT_EQ("", Setup.Analyse());
  EXPECT_EQ("", FatalText([&] { Out.OpenOutput(OutputPath); }));
  // Needs the page count, so it comes after Analyse.
  Layout.SetDefaults(Setup.Analysis.TotalPages);
  ListingStart = Setup.Text.str().size();
}

std::string OutputSetup::Stopped(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const RunStop& Stop) {
    // The code and text reported are those of the stop that settling returns, not of the one
    // caught.
    const RunStop Final = Out.Settled(Stop);
    EXPECT_EQ(1, Final.ExitCode);
    Setup.Con.PrintFatal(Final.Message);
    return Final.Message;
  }
  return "";
}

std::string OutputSetup::WriteSheets() {
  return Stopped([&] { Sheets.WriteSheets(Layout); });
}

Bytes OutputSetup::Output() const {
  // After a stop this file holds whole units only: of 20000 bytes appended, the first 16384.
  const std::string Unfinished = UnfinishedOutput(Setup.Dir.Path());
  return ReadFileBytes(Unfinished.empty() ? OutputPath : Unfinished);
}

std::string OutputSetup::Listing() {
  // Comes before the text is read, or what is still held back would be missing.
  Out.Settle();
  return Setup.Text.str().substr(ListingStart);
}
