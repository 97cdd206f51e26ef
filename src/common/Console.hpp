// The console: rule lines, the banner, the usage text, the version, the one routine
// through which every warning and fatal message is reported, and the text it holds
// back until the output it tells of is written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

// Thrown to end a run: 1 after a fatal message, 2 after the usage text. A plain
// struct, not a std::exception, so that no generic handler can swallow it. The
// fatal message travels with it and is printed by the one catch, once what the
// run holds back has been settled; the usage text is printed before.
struct RunStop {
  int ExitCode;
  std::string Message; // "! ...", or "" after the usage text
  std::string Detail;  // what, where and why, for standard error; "" when the message says it
};

// A name in a message's detail line, as shell tools quote it: 'name'.
[[nodiscard]] std::string Quoted(std::string_view Name);

class Console {
public:
  // Console text on Stream; the detail lines of the messages on ErrorStream, or
  // nowhere.
  explicit Console(std::ostream& Stream) : Out(Stream) {}
  Console(std::ostream& Stream, std::ostream& ErrorStream) : Out(Stream), Details(&ErrorStream) {}

  // Quiet: no banner, rule lines, listing or notes; the messages alone.
  void SetQuiet(bool On) { Quiet = On; }
  // The rule line and the two-line banner that open every run.
  void Start();
  void RuleLine();
  // A line that tells what the run does, such as the summary of a layout by
  // name.
  void Note(std::string_view Line);
  // The end of a run that completed: the listing's line ended, the closing rule.
  void Close();
  void EndLine();
  void Print(std::string_view Text) { Out << Text; }

  // Prints a warning and returns (after the text held back, if any is), or, for
  // a text that begins with "!", ends the run with it as a fatal message. Every
  // message has a line of its own on the error stream too, in the form shell
  // users know: "quirlex: " and Detail, which says what, where and why, or the
  // message itself where Detail is empty.
  void ReportMessage(std::string_view Message, std::string_view Detail = {});
  [[noreturn]] void Fatal(std::string_view Message, std::string_view Detail = {});
  // A warning of a likely mistake that the console's own text never had: a line
  // "quirlex: warning: " and Detail on the error stream alone, and the run goes
  // on.
  void Warn(std::string_view Detail);
  // Prints a fatal message and its detail line, for the one catch that ends the
  // run.
  void PrintFatal(std::string_view Message, std::string_view Detail = {});

  // Text held back until the output bytes appended before it are on file: the
  // sheet listing, each piece with the output offset reached when it was
  // appended, and a warning reported meanwhile, which keeps its place after
  // it. "\n" alone ends a listing line.
  void HoldListing(std::string_view Text, std::int64_t At);
  // Whether Size more bytes of listing can be held, with room for a warning.
  [[nodiscard]] bool CanHold(std::size_t Size) const;
  // Prints the text held back with an offset below Before, in order.
  void ReleaseHeld(std::int64_t Before);
  // Forgets the text held back, for a new output.
  void DropHeld();
  // The column the listing has reached.
  [[nodiscard]] std::uint32_t Column() const { return ListingColumn; }
  // The usage text and the closing rule line; ShowUsage then ends the run.
  // With a Detail, its line on the error stream comes first: what in the
  // command line sent the run to the usage text.
  void PrintUsage();
  [[noreturn]] void ShowUsage(std::string_view Detail = {});
  // The usage text with the options after it, as --help gives it.
  void PrintOptionUsage();
  // A command line whose options could not be read: the reason in a line,
  // then the usage text with the options; the run ends with exit code 2.
  [[noreturn]] void ShowUsageFor(std::string_view Reason);
  // The program's name and version and its licence, in two lines.
  void PrintVersion();

  // Flushes the console text. When it could not all be written (standard output
  // on a full device, say), says so in one line on Errors and returns false.
  [[nodiscard]] bool CheckWritten(std::ostream& Errors);

private:
  void PrintMessageLine(std::string_view Message, std::string_view Suffix);
  void PrintDetail(std::string_view Message, std::string_view Detail);
  // A line on the error stream: "quirlex: ", Label, Text.
  void DetailLine(std::string_view Label, std::string_view Text);
  void PrintLines(std::span<const std::string_view> Lines);
  std::ostream& Out;
  std::ostream* Details = nullptr; // where the detail lines go
  bool Quiet = false;

  // The text held back, and for each piece the output offset it waits for,
  // where its text ends, and whether it is a warning.
  struct HeldPiece {
    std::int64_t At = 0;
    std::uint32_t TextEnd = 0;
    bool IsWarning = false;
  };
  static constexpr std::size_t ListingCapacity = 4096;
  static constexpr std::size_t WarningRoom = 256;
  static constexpr std::size_t MaxHeldPieces = 512;
  std::array<char, ListingCapacity + WarningRoom> HeldText{};
  std::array<HeldPiece, MaxHeldPieces> HeldPieces{};
  std::size_t HeldLength = 0;
  std::size_t HeldCount = 0;
  std::uint32_t ListingColumn = 0;
};
