// The console: rule lines, the banner, the usage text, the version and the one routine
// through which every warning and fatal message is reported.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

// Thrown to end a run: 1 after a fatal message, 2 after the usage text. A plain
// struct, not a std::exception, so that no generic handler can swallow it.
struct RunStop {
  int ExitCode;
};

// Told before the console prints a message, so that output still held back
// (the output file's pending bytes and the sheet listing that goes with them)
// is settled first and the message keeps its place.
class MessageListener {
public:
  virtual void BeforeMessage() = 0;

protected:
  ~MessageListener() = default;
};

class Console {
public:
  explicit Console(std::ostream& Stream) : Out(Stream) {}

  // The rule line and the two-line banner that open every run.
  void Start();
  void RuleLine();
  void EndLine();
  void Print(std::string_view Text) { Out << Text; }

  // Prints a warning and returns, or, for a text that begins with "!", prints it
  // as fatal and ends the run.
  void ReportMessage(std::string_view Message);
  [[noreturn]] void Fatal(std::string_view Message);
  // Prints a fatal message without ending the run, for the one catch that
  // ends it.
  void PrintFatal(std::string_view Message);
  // The usage text and the closing rule line; ShowUsage then ends the run.
  void PrintUsage();
  [[noreturn]] void ShowUsage();
  // The program's name and version and its licence, in two lines.
  void PrintVersion();

  // Flushes the console text. When it could not all be written (standard output
  // on a full device, say), says so in one line on Errors and returns false.
  [[nodiscard]] bool CheckWritten(std::ostream& Errors);

  // At most one listener; nullptr for none.
  void SetMessageListener(MessageListener* Listener) { Listening = Listener; }

private:
  void PrintMessageLine(std::string_view Message, std::string_view Suffix);
  std::ostream& Out;
  MessageListener* Listening = nullptr;
};
