// The options and their values.
#include "driver/Options.hpp"

#include <array>

#include "common/Console.hpp"
#include "common/Dvi.hpp"

namespace {
// Turns the command line into layout options in two steps. SplitCommandLine sorts the words into
// options with their values and plain arguments; it prints nothing and only records the first
// fault, so the quiet, help and version flags are known before anything is reported. ReadOptions
// then takes that record, ends the run through the Console on a fault or a bad value, and
// otherwise fills LayoutOptions and, where needed, the sheet's paper. Both depend on the long
// names in OptionNames, which are stored in full however the option was typed.
enum class Takes : std::uint8_t { Nothing, Value, MaybeValue };
struct OptionName {
  std::string_view Long;
  char Short; // '\0': none
  // MaybeValue takes a value only after "=": in "--booklet front" the second word is an argument.
  Takes Value;
};
// A new option needs a row, a larger count and a branch in ReadOptions, which passes silently over
// names it has no branch for, as it does for quiet, help and version.
constexpr std::array<OptionName, 10> OptionNames{{{"booklet", 'b', Takes::MaybeValue},
                                                  {"signature", '\0', Takes::Value},
                                                  {"nup", 'n', Takes::Value},
                                                  {"right-to-left", 'r', Takes::Nothing},
                                                  {"paper", 'p', Takes::Value},
                                                  {"page-size", '\0', Takes::Value},
                                                  {"scale", 's', Takes::Value},
                                                  {"quiet", 'q', Takes::Nothing},
                                                  {"help", 'h', Takes::Nothing},
                                                  {"version", '\0', Takes::Nothing}}};

// The option a long name names: itself, or the one option it begins.
const OptionName* FindLong(std::string_view Name, std::string& Malformed) {
  // Found has three states: null for no match, a row for one match, and one past the last row for
  // several. That last pointer is only compared, not read. So "pap" finds paper, while "p" fits
  // both paper and page-size and is refused with the two listed.
  const OptionName* Found = nullptr;
  std::string Candidates;
  for (const OptionName& O : OptionNames) {
    // An exact name wins at once, even if it also begins a longer one.
    if (O.Long == Name)
      return &O;
    // An empty name, as in "--=x", would begin every option; the test makes it unknown instead of
    // ambiguous.
    if (!Name.empty() && O.Long.starts_with(Name)) {
      Candidates += (Candidates.empty() ? "--" : ", --") + std::string(O.Long);
      Found = Found == nullptr ? &O : &OptionNames.back() + 1; // past the end: more than one
    }
  }
  if (Found == nullptr)
    Malformed = "unknown option \"--" + std::string(Name) + "\"";
  else if (Found == &OptionNames.back() + 1)
    Malformed = "option \"--" + std::string(Name) + "\" is ambiguous: " + Candidates;
  else
    return Found;
  return nullptr;
}

// A whole decimal number of at most 9 digits, or -1.
std::int64_t WholeNumber(std::string_view Text) {
  // Nine digits keep the value below 10^9, so it fits the 32-bit fields, and the product of two
  // such values fits in 64 bits. Signs and spaces are refused too.
  if (Text.empty() || Text.size() > 9)
    return -1;
  std::int64_t Value = 0;
  for (const char c : Text) {
    if (c < '0' || c > '9')
      return -1;
    Value = Value * 10 + (c - '0');
  }
  return Value;
}

// Built by appending: g++ 12 warns wrongly of the "..." + string form
// (its bug 105329).
std::string QuotedOption(std::string_view Text) {
  std::string Result(1, '"');
  // Keeps a message short: of a longer text the first 40 bytes are shown, then "..." inside the
  // quotes.
  Result += Text.substr(0, 40);
  Result += Text.size() > 40 ? "...\"" : "\"";
  return Result;
}
} // namespace

