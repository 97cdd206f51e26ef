// The output side over a builder-made input, for the output's tests.
#include "output/OutputSetup.hpp"

#include <gtest/gtest.h>

OutputSetup::OutputSetup(const Bytes& Input, std::string_view OutputName)
    : Setup(Input), OutputPath(Setup.Dir.File(OutputName)) {
  EXPECT_EQ("", Setup.Analyse());
  EXPECT_EQ("", FatalText(Setup.Text, [&] { Out.OpenOutput(OutputPath); }));
  Layout.SetDefaults(Setup.Analysis.TotalPages);
  ListingStart = Setup.Text.str().size();
}

std::string OutputSetup::WriteSheets() {
  return FatalText(Setup.Text, [&] { Sheets.WriteSheets(Layout); });
}

Bytes OutputSetup::Output() const { return ReadFileBytes(OutputPath); }

std::string OutputSetup::Listing() {
  Out.Settle();
  return Setup.Text.str().substr(ListingStart);
}
