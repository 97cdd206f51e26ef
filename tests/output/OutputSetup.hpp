// The output side over a builder-made input, for the output's tests: the
// input opened and analysed, the output file opened beside it, and the layout
// settings at their defaults (every page on a sheet of its own).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "driverstate/DriverState.hpp"
#include "output/OutputFile.hpp"
#include "output/PageCopier.hpp"
#include "output/SheetAssembly.hpp"
#include "pagespec/LayoutSettings.hpp"
#include "support/Harness.hpp"

// The file in Dir that an output not yet finished is written to, under a name
// of its own; "" when there is none.
std::string UnfinishedOutput(const std::string& Dir);

struct OutputSetup {
  explicit OutputSetup(const Bytes& Input, std::string_view OutputName = "out.dvi");

  // Runs Action as the run's one catch would: on a stop, the output settles
  // what it holds before the message is printed. "" or the fatal text.
  std::string Stopped(const std::function<void()>& Action);
  // WriteSheets with Layout, so: "" or the fatal text.
  std::string WriteSheets();
  // The bytes on disk: the output file, or, while the output is not finished
  // (after a stop, say), the file it is written to.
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