CommandLine SplitCommandLine(std::span<const char* const> Args) {
  CommandLine Line;
  std::size_t k = 0;
  // Repeated options are all kept in order, and ReadOptions applies them in turn, so the last
  // value holds: "--nup=2 --nup=4" gives 4 cells.
  const auto Note = [&](const OptionName& O, std::string Value) {
    Line.OptionsGiven = true;
    Line.Help = Line.Help || O.Long == "help";
    Line.Version = Line.Version || O.Long == "version";
    Line.Quiet = Line.Quiet || O.Long == "quiet";
    Line.Given.emplace_back(O.Long, std::move(Value));
  };
  // Keeps only the first fault, while the scan goes on so that a later --quiet or --help is still
  // noticed.
  const auto Fault = [&](std::string Text) {
    Line.OptionsGiven = true;
    if (Line.Malformed.empty())
      Line.Malformed = std::move(Text);
  };
  for (; k < Args.size(); ++k) {
    const std::string_view Arg = Args[k];
    if (Arg == "--") {
      ++k;
      break;
    }
    // The length test also makes sure that Arg[1] exists below.
    if (Arg.size() < 2 || Arg[0] != '-')
      break; // the first argument; "-" is one too
    if (Arg[1] == '-') {
      const auto Equals = Arg.find('=');
      // Drops the two dashes and stops before "=": in "--nup=4" the sign is at 5, so 3 characters
      // are taken.
      const std::string_view Name =
          Arg.substr(2, Equals == std::string_view::npos ? Arg.npos : Equals - 2);
      std::string Malformed;
      const OptionName* O = FindLong(Name, Malformed);
      if (O == nullptr) {
        Fault(Malformed);
        continue;
      }
      // An attached value may be empty. "--booklet=" then means the same as "--booklet", and
      // "--nup=" is refused by ReadOptions.
      if (Equals != std::string_view::npos) {
        if (O->Value == Takes::Nothing)
          Fault("option \"--" + std::string(O->Long) + "\" takes no value");
        else
          Note(*O, std::string(Arg.substr(Equals + 1)));
      } else if (O->Value == Takes::Value) {
        // The next word is the value whatever it looks like, even with a leading dash; ++k keeps
        // it from being read again as an option.
        if (k + 1 < Args.size())
          Note(*O, Args[++k]);
        else
          Fault("option \"--" + std::string(O->Long) + "\" needs a value");
      } else {
        Note(*O, "");
      }
      continue;
    }
    // Short options, one or more together; one that takes a value takes
    // the rest of the word, or the next word.
    for (std::size_t j = 1; j < Arg.size(); ++j) {
      const OptionName* O = nullptr;
      // Rows without a short form hold '\0', which cannot match, because a view made from a C
      // string ends before its terminator.
      for (const OptionName& Each : OptionNames)
        if (Each.Short == Arg[j])
          O = &Each;
      if (O == nullptr) {
        Fault("unknown option \"-" + std::string(1, Arg[j]) + "\"");
        break;
      }
      // MaybeValue counts as taking none here, so "-bq" is booklet and quiet; a side can be given
      // only with "--booklet=".
      if (O->Value != Takes::Value) {
        Note(*O, "");
        continue;
      }
      // In "-rn2x2" the r is noted by itself and n takes "2x2"; "-n 2x2" takes the next word.
      // Either way this word is finished.
      if (j + 1 < Arg.size())
        Note(*O, std::string(Arg.substr(j + 1)));
      else if (k + 1 < Args.size())
        Note(*O, Args[++k]);
      else
        Fault("option \"-" + std::string(1, Arg[j]) + "\" needs a value");
      break;
    }
  }
  for (; k < Args.size(); ++k) {
    const std::string_view Arg = Args[k];
    Line.Arguments.emplace_back(Arg);
    // The first argument is left out, and so is a lone "-", which stands for a standard stream.
    // Only the first late option is kept.
    if (Line.Arguments.size() > 1 && Line.LateOption.empty() && Arg.size() > 1 && Arg[0] == '-') {
      std::string Unused;
      // A word counts as an option only if it is a known letter alone or a long name FindLong
      // accepts, so an output called "-2.dvi" stays a file name.
      bool Names = Arg.size() == 2 && Arg[1] != '-';
      if (Names) {
        Names = false;
        for (const OptionName& O : OptionNames)
          Names = Names || O.Short == Arg[1];
      } else if (Arg[1] == '-') {
        // Without "=", find gives npos, and npos - 2 is still longer than the word, so substr
        // takes all the rest.
        Names = FindLong(Arg.substr(2, Arg.find('=') - 2), Unused) != nullptr;
      }
      if (Names)
        Line.LateOption = Arg;
    }
  }
  return Line;
}

bool WritesStandardOutput(const CommandLine& Line) {
  // Two arguments are required because a single "-" would be the input.
  return Line.Arguments.size() >= 2 && Line.Arguments.back() == "-";
}

