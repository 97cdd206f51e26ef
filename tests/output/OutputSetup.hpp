// The output side over a builder-made input, for the output's tests: the
// input opened and analysed, the output file opened beside it, and the layout
// settings at their defaults (every page on a sheet of its own).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "driverstate/DriverState.hpp"
#include "output/OutputFile.hpp"
#include "output/PageCopier.hpp"
#include "output/SheetAssembly.hpp"
#include "pagespec/LayoutSettings.hpp"
#include "support/Harness.hpp"

struct OutputSetup {
  explicit OutputSetup(const Bytes& Input, std::string_view OutputName = "out.dvi");

  // WriteSheets with Layout: "" or the fatal text.
  std::string WriteSheets();
  // The output file as it stands on disk.
  [[nodiscard]] Bytes Output() const;
  // What the console received after the input was analysed: the sheet listing,
  // with what the writer still held back.
  [[nodiscard]] std::string Listing();

  InputSetup Setup;
  OutputFile Out{Setup.Con, Setup.In};
  PageCopier Copier{Setup.Con, Setup.In, Setup.Analysis, Out};
  DriverState State{Setup.Con, Setup.In, Setup.Analysis};
  SheetAssembly Sheets{Setup.Con, Setup.In, Setup.Analysis, Out, Copier, State};
  LayoutSettings Layout;
  std::string OutputPath;
  std::size_t ListingStart = 0;
};
