#include "cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "exact_curve.h"
#include "execute.h"
#include "orvane/cell_inputs.h"
#include "orvane/number_text.h"
#include "orvane/sweep.h"
#include "writers.h"

namespace orvane::cli {
namespace {

struct Options {
  InputTexts texts;
  std::string format = "summary";
  std::string solver = "fast";
  std::string separator;
  bool trace = false;
  bool stats = false;
  bool exact = false;
  std::string curve;  // --curve=FROM:TO:N
};

// "--Rs=" with nothing after the sign is an empty field text, which the
// parser library would take for a missing value: pass it as "--Rs" "".
std::vector<std::string> SplitEmptyAssignments(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.size() > 3 && arg.rfind("--", 0) == 0 && arg.back() == '=' &&
        arg.find('=') == arg.size() - 1) {
      arg.pop_back();
      args.push_back(arg);
      args.emplace_back();
    } else {
      args.push_back(std::move(arg));
    }
  }
  return args;
}

void AddOptions(CLI::App& app, Options& opt) {
  app.set_version_flag("--version", std::string("orvane-cli ") + ORVANE_VERSION);
  for (std::size_t i = 0; i < kCellInputs.size(); ++i) {
    const CellInput& input = kCellInputs[i];
    opt.texts[i] = input.defaultText;
    app.add_option("--" + std::string(input.name), opt.texts[i],
                   std::string(input.description) + UnitSuffix(input.unit))
        ->type_name("TEXT")
        ->default_str(std::string(input.defaultText));
  }
  app.add_option("--format", opt.format, "output: summary (result fields), csv (V,I), json")
      ->check(CLI::IsMember({"summary", "csv", "json"}))
      ->default_str("summary");
  CLI::Option* trace =
      app.add_flag("--trace", opt.trace,
                   "print the event stream instead: progress, point, result and error lines");
  app.add_option("--solver", opt.solver, "fast (default) or scan (the literal upward scan)")
      ->check(CLI::IsMember({"fast", "scan"}))
      ->default_str("fast");
  app.add_option("--decimal-separator", opt.separator,
                 "one character; default: the decimal point of the user's locale");
  CLI::Option* exact = app.add_flag(
      "--exact", opt.exact,
      "add the exact key points of the model equation (summary and json) and the exact current "
      "at each grid voltage (csv and json)");
  CLI::Option* stats =
      app.add_flag("--stats", opt.stats,
                   "print evaluations, fallback-voltages and calculation-seconds to stderr");
  app.add_option("--curve", opt.curve,
                 "instead of the sweep, the exact current at N equally spaced voltages from FROM "
                 "to TO (csv or json; N up to " +
                     std::to_string(kMaxCurvePoints) + ")")
      ->type_name("FROM:TO:N")
      ->excludes(exact)
      ->excludes(stats)
      ->excludes(trace);
}

// A separator that would make a number text mean something else: a digit,
// a sign, the exponent letter, or white space (which the conversion skips).
bool UsableSeparator(char c) {
  return !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != 'e' && c != 'E' &&
         !std::isspace(static_cast<unsigned char>(c));
}

// The error line's prefix: the option whose text did not convert, if any.
std::string ErrorPrefix(const Execution& record) {
  std::string prefix = "orvane-cli: ";
  if (record.error && record.error->input)
    prefix += "--" + std::string(kCellInputs[*record.error->input].name) + ": ";
  return prefix;
}

// Flushes both streams; a failure on either makes the run fail.
int Finish(std::ostream& out, std::ostream& err, int code) {
  errno = 0;
  if (!out.flush()) {
    const int cause = errno;
    err << "orvane-cli: cannot write the output"
        << (cause != 0 ? std::string(": ") + std::strerror(cause) : std::string()) << '\n';
    err.flush();
    return kExitFailed;
  }
  if (!err.flush()) return kExitFailed;
  return code;
}

}  // namespace

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const StopRequest* stop) {
  Options opt;
  CLI::App app{
      "Computes the I-V curve of an illuminated solar cell (single-diode model with series and\n"
      "shunt resistance) and its figures of merit, as the Orvane window does on Execute.\n"
      "Each parameter is a text converted exactly as the window's input field converts it.",
      "orvane-cli"};
  AddOptions(app, opt);

  std::vector<std::string> args = SplitEmptyAssignments(argc, argv);
  std::reverse(args.begin(), args.end());  // CLI11 takes the vector in reverse order
  try {
    app.parse(args);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return Finish(out, err, kExitOk);
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << '\n';
    return Finish(out, err, kExitOk);
  } catch (const CLI::ParseError& e) {
    err << "orvane-cli: " << e.what() << "\nRun with --help for more information.\n";
    return Finish(out, err, kExitUsage);
  }
  // "--S --format=csv" hands the next option to --S as its text: refuse any
  // value that begins with "--" (negative numbers begin with one "-").
  for (std::size_t i = 0; i < kCellInputs.size(); ++i) {
    if (opt.texts[i].rfind("--", 0) == 0) {
      err << "orvane-cli: --" << kCellInputs[i].name << " needs a value, not '" << opt.texts[i]
          << "'\nRun with --help for more information.\n";
      return Finish(out, err, kExitUsage);
    }
  }
  if (!opt.separator.empty() || app.count("--decimal-separator") > 0) {
    if (opt.separator.size() != 1) {
      err << "orvane-cli: --decimal-separator takes exactly one single-byte character\n";
      return Finish(out, err, kExitUsage);
    }
    if (!UsableSeparator(opt.separator[0])) {
      err << "orvane-cli: --decimal-separator cannot be a digit, a sign, 'e', 'E' or white "
             "space\n";
      return Finish(out, err, kExitUsage);
    }
    SetDecimalSeparator(opt.separator[0]);
  } else {
    SetDecimalSeparator(UserDecimalSeparator());
  }

  if (app.count("--curve") > 0) {
    std::string problem;
    const std::optional<CurveRange> range = ParseCurveRange(opt.curve, problem);
    if (!range) {
      err << "orvane-cli: --curve: " << problem << "\nRun with --help for more information.\n";
      return Finish(out, err, kExitUsage);
    }
    return Finish(out, err, WriteExactCurve(opt.texts, *range, opt.format == "json", out, err));
  }

  const Execution record =
      Execute(opt.texts, opt.solver == "scan" ? SolverKind::Scan : SolverKind::Fast, opt.exact,
              stop != nullptr ? &stop->stop : nullptr);
  if (opt.trace) {
    WriteTrace(record, out);
  } else if (opt.format == "csv") {
    WriteCsv(record, out);
  } else if (opt.format == "json") {
    WriteJson(record, out);
  } else {
    WriteSummary(record, out);
  }
  if (opt.stats) WriteStats(record, err);
  if (record.error) {
    err << ErrorPrefix(record) << record.error->message << '\n';
    return Finish(out, err, kExitFailed);
  }
  if (record.cancelled) {
    const int signal = stop != nullptr ? stop->signal.load() : 0;
    err << "orvane-cli: stopped by signal " << signal << " before the last voltage\n";
    return Finish(out, err, kExitSignalBase + signal);
  }
  return Finish(out, err, kExitOk);
}

}  // namespace orvane::cli