// A value that cannot be read ends in ShowUsageFor, with exit code 2; one that is read but out of
// range, or options that do not go together, end in Fatal, with exit code 1. Neither returns, and
// the code after each test relies on that.
LayoutOptions ReadOptions(const CommandLine& Line, const char* PaperSizeVariable,
                          const std::string& PaperFile, SheetPaper& Sheet, Console& Con) {
  if (!Line.Malformed.empty())
    Con.ShowUsageFor(Line.Malformed);
  // LateOption is set only from the second argument on, so Arguments[0] exists here.
  if (!Line.LateOption.empty())
    Con.ShowUsageFor("the options come before the arguments: " + QuotedOption(Line.LateOption) +
                     " stands after " + QuotedOption(Line.Arguments[0]));
  LayoutOptions Options;
  // Options.Kind holds only the last layout named, so these two flags are what shows that both
  // were given.
  bool Booklet = false;
  bool Nup = false;
  for (const auto& [Name, Value] : Line.Given) {
    if (Name == "booklet") {
      Booklet = true;
      Options.Kind = LayoutKind::Booklet;
      if (Value.empty())
        Options.Sides = BookletSides::Both;
      else if (Value == "front")
        Options.Sides = BookletSides::Fronts;
      else if (Value == "back")
        Options.Sides = BookletSides::Backs;
      else
        Con.ShowUsageFor("--booklet takes =front or =back, not " + QuotedOption(Value));
    } else if (Name == "signature") {
      const std::int64_t N = WholeNumber(Value);
      if (N < 0)
        Con.ShowUsageFor("--signature takes a number of pages, not " + QuotedOption(Value));
      // Zero needs its own test, as 0 % 4 is 0 too, and a Signature of 0 means below that none was
      // given. So 8 passes, while 6 and 3504 do not.
      if (N == 0 || N % 4 != 0 || N > static_cast<std::int64_t>(MaxSelection))
        Con.Fatal("! --signature " + Value + ": a signature is a multiple of 4 pages, from 4 to " +
                  std::to_string(MaxSelection - MaxSelection % 4));
      Options.Signature = static_cast<std::int32_t>(N);
    } else if (Name == "nup") {
      Nup = true;
      Options.Kind = LayoutKind::Nup;
      const auto Times = Value.find_first_of("xX");
      if (Times == std::string::npos) {
        const std::int64_t N = WholeNumber(Value);
        if (N < 0)
          Con.ShowUsageFor("--nup takes a number of pages or a grid such as 2x2, not " +
                           QuotedOption(Value));
        if (N < 2 || N > static_cast<std::int64_t>(MaxSlots))
          Con.Fatal("! --nup " + Value + ": from 2 to " + std::to_string(MaxSlots) +
                    " pages on a sheet");
        Options.Cells = static_cast<std::int32_t>(N);
        // Clears a grid left by an earlier --nup, as in "--nup=2x3 --nup=4".
        Options.Columns = Options.Rows = 0;
      } else {
        // Splits at the first x: "2x3" gives 2 and 3, while "2x" and "2x3x4" leave a second part
        // that is no number.
        const std::int64_t C = WholeNumber(std::string_view(Value).substr(0, Times));
        const std::int64_t R = WholeNumber(std::string_view(Value).substr(Times + 1));
        if (C < 0 || R < 0)
          Con.ShowUsageFor("--nup takes a number of pages or a grid such as 2x2, not " +
                           QuotedOption(Value));
        // With 32 slots, 4x8 passes and 5x7, at 35 cells, is refused. Unlike the plain number, a
        // grid may have a single cell, 1x1.
        if (C == 0 || R == 0 || C * R > static_cast<std::int64_t>(MaxSlots))
          Con.Fatal("! --nup " + Value + ": a grid of " + std::to_string(C * R) +
                    " cells; it holds 1 to " + std::to_string(MaxSlots));
        Options.Columns = static_cast<std::int32_t>(C);
        Options.Rows = static_cast<std::int32_t>(R);
        Options.Cells = static_cast<std::int32_t>(C * R);
      }
    } else if (Name == "right-to-left") {
      Options.RightToLeft = true;
    } else if (Name == "paper") {
      Options.Paper = ParsePaper(Value, "--paper", Con);
    } else if (Name == "page-size") {
      const SheetPaper Page = ParsePaper(Value, "--page-size", Con);
      // A name is portrait unless turned; W,H is the page as given.
      Options.PageSize = Page.Turn == PaperTurn::Either
                             ? Page.Size
                             : Page.Size.Turned(Page.Turn == PaperTurn::Landscape);
    } else if (Name == "scale") {
      const auto Factor = ReadScale(Value);
      if (!Factor)
        Con.ShowUsageFor("--scale takes a factor such as 0.707 or 70.7%, not " +
                         QuotedOption(Value));
      // Zero can be read as a number, so it gets a message of its own instead of the usage text.
      if (*Factor == 0)
        Con.Fatal("! --scale " + Value + ": the factor must be above 0");
      Options.ScaleMillionths = *Factor;
    }
  }
  // These checks wait until all options are read, so their order does not matter: "--signature=8
  // --booklet" is accepted.
  if (Booklet && Nup)
    Con.Fatal("! --booklet and --nup cannot go together: a booklet has two pages a side");
  if (Options.Signature != 0 && !Booklet)
    Con.Fatal("! --signature needs --booklet: it cuts a booklet into booklets of its size");
  if (Options.RightToLeft && !Booklet && !Nup)
    Con.Fatal("! --right-to-left needs --booklet or --nup: a first argument places its pages "
              "itself");
  // An explicit --paper goes first. SystemPaper is asked only when ChangeOutput() holds; otherwise
  // Sheet keeps what the caller put in it.
  if (Options.Paper)
    Sheet = *Options.Paper;
  else if (Options.ChangeOutput())
    Sheet = SystemPaper(PaperSizeVariable, PaperFile, Con);
  return Options;
}

std::string_view LayoutOptionName(const LayoutOptions& Options) {
  // Every kind other than Booklet gives "--nup", so the answer means something only when one of
  // the two options chose the layout.
  return Options.Kind == LayoutKind::Booklet ? "--booklet" : "--nup";
}
