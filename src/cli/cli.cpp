/*
 * Turns the command line into one run of the cell computation and an exit status. RunCli sends a
 * leading "plot" to a parser of its own; otherwise one parse fills the option structs, and control
 * goes to the first branch that applies: fit, datasheet, batch, vary, curve, or the sweep. Option
 * values stay texts until SetSeparator has set the process-wide decimal separator, because their
 * conversion depends on it. Operating conditions work by rewriting those texts, so the curve and
 * sweep branches need not know of them. Results go to out and messages to err, and the branches
 * return through Finish, which flushes both.
 */
#include "cli.h"

#include <unistd.h>
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "batch.h"
#include "conditions_fit_command.h"
#include "datasheet_command.h"
#include "exact_curve.h"
#include "execute.h"
#include "fit_command.h"
#include "input.h"
#include "orvane/cell_inputs.h"
#include "orvane/exact_solution.h"
#include "orvane/exceptions.h"
#include "orvane/number_text.h"
#include "orvane/operating_conditions.h"
#include "orvane/parameter_series.h"
#include "orvane/sweep.h"
#include "orvane/trace.h"
#include "plot_command.h"
#include "vary.h"
#include "writers.h"

namespace orvane::cli {
namespace {

// The numbers are kept as typed, since they can be converted only after the decimal separator is
// known, and that is itself an option. An empty condition text (G, Tcell, alphaJsc, EgRef, dEgdT)
// stands for the default, which TranslateTexts fills in.
struct Options {
  // Indexed in parallel with kCellInputs: entry i is the text of the option named by
  // kCellInputs[i].
  InputTexts texts;
  std::string format = "summary";
  std::string solver = "fast";
  // Empty both when the option is absent and when it is typed with an empty text; SetSeparator
  // tells the two apart by the option's count.
  std::string separator;
  bool trace = false;
  bool stats = false;
  bool exact = false;
  std::string batch;  // the CSV of cells, "-" for standard input
  unsigned jobs = 0;  // 0: one per core
  bool sweep = false;
  std::string curve;  // --curve=FROM:TO:N
  std::string vary;   // --vary=NAME:VALUES
  // --Ns, --Np: a module's layout for the exact parts (--exact, --curve,
  // --batch); the sweep is always one cell's.
  std::string Ns = "1", Np = "1";
  // The operating conditions (operating_conditions.h): with any of them the
  // seven inputs are reference parameters, translated before the run.
  std::string G, Tcell, alphaJsc, EgRef, dEgdT;
  std::string material{kDefaultMaterial.name};
};

// The options that ask for the translation to operating conditions.
constexpr const char* kConditionOptions[] = {"--G",         "--Tcell",  "--material",
                                             "--alpha-Jsc", "--Eg-ref", "--dEgdT"};

// The fit subcommand's options, as typed.
struct FitOptions {
  // Options that need no further work are bound straight to this request. Those below it are texts
  // that RunFitMode first has to check, split or map to an enum.
  FitRequest request;
  std::string format = "summary";
  std::string loss = "linear";
  std::string separator;
  std::string columns;  // "V,I": two names or 1-based numbers
  std::string voltageUnit, currentUnit;
  // Stays empty unless --sign is typed, although the help shows auto as the default: default_str
  // changes the help text, not the variable. RunFitMode then leaves the request's own sign setting
  // alone.
  std::string sign;
  ConditionsFitOptions conditions;  // --conditions: many curves at their conditions
};

// "--Rs=" with nothing after the sign is an empty field text, which the
// parser library would take for a missing value: pass it as "--Rs" "".
std::vector<std::string> SplitEmptyAssignments(int argc, const char* const* argv) {
  std::vector<std::string> args;
  // Skips the program name. For plot the caller passes argv + 1, so the word "plot" stands in that
  // place and is skipped in the same way.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // The second '=' test lets through a value that itself ends in '='. So "--Rs=" becomes "--Rs"
    // and "", while "--vary=a=" stays one argument because its first '=' is not its last
    // character. The size test leaves a bare "--=" as it is.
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

// Registers the options shared by the main command and plot. The parser keeps references to the
// members of opt and writes to them during the parse, so opt must stay alive and in place until
// then.
void AddOptions(CLI::App& app, Options& opt) {
  app.set_version_flag("--version", std::string("orvane-cli ") + ORVANE_VERSION);
  for (std::size_t i = 0; i < kCellInputs.size(); ++i) {
    const CellInput& input = kCellInputs[i];
    // This assignment is what gives an untyped option its value; default_str below only sets what
    // the help prints. Both take the same text, so the help and the run agree.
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
  // An exclusion holds in both directions, so the order in which the user types the options does
  // not matter. The pointers kept from --exact, --stats and --trace above serve this call and the
  // next.
  app.add_option("--curve", opt.curve,
                 "instead of the sweep, the exact current at N equally spaced voltages from FROM "
                 "to TO (csv or json; N up to " +
                     std::to_string(kMaxCurvePoints) + ")")
      ->type_name("FROM:TO:N")
      ->excludes(exact)
      ->excludes(stats)
      ->excludes(trace);
  // --curve is excluded by name, which the library looks up at once and answers with an exception
  // when it is not registered. This option must therefore be added after --curve.
  app.add_option("--vary", opt.vary,
                 "instead of the sweep, the exact key points of the cell with one input at each "
                 "value: a list (Rs:0.1,1,10) or N linearly spaced values (Rs:FROM:TO:N), "
                 "numbers with '.'; one row per value in the chosen format")
      ->type_name("NAME:VALUES")
      ->excludes(stats)
      ->excludes(trace)
      ->excludes("--curve");
  app.add_option("--batch", opt.batch,
                 "compute every cell of a CSV file (- for standard input): one output row per "
                 "row, csv (default) or json lines")
      ->type_name("FILE");
  // The range check refuses a typed 0, so a value of 0 in opt.jobs can only mean that the option
  // was not given.
  app.add_option("--jobs", opt.jobs, "with --batch: worker threads (default: one per core)")
      ->type_name("N")
      ->check(CLI::Range(1u, 1024u));
  // --legacy: the flag's name before the figures were called the sweep's.
  app.add_flag("--sweep,--legacy", opt.sweep,
               "with --batch: also run the sweep and write its seven result fields");
  app.add_option("--Ns", opt.Ns,
                 "cells in series: the exact key points and currents of --exact, --curve and "
                 "--batch are those of a module of Ns x Np cells (the sweep stays one cell's)")
      ->type_name("N")
      ->default_str("1");
  app.add_option("--G", opt.G,
                 "irradiance [W/m^2]: the seven inputs are then the reference parameters at "
                 "1000 W/m^2 and 298.15 K (--T is not used), translated to G and --Tcell before "
                 "the run; the exact efficiency u counts the incident power G*S*Ns*Np")
      ->type_name("TEXT");
  app.add_option("--Tcell", opt.Tcell,
                 "cell temperature [K] of the translation (default 298.15; see --G)")
      ->type_name("TEXT");
  {
    // The accepted names and the list in the help are both built from kMaterials, so a material
    // added to that table is offered here without another change.
    std::vector<std::string> names;
    std::string list;
    for (const Material& m : kMaterials) {
      names.emplace_back(m.name);
      list += (list.empty() ? "" : ", ") + std::string(m.name);
    }
    app.add_option("--material", opt.material,
                   "band gap of the translation (see --G): " + list + " (default c-Si)")
        ->check(CLI::IsMember(names))
        ->type_name("NAME");
  }
  app.add_option("--alpha-Jsc", opt.alphaJsc,
                 "temperature coefficient of Jph [A/cm^2/K] of the translation (default 0)")
      ->type_name("TEXT");
  app.add_option("--Eg-ref", opt.EgRef, "band gap at 298.15 K [eV] instead of the material's")
      ->type_name("TEXT");
  app.add_option("--dEgdT", opt.dEgdT,
                 "relative temperature coefficient of the band gap [1/K] instead of the "
                 "material's")
      ->type_name("TEXT");
  app.add_option("--Np", opt.Np, "strings of Ns cells in parallel (see --Ns)")
      ->type_name("N")
      ->default_str("1");
}

// Registers the fit subcommand and returns it so that the caller can ask whether it was chosen and
// which options were typed. The app owns the returned object, and the callbacks hold a reference
// to opt, so both must outlive the parse.
CLI::App* AddFitCommand(CLI::App& app, FitOptions& opt) {
  CLI::App* fit = app.add_subcommand(
      "fit",
      "fits Jo, Jph, Rs, Rsh and n to a measured I-V curve, for a known area S and temperature T");
  fit->add_option("FILE", opt.request.file,
                  "the measured curve: a text file of rows of numbers, comma, semicolon, tab or "
                  "blank separated, with or without a header (- for standard input)");
  // The callback fills the optional only when the option is typed. FitSourceProblem can then count
  // the sources by has_value(), which a plain bound string could not tell from an empty text.
  fit->add_option_function<std::string>(
         "--batch", [&opt](const std::string& text) { opt.request.batch = text; },
         "fit many curves: a CSV long table with the columns curve, V, I (and optionally sigma, "
         "S, T, Ns, Np, G), one result row per curve (- for standard input)")
      ->type_name("FILE");
  fit->add_option_function<std::string>(
         "--batch-files", [&opt](const std::string& text) { opt.request.batchFiles = text; },
         "fit many curve files: a file listing them one per line (- for standard input), or a "
         "folder; one result row per file")
      ->type_name("LIST");
  fit->add_option(
         "--jobs", opt.request.jobs,
         "with --batch or --batch-files: worker threads, 1 to 1024 (default: one per core)")
      ->type_name("N")
      ->check(CLI::Range(1u, 1024u).description(""));
  fit->add_option("--S", opt.request.S, "cell area [cm^2]")
      ->type_name("TEXT")
      ->default_str(opt.request.S);
  fit->add_option("--T", opt.request.T, "cell temperature [K]")
      ->type_name("TEXT")
      ->default_str(opt.request.T);
  for (std::size_t k = 0; k < kFitParameterCount; ++k) {
    const std::string name(kFitParameterNames[k]);
    // k is captured by value because the callback runs during the parse, long after this loop has
    // ended; a reference to k would dangle by then. opt is captured by reference because the
    // callback has to write into the caller's object.
    fit->add_option_function<std::string>(
           "--" + name, [&opt, k](const std::string& text) { opt.request.held[k] = text; },
           "hold " + name + " at this value instead of fitting it")
        ->type_name("TEXT");
  }
  fit->add_option("--columns", opt.columns,
                  "the voltage and current columns, as V,I: header names or 1-based numbers "
                  "(default: by the header's names, else the first two)")
      ->type_name("V,I");
  fit->add_option("--sigma", opt.request.reading.sigmaColumn,
                  "a column of the current's standard deviations (header name or 1-based "
                  "number, in the current's unit): each residual counts divided by its own")
      ->type_name("COLUMN");
  fit->add_option("--voltage-unit", opt.voltageUnit,
                  "the voltage column's unit (default: the header's, else V)")
      ->check(CLI::IsMember({"V", "mV"}));
  // The micro sign is spelled as its two UTF-8 bytes, and the "A" after it is a separate literal
  // on purpose: a hex escape takes as many hex digits as follow, so "\xB5A" would be read as one
  // escape. The untyped option leaves the text empty, which lets the file's header decide.
  fit->add_option("--current-unit", opt.currentUnit,
                  "the current column's unit, per cm^2 for a density (default: the header's, "
                  "else A)")
      ->check(CLI::IsMember({"A", "mA", "uA",
                             "\xC2\xB5"
                             "A",
                             "nA"}));
  fit->add_flag("--current-density", opt.request.reading.currentDensity,
                "the current column is a current density: multiplied by S");
  CLI::Option* sign =
      fit->add_option("--sign", opt.sign,
                      "the file's current sign: auto (negated when the current falls with the "
                      "voltage), as-is, flip")
          ->check(CLI::IsMember({"auto", "as-is", "flip"}))
          ->default_str("auto");
  fit->add_option_function<std::string>(
         "--Ns", [&opt](const std::string& text) { opt.request.Ns = text; },
         "the curve is a module's of Ns cells in series: the parameters stay one cell's, the "
         "residuals and key points are the module's (default 1)")
      ->type_name("N");
  fit->add_option_function<std::string>(
         "--Np", [&opt](const std::string& text) { opt.request.Np = text; },
         "strings of Ns cells in parallel (default 1)")
      ->type_name("N");
  // Sets a field of its own rather than opt.sign, and the exclusion keeps the two options from
  // being typed together, so no order of precedence between them has to be defined here.
  fit->add_flag("--flip-sign", opt.request.flipSign, "the same as --sign=flip")->excludes(sign);
  fit->add_option_function<std::string>(
         "--range", [&opt](const std::string& text) { opt.request.range = text; },
         "fit only the points with FROM <= V <= TO (V); the others keep their residuals")
      ->type_name("FROM:TO");
  fit->add_flag("--quadrant", opt.request.quadrant,
                "fit only the generating quadrant, 0 <= V <= Voc");
  fit->add_option("--loss", opt.loss,
                  "linear (least squares), soft-l1 or huber (robust, scale from the residuals' "
                  "median absolute deviation; the points beyond 3 of it are reported)")
      ->check(CLI::IsMember({"linear", "soft-l1", "huber"}))
      ->default_str("linear");
  fit->add_flag("--strict", opt.request.strict,
                "exit with 3 when the fit has warnings (the result is written all the same)");
  fit->add_option("--format", opt.format,
                  "output: summary (parameters, residuals, exact key points), csv "
                  "(V,I,I_fit,residual), json; with --batch or --batch-files csv (the default) "
                  "or json lines, one row per curve")
      ->check(CLI::IsMember({"summary", "csv", "json"}))
      ->default_str("summary");
  fit->add_option("--decimal-separator", opt.separator,
                  "one character, for the texts of --S, --T and the held parameters (the file "
                  "always has '.'); default: the decimal point of the user's locale");
  AddConditionsFitOptions(*fit, opt.conditions);
  return fit;
}

// Sets the process-wide separator from --decimal-separator of `command`, or
// from the user's locale without it; false with a message when it is not
// usable.
bool SetSeparator(const CLI::App& command, const std::string& separator, std::ostream& err) {
  // The locale is asked only when the option is absent. "--decimal-separator=" arrives as an empty
  // text with a count of 1, so it goes on to the check below instead of silently meaning the
  // locale.
  if (separator.empty() && command.count("--decimal-separator") == 0) {
    SetDecimalSeparator(UserDecimalSeparator());
    return true;
  }
  if (const std::string_view problem = DecimalSeparatorProblem(separator); !problem.empty()) {
    err << "orvane-cli: --decimal-separator " << problem << '\n';
    return false;
  }
  SetDecimalSeparator(separator[0]);
  return true;
}

// "--S --format=csv" hands the next option to --S as its text: any value
// that begins with "--" is refused (negative numbers begin with one "-").
bool CheckValue(std::string_view option, const std::string& text, std::ostream& err) {
  // "-0.5" passes and "--format=csv" is refused. An empty text passes too, since it is a possible
  // field text; whether it converts is decided later, by the conversion. The option name is given
  // without its dashes, as the message adds them.
  if (text.rfind("--", 0) != 0) return true;
  err << "orvane-cli: --" << option << " needs a value, not '" << text
      << "'\nRun with --help for more information.\n";
  return false;
}

// The error line's prefix: the option whose text did not convert, if any.
std::string ErrorPrefix(const Execution& record) {
  // Gives for example "orvane-cli: --Rs: " when the text of Rs did not convert, and the bare
  // "orvane-cli: " for an error that belongs to no single input.
  std::string prefix = "orvane-cli: ";
  if (record.error && record.error->input)
    prefix += "--" + std::string(kCellInputs[*record.error->input].name) + ": ";
  return prefix;
}

// Flushes both streams; a failure on either makes the run fail.
int Finish(std::ostream& out, std::ostream& err, int code) {
  // Cleared so that a value left by some earlier call is not reported as the cause of this
  // failure. If the stream had already failed before, the flush does not reach the system, errno
  // stays 0 and the message gives no cause.
  errno = 0;
  if (!out.flush()) {
    const int cause = errno;
    err << "orvane-cli: cannot write the output"
        << (cause != 0 ? std::string(": ") + std::strerror(cause) : std::string()) << '\n';
    err.flush();
    // A failed flush replaces whatever status the caller passed, a usage or signal status
    // included: lost output outranks the reason the run ended.
    return kExitFailed;
  }
  if (!err.flush()) return kExitFailed;
  return code;
}

// fit: one curve (FILE), a long table (--batch) or curve files
// (--batch-files), with the options each takes; "" when they fit together.
std::string FitSourceProblem(const CLI::App& command, const FitOptions& opt) {
  const FitRequest& request = opt.request;
  // Adds three truth values, so the sum is the number of sources typed: FILE together with --batch
  // gives 2 and is refused, none gives 0. Past the next two checks exactly one source is left,
  // which the rest of the function relies on.
  const int sources =
      (command.count("FILE") > 0) + request.batch.has_value() + request.batchFiles.has_value();
  if (sources == 0) return "needs FILE, --batch FILE or --batch-files LIST";
  if (sources > 1) return "takes one of FILE, --batch and --batch-files";
  // With one source certain, a missing FILE here means that one of the two batch options was
  // typed.
  if (opt.conditions.enabled && command.count("FILE") == 0)
    return "--conditions takes FILE, the series' table or index, not --batch or --batch-files";
  if (!request.batch && !request.batchFiles) {
    if (command.count("--jobs") > 0) return "--jobs needs --batch or --batch-files";
    return "";
  }
  // The format text is "summary" by default, so it is refused only when typed. Untyped, it passes
  // here and RunFitMode turns it into CSV rows.
  if (command.count("--format") > 0 && opt.format == "summary")
    return "--format=summary cannot be used with --batch or --batch-files (csv or json)";
  if (request.batch) {
    // These describe how to read a measured file, whereas the table of --batch has fixed columns
    // and units. With --batch-files they remain allowed.
    for (const char* name :
         {"--columns", "--voltage-unit", "--current-unit", "--current-density", "--sigma"}) {
      if (command.count(name) > 0)
        return std::string(name) +
               " cannot be used with --batch (the table's columns are curve, V [V], I [A] and "
               "sigma [A])";
    }
    // This can only be a typed auto, since the text is empty when --sign is absent. Leaving the
    // option out is therefore accepted with --batch, although the help names auto as the default.
    if (opt.sign == "auto")
      return "--sign=auto cannot be used with --batch (the currents are taken as they are: "
             "as-is or flip)";
  }
  return "";
}

// fit: the main command's options before it are usage errors.
int RunFitMode(const CLI::App& app, const CLI::App& command, FitOptions& opt, std::ostream& out,
               std::ostream& err, const StopRequest* stop) {
  // Main command and subcommand share names such as --S and --Ns. One typed before "fit" lands in
  // the main command's Options, which this function does not receive, so without this check it
  // would be dropped without a word.
  for (const CLI::Option* option : app.get_options()) {
    if (option->count() > 0) {
      err << "orvane-cli: " << option->get_name() << " cannot be used with fit (fit's options "
          << "follow it)\nRun with --help for more information.\n";
      return Finish(out, err, kExitUsage);
    }
  }
  FitRequest& request = opt.request;
  if (std::string problem = FitSourceProblem(command, opt); !problem.empty()) {
    err << "orvane-cli: fit: " << problem << "\nRun with --help for more information.\n";
    return Finish(out, err, kExitUsage);
  }
  // S and T are plain texts that hold a value whether typed or not, so the fact that the user
  // typed them has to be handed on separately. The parser's count is the one place that knows it.
  request.givenS = command.count("--S") > 0;
  request.givenT = command.count("--T") > 0;
  // A "summary" here is the untyped default as far as batches go, since FitSourceProblem has
  // refused the typed one, and it maps to CSV. For a single curve request.format, set further
  // down, keeps the three cases apart.
  request.batchFormat = opt.format == "json" ? BatchFormat::JsonLines : BatchFormat::Csv;
  // Comparing addresses makes sure that err really is the process's standard error before its
  // descriptor is asked about a terminal. A caller that passes another stream, such as a string
  // stream, gets no progress line.
  request.progress = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
  // The checks stop at the first bad value, here by short-circuiting and below by testing valid,
  // so the user sees one message rather than one for each option.
  bool valid = CheckValue("S", request.S, err) && CheckValue("T", request.T, err);
  for (std::size_t k = 0; k < kFitParameterCount && valid; ++k) {
    if (request.held[k]) valid = CheckValue(kFitParameterNames[k], *request.held[k], err);
  }
  if (valid && request.Ns) valid = CheckValue("Ns", *request.Ns, err);
  if (valid && request.Np) valid = CheckValue("Np", *request.Np, err);
  if (!valid || !SetSeparator(command, opt.separator, err)) return Finish(out, err, kExitUsage);
  ReadCurveOptions& reading = request.reading;
  if (!opt.columns.empty()) {
    // Accepts exactly one comma with text on both sides: "2,3" gives the columns "2" and "3",
    // while "V", ",I", "V," and "V,I,x" are refused. A header name that itself contains a comma
    // therefore has to be given by its number.
    const auto comma = opt.columns.find(',');
    if (comma == std::string::npos || comma == 0 || comma + 1 == opt.columns.size() ||
        opt.columns.find(',', comma + 1) != std::string::npos) {
      err << "orvane-cli: --columns: '" << opt.columns
          << "' is not two columns V,I (names or 1-based numbers)\n"
          << "Run with --help for more information.\n";
      return Finish(out, err, kExitUsage);
    }
    reading.voltageColumn = opt.columns.substr(0, comma);
    reading.currentColumn = opt.columns.substr(comma + 1);
  }
  // Without the option the request's unit is left untouched, so that a unit in the file's header
  // can still count. Mapping an empty text to volts here would override it.
  if (!opt.voltageUnit.empty()) reading.voltageUnit = ParseVoltageUnit(opt.voltageUnit);
  if (!opt.currentUnit.empty()) reading.currentUnit = ParseCurrentUnit(opt.currentUnit);
  // The dereference relies on ParseCurveSign knowing every word that the IsMember check of --sign
  // lets through; a word added there must be added to the parser as well.
  if (!opt.sign.empty()) reading.sign = *ParseCurveSign(opt.sign);
  // A range may begin with a negative voltage: "-0.1:0.5" has a single dash and passes.
  if (request.range && !CheckValue("range", *request.range, err))
    return Finish(out, err, kExitUsage);
  // The last case needs no test of its own, because the IsMember checks admit no other words. A
  // new loss or format must be added both there and in these chains, or it would run as Linear or
  // Summary.
  request.loss = opt.loss == "huber"     ? FitLoss::Huber
                 : opt.loss == "soft-l1" ? FitLoss::SoftL1
                                         : FitLoss::Linear;
  request.format = opt.format == "json"  ? FitFormat::Json
                   : opt.format == "csv" ? FitFormat::Csv
                                         : FitFormat::Summary;
  if (opt.conditions.enabled) {
    // Later finds overwrite earlier ones, so the message names one option even if several are out
    // of place: with --T and a held parameter both typed, it names the held parameter.
    std::string misplaced;
    if (command.count("--T") > 0) misplaced = "--T";
    for (std::size_t k = 0; k < kFitParameterCount; ++k) {
      if (request.held[k]) misplaced = "--" + std::string(kFitParameterNames[k]);
    }
    if (!misplaced.empty()) {
      err << "orvane-cli: fit: " << misplaced << " cannot be used with --conditions (each "
          << "curve has its T; the fit is of all five)\nRun with --help for more information.\n";
      return Finish(out, err, kExitUsage);
    }
    return Finish(out, err, RunConditionsFit(request, opt.conditions, out, err, stop));
  }
  // Asking the count of an unregistered name throws, so these names must match those registered on
  // the fit command; an option renamed there has to be renamed here too.
  for (const char* option :
       {"--material", "--alpha-Jsc", "--Eg-ref", "--dEgdT", "--fit-alpha", "--fit-Eg"}) {
    if (command.count(option) > 0) {
      err << "orvane-cli: fit: " << option << " needs --conditions\n"
          << "Run with --help for more information.\n";
      return Finish(out, err, kExitUsage);
    }
  }
  return Finish(out, err, RunFit(request, out, err, stop));
}

// datasheet: the main command's options before it are usage errors.
int RunDatasheetMode(const CLI::App& app, const CLI::App& command, const DatasheetOptions& opt,
                     std::ostream& out, std::ostream& err) {
  for (const CLI::Option* option : app.get_options()) {
    if (option->count() > 0) {
      err << "orvane-cli: " << option->get_name() << " cannot be used with datasheet "
          << "(datasheet's options follow it)\nRun with --help for more information.\n";
      return Finish(out, err, kExitUsage);
    }
  }
  // The subcommand is passed, not app, because SetSeparator asks it whether --decimal-separator
  // was typed, and after "datasheet" that option is the subcommand's own.
  if (!SetSeparator(command, opt.separator, err)) return Finish(out, err, kExitUsage);
  return Finish(out, err, RunDatasheet(opt, out, err));
}

// The seven texts of `opt` taken as reference parameters and replaced by
// those of the cell at the conditions (texts that convert back to the same
// doubles). Returns the conditions, or nullopt after the reason on err.
std::optional<OperatingConditions> TranslateTexts(Options& opt, std::ostream& err) {
  const auto convert = [&](const char* option, const std::string& text,
                           double fallback) -> std::optional<double> {
    // Covers both an option left out and one typed with an empty text, so "--G=" means the
    // reference irradiance.
    if (text.empty()) return fallback;
    try {
      return ParseInput(text);
    } catch (const Exception& e) {
      err << "orvane-cli: " << option << ": " << ErrorBoxText(e.Message()) << '\n';
      return std::nullopt;
    }
  };
  std::size_t failed = 0;
  ReferenceCell ref;
  try {
    ref.cell = ParseCellParameters([&](std::size_t i) { return opt.texts[i]; }, &failed);
  } catch (const Exception& e) {
    err << "orvane-cli: --" << kCellInputs[failed].name << ": " << ErrorBoxText(e.Message())
        << '\n';
    return std::nullopt;
  }
  // The dereference relies on the name being in the table: a typed one has passed IsMember over
  // kMaterials, and an untyped one is the name of kDefaultMaterial.
  const Material& material = *FindMaterial(opt.material);
  // Each conversion runs only if the one before it succeeded, so a single message is written, for
  // the first bad text. It also means that a value in degdt implies values in all five, which is
  // why one test suffices before they are dereferenced.
  const auto G = convert("--G", opt.G, kReferenceIrradiance);
  const auto T = G ? convert("--Tcell", opt.Tcell, kReferenceTemperature) : std::nullopt;
  const auto alpha = T ? convert("--alpha-Jsc", opt.alphaJsc, 0) : std::nullopt;
  const auto eg = alpha ? convert("--Eg-ref", opt.EgRef, material.EgRef) : std::nullopt;
  const auto degdt = eg ? convert("--dEgdT", opt.dEgdT, material.dEgdT) : std::nullopt;
  if (!degdt) return std::nullopt;
  ref.alphaJsc = *alpha;
  ref.EgRef = *eg;
  ref.dEgdT = *degdt;
  const OperatingConditions at{*G, *T};
  if (at.G == 0) {
    err << "orvane-cli: --G: 0 W/m^2 is a dark cell, which has no illuminated curve or key "
           "points to compute\n";
    return std::nullopt;
  }
  CellParameters p;
  try {
    p = TranslateCell(ref, at);
  } catch (const EDomainError& e) {
    err << "orvane-cli: operating conditions: " << e.Message() << '\n';
    return std::nullopt;
  }
  // The runs that follow take texts, not doubles, so the translated cell is passed on by
  // overwriting all seven, T included. From here on opt.texts no longer holds what the user typed.
  for (std::size_t i = 0; i < kCellInputs.size(); ++i)
    opt.texts[i] = FormatInput(p.*kCellInputs[i].member);
  return at;
}

// --batch: the options that do not apply to it are usage errors.
int RunBatchMode(const CLI::App& app, const Options& opt, const ModuleLayout& layout,
                 std::ostream& out, std::ostream& err, const StopRequest* stop) {
  std::string misplaced;
  // As each check overwrites misplaced, the last match is the one reported: --S together with
  // --trace names --trace. The order of the checks decides the message, not whether the run is
  // refused.
  for (const CellInput& input : kCellInputs) {
    if (app.count("--" + std::string(input.name)) > 0) misplaced = "--" + std::string(input.name);
  }
  if (opt.trace) misplaced = "--trace";
  if (opt.stats) misplaced = "--stats";
  if (app.count("--curve") > 0) misplaced = "--curve";
  if (app.count("--vary") > 0) misplaced = "--vary";
  // The format is "summary" by default, so the count is needed to tell a typed one, which is
  // refused, from the untyped one, which becomes CSV below.
  if (opt.format == "summary" && app.count("--format") > 0) misplaced = "--format=summary";
  for (const char* option : kConditionOptions) {
    if (app.count(option) > 0) misplaced = option;
  }
  if (!misplaced.empty()) {
    err << "orvane-cli: " << misplaced << " cannot be used with --batch\n"
        << "Run with --help for more information.\n";
    return Finish(out, err, kExitUsage);
  }
  BatchOptions options;
  options.format = opt.format == "json" ? BatchFormat::JsonLines : BatchFormat::Csv;
  options.sweep = opt.sweep;
  options.solver = opt.solver == "scan" ? SolverKind::Scan : SolverKind::Fast;
  // hardware_concurrency may return 0 when the number of cores cannot be found, hence the lower
  // bound of 1; a pool without threads would never finish a block.
  options.jobs = opt.jobs > 0 ? opt.jobs : std::max(1u, std::thread::hardware_concurrency());
  options.progress = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
  options.stop = stop != nullptr ? &stop->stop : nullptr;
  // Set only when typed, although layout holds usable values either way. A set option makes
  // ResolveHeader refuse a column of the same name, so passing the default 1 on would reject every
  // table that has its own Ns or Np column.
  if (app.count("--Ns") > 0) options.Ns = layout.Ns;
  if (app.count("--Np") > 0) options.Np = layout.Np;

  if (opt.batch.empty()) {
    err << "orvane-cli: --batch needs a file name, or - for standard input\n";
    return Finish(out, err, kExitUsage);
  }
  Input input;
  // An input that cannot be opened ends as a usage error, while one that fails during reading ends
  // as a failed run further down. The stop flag is handed to the input as well, so that a wait for
  // data can end when a stop is requested.
  if (std::string problem; !input.Open(opt.batch, problem, options.stop)) {
    err << "orvane-cli: --batch: cannot open " << EscapeControlCharacters(input.Label()) << ": "
        << problem << '\n';
    return Finish(out, err, kExitUsage);
  }
  // With 0, for an input of unknown size such as a pipe, the progress line shows the row count
  // without the bar and the percentage.
  options.inputBytes = input.RegularFileSize();
  // The stream borrows the buffer and does not own it, so input has to outlive in and the whole of
  // RunBatch, whose reader takes its bytes straight from that buffer.
  std::istream in(&input.Buffer());

  BatchSummary summary = RunBatch(in, out, err, options);
  // A signal while the header was awaited ends the input early: that is no
  // fault of the header.
  if (summary.headerError && stop != nullptr && stop->stop.load()) {
    summary.headerError.reset();
    summary.stopped = true;
  }
  if (summary.headerError) {
    err << "orvane-cli: --batch: " << EscapeControlCharacters(*summary.headerError) << '\n';
    return Finish(out, err, kExitUsage);
  }
  if (summary.readError) {
    err << "orvane-cli: --batch: cannot read " << EscapeControlCharacters(input.Label()) << ": "
        << *summary.readError;
    if (summary.rows > 0) err << " (after " << summary.rows << " rows)";
    err << '\n';
    return Finish(out, err, kExitFailed);
  }
  // Has to come before the check for failed rows: sweeps cut short by the stop are written as rows
  // that failed with EStopped, so a stopped run would otherwise be reported as one with bad rows.
  if (summary.stopped) {
    const int signal = stop != nullptr ? stop->signal.load() : 0;
    err << "orvane-cli: stopped by signal " << signal << " after " << summary.rows << " rows\n";
    return Finish(out, err, kExitSignalBase + signal);
  }
  // The failed rows are in the output all the same, with their error_kind and error_message filled
  // in. This status tells a script to look for them; it does not mean that the output is
  // incomplete.
  if (summary.failed > 0) {
    err << "orvane-cli: " << summary.failed << " of " << summary.rows << " rows failed\n";
    return Finish(out, err, kExitFailed);
  }
  return Finish(out, err, kExitOk);
}

// Parses the arguments into app: the exit status where the run ends here
// (help or version written, or a usage error under `prefix`), nothing
// where it goes on.
std::optional<int> Parse(CLI::App& app, int argc, const char* const* argv, const char* prefix,
                         std::ostream& out, std::ostream& err) {
  std::vector<std::string> args = SplitEmptyAssignments(argc, argv);
  std::reverse(args.begin(), args.end());  // CLI11 takes the vector in reverse order
  // The help and version exceptions derive from ParseError, so their handlers must stand before
  // the general one, or --help would end as a usage error.
  try {
    app.parse(args);
  } catch (const CLI::CallForHelp&) {
    // The library passes the request on to a subcommand that was selected, so "fit --help" prints
    // the options of fit although app is asked here.
    out << app.help();
    return Finish(out, err, kExitOk);
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << '\n';
    return Finish(out, err, kExitOk);
  } catch (const CLI::ParseError& e) {
    err << prefix << e.what() << "\nRun with --help for more information.\n";
    return Finish(out, err, kExitUsage);
  }
  return std::nullopt;
}

// plot FILE: the main command's options for the cell and --vary, and the
// picture's own (--dpi, --semilog); checked here, drawn by the helper.
int RunPlotMode(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  // Plot has a full parser of its own instead of being a subcommand, so the cell's options are
  // typed after "plot" under the same names, bound and defaulted by the same AddOptions.
  Options opt;
  CLI::App app{
      "Draws the exact view's charts (the I-V curve with the sweep's points, the power, "
      "a family with --vary) into FILE: SVG, PNG or PDF by its suffix, without a "
      "display.",
      "orvane-cli plot"};
  AddOptions(app, opt);
  std::string file;
  int dpi = 300;
  bool semilog = false;
  app.add_option("FILE", file, "the picture: a name ending in .svg, .png or .pdf")->required();
  app.add_option("--dpi", dpi, "PNG: dots per inch (the window's 96 per inch of the picture)")
      ->check(CLI::Range(24, 2400))
      ->default_str("300");
  app.add_flag("--semilog", semilog, "the I-V chart as |I| on a logarithmic axis");
  std::string fitFile;
  app.add_option("--fit", fitFile,
                 "a measured curve (a CSV file, as orvane-cli fit reads it with its defaults): "
                 "the cell fitted to it, with S and T from the options, drawn with the measured "
                 "points and the residuals' chart below");
  if (const std::optional<int> done = Parse(app, argc, argv, "orvane-cli: plot: ", out, err))
    return *done;
  for (const char* name : {"--format", "--trace", "--stats", "--exact", "--curve", "--batch",
                           "--jobs", "--sweep", "--Ns", "--Np"}) {
    if (app.count(name) > 0) {
      err << "orvane-cli: plot: " << name << " cannot be used with plot\n"
          << "Run with --help for more information.\n";
      return Finish(out, err, kExitUsage);
    }
  }
  for (std::size_t i = 0; i < kCellInputs.size(); ++i) {
    if (!CheckValue(kCellInputs[i].name, opt.texts[i], err)) return Finish(out, err, kExitUsage);
  }
  std::string suffix = std::filesystem::path(file).extension().string();
  // Makes "curve.SVG" as good as "curve.svg" for the check; the file name itself is passed on as
  // typed. The parameter is an unsigned char because tolower is undefined for negative values,
  // which bytes above 127 have where char is signed.
  std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (suffix != ".svg" && suffix != ".png" && suffix != ".pdf") {
    err << "orvane-cli: plot: '" << EscapeControlCharacters(file)
        << "' must end in .svg, .png or .pdf\nRun with --help for more information.\n";
    return Finish(out, err, kExitUsage);
  }
  std::optional<ParameterSeries> series;
  if (app.count("--vary") > 0) {
    std::string problem;
    // This may run before SetSeparator because the numbers of a series are written with '.'
    // whatever the separator is. The seven texts are different: their conversion has to wait until
    // after it.
    series = ParseParameterSeries(opt.vary, problem);
    if (!series) {
      err << "orvane-cli: --vary: " << problem << "\nRun with --help for more information.\n";
      return Finish(out, err, kExitUsage);
    }
    if (app.count("--" + std::string(kCellInputs[series->input].name)) > 0) {
      err << "orvane-cli: --" << kCellInputs[series->input].name
          << " cannot be used with --vary for the same input\n";
      return Finish(out, err, kExitUsage);
    }
    opt.texts[series->input] = kCellInputs[series->input].defaultText;
  }
  if (!SetSeparator(app, opt.separator, err)) return Finish(out, err, kExitUsage);
  // The texts convert here, so that the window never meets one that does not.
  std::size_t failed = 0;
  try {
    // Called for its exceptions alone. The converted cell is dropped, since the helper receives
    // the texts; failed gives the index of the text that stopped the conversion, for the message.
    ParseCellParameters([&](std::size_t i) -> const std::string& { return opt.texts[i]; }, &failed);
  } catch (const Exception& e) {
    err << "orvane-cli: --" << kCellInputs[failed].name << ": " << ErrorBoxText(e.Message())
        << '\n';
    return Finish(out, err, kExitFailed);
  }
  if (!fitFile.empty() && series) {
    err << "orvane-cli: plot: --fit cannot be used with --vary\n"
        << "Run with --help for more information.\n";
    return Finish(out, err, kExitUsage);
  }
  // The helper reads these by position, so the order is fixed: file, dpi, semilog, separator, fit
  // file, the seven texts, then with --vary the input's index and its values. An empty fit file is
  // still passed, to keep the places after it. Without --vary that makes 5 + 7 = 12 arguments;
  // --vary=Rs:0.1,1,10 adds 1 + 3 and makes 16.
  std::vector<std::string> helperArgs{file, std::to_string(dpi), semilog ? "1" : "0",
                                      std::string(1, DecimalSeparator()), fitFile};
  for (const std::string& text : opt.texts) helperArgs.push_back(text);
  if (series) {
    helperArgs.push_back(std::to_string(series->input));
    for (const double v : series->values) helperArgs.push_back(FullPrecisionText(v));
  }
  // If out has already failed, the run ends here, before the helper is started and a picture
  // drawn.
  if (!out.flush()) return Finish(out, err, kExitFailed);
  return Finish(out, err, RunPlotHelper(helperArgs, err));
}

}  // namespace

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const StopRequest* stop) {
  Options opt;
  // Recognized only as the very first argument and before the main parser is built, because that
  // parser has no plot command. Passing argc - 1 and argv + 1 puts "plot" where the program name
  // is expected.
  if (argc >= 2 && std::string_view(argv[1]) == "plot")
    return RunPlotMode(argc - 1, argv + 1, out, err);
  CLI::App app{
      "Computes the I-V curve of an illuminated solar cell (single-diode model with series and\n"
      "shunt resistance) and its figures of merit, as the Orvane window does on Execute.\n"
      "Each parameter is a text converted exactly as the window's input field converts it.",
      "orvane-cli"};
  // The three option objects are bound by reference to the parser, so they live in this function,
  // beside app, and not inside the helpers that register them.
  AddOptions(app, opt);
  FitOptions fitOptions;
  CLI::App* fit = AddFitCommand(app, fitOptions);
  DatasheetOptions datasheetOptions;
  CLI::App* datasheet = AddDatasheetCommand(app, datasheetOptions);
  app.footer(
      "orvane-cli fit FILE fits the cell to a measured curve; orvane-cli fit --help lists "
      "its options.\norvane-cli datasheet --Isc A --Voc V --Imp A --Vmp V --alpha-Isc A/K "
      "--beta-Voc V/K --Ns N solves a module's reference parameters from its datasheet; "
      "orvane-cli datasheet --help lists its options.\norvane-cli plot FILE.svg|png|pdf draws "
      "the exact view's charts; orvane-cli plot --help lists its options.");

  if (const std::optional<int> done = Parse(app, argc, argv, "orvane-cli: ", out, err))
    return *done;
  // The subcommands branch off before any check of the main options below; those checks concern a
  // cell given on the main command line, and each subcommand's function refuses main options typed
  // before it.
  if (fit->parsed()) return RunFitMode(app, *fit, fitOptions, out, err, stop);
  if (datasheet->parsed()) return RunDatasheetMode(app, *datasheet, datasheetOptions, out, err);
  if (app.count("--batch") == 0 && (app.count("--jobs") > 0 || opt.sweep)) {
    err << "orvane-cli: --jobs and --sweep need --batch\nRun with --help for more information.\n";
    return Finish(out, err, kExitUsage);
  }
  for (std::size_t i = 0; i < kCellInputs.size(); ++i) {
    if (!CheckValue(kCellInputs[i].name, opt.texts[i], err)) return Finish(out, err, kExitUsage);
  }
  if (!CheckValue("Ns", opt.Ns, err) || !CheckValue("Np", opt.Np, err))
    return Finish(out, err, kExitUsage);
  // A module's layout applies to the exact parts only: where only the sweep
  // runs, --Ns and --Np would change nothing, and are refused.
  for (const char* name : {"--Ns", "--Np"}) {
    if (app.count(name) > 0 && !opt.exact && app.count("--curve") == 0 &&
        app.count("--batch") == 0 && app.count("--vary") == 0) {
      err << "orvane-cli: " << name
          << " needs --exact, --curve, --vary or --batch (the sweep computes "
          << "one cell)\nRun with --help for more information.\n";
      return Finish(out, err, kExitUsage);
    }
  }
  // Must stand before the first conversion, which is that of the module counts just below. The
  // checks above it look at texts and counts of options only.
  if (!SetSeparator(app, opt.separator, err)) return Finish(out, err, kExitUsage);
  ModuleLayout layout;
  // Pairs each option's text with the layout member it fills. Ns comes first, and the first count
  // that does not convert ends the run, so one message is written at most.
  for (const auto& [name, text, count] :
       {std::tuple{"Ns", &opt.Ns, &layout.Ns}, std::tuple{"Np", &opt.Np, &layout.Np}}) {
    std::string problem;
    const std::optional<double> value = ConvertModuleCount(name, *text, problem);
    if (!value) {
      err << "orvane-cli: " << problem << '\n';
      // A text that does not convert ends as a failed run, not as a usage error, and the same
      // holds for the cell inputs and the condition texts.
      return Finish(out, err, kExitFailed);
    }
    *count = *value;
  }

  // Taken before the conditions, --vary and --curve are looked at, since RunBatchMode refuses all
  // of them itself, with a message that names --batch.
  if (app.count("--batch") > 0) return RunBatchMode(app, opt, layout, out, err, stop);
  std::optional<OperatingConditions> conditions;
  // Goes by what was typed, not by the values: --material alone is enough, and G and the cell
  // temperature then take their reference values, 1000 W/m^2 and 298.15 K.
  if (std::any_of(std::begin(kConditionOptions), std::end(kConditionOptions),
                  [&](const char* option) { return app.count(option) > 0; })) {
    if (app.count("--T") > 0) {
      err << "orvane-cli: --T cannot be used with the operating conditions (the reference "
             "parameters are at 298.15 K; the cell's temperature is --Tcell)\n"
             "Run with --help for more information.\n";
      return Finish(out, err, kExitUsage);
    }
    if (app.count("--vary") > 0) {
      err << "orvane-cli: --vary cannot be used with the operating conditions\n"
             "Run with --help for more information.\n";
      return Finish(out, err, kExitUsage);
    }
    // Replaces opt.texts with the translated cell, so it must run before the curve and the sweep
    // below, which read those texts. The returned conditions are kept for the efficiency at the
    // end.
    conditions = TranslateTexts(opt, err);
    if (!conditions) return Finish(out, err, kExitFailed);
  }
  if (app.count("--vary") > 0) {
    std::string problem;
    const std::optional<ParameterSeries> series = ParseParameterSeries(opt.vary, problem);
    if (!series) {
      err << "orvane-cli: --vary: " << problem << "\nRun with --help for more information.\n";
      return Finish(out, err, kExitUsage);
    }
    const std::string varied(kCellInputs[series->input].name);
    if (app.count("--" + varied) > 0) {
      err << "orvane-cli: --" << varied << " cannot be used with --vary=" << varied
          << ":… (the series gives its values)\nRun with --help for more information.\n";
      return Finish(out, err, kExitUsage);
    }
    const VaryFormat format = opt.format == "json"  ? VaryFormat::Json
                              : opt.format == "csv" ? VaryFormat::Csv
                                                    : VaryFormat::Summary;
    return Finish(out, err, WriteVary(opt.texts, *series, format, layout, out, err));
  }
  if (app.count("--curve") > 0) {
    std::string problem;
    const std::optional<CurveRange> range = ParseCurveRange(opt.curve, problem);
    if (!range) {
      err << "orvane-cli: --curve: " << problem << "\nRun with --help for more information.\n";
      return Finish(out, err, kExitUsage);
    }
    // Whatever is not json is written as CSV, the default "summary" included, so --curve works
    // without a --format.
    return Finish(out, err,
                  WriteExactCurve(opt.texts, *range, opt.format == "json", out, err, layout, stop));
  }

  // Computes first and writes afterwards: the record holds the events, results and any error, and
  // the writers below choose what to show of it. A null stop means a run that cannot be cancelled.
  Execution record = Execute(opt.texts, opt.solver == "scan" ? SolverKind::Scan : SolverKind::Fast,
                             opt.exact, stop != nullptr ? &stop->stop : nullptr, layout);
  // At the conditions the exact efficiency counts the incident power there.
  if (conditions && record.exact && record.exact->points) {
    // Only u is replaced; the other key points already belong to the translated cell. S is read
    // again from its text, which TranslateTexts has just written. The incident power grows with G,
    // so the same Pmax gives twice the efficiency at 500 W/m^2 that it gives at 1000.
    ExactKeyPoints& k = *record.exact->points;
    k.u = EfficiencyAt(k.Pmax, conditions->G, ParseInput(opt.texts[InputIndex(&CellParameters::S)]),
                       layout);
  }
  // --trace takes precedence over --format, whichever was typed first.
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
  // Checked after the writers have run, so what was computed before an error or a stop is still
  // written, and the message and the status come on top of it.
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
