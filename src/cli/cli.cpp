#include "cli.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "orvane/cell_model.h"
#include "orvane/exceptions.h"
#include "orvane/exact_keypoints.h"
#include "orvane/number_text.h"
#include "orvane/sweep.h"
#include "orvane/trace.h"

namespace orvane::cli {
namespace {

// One input: its option name, the field it stands for and its default text.
struct Input {
  const char* name;
  double CellParameters::*field;
  const char* defaultText;
  const char* help;
};

constexpr Input kInputs[] = {
    {"S", &CellParameters::S, "0.5", "cell area [cm^2]"},
    {"Jo", &CellParameters::Jo, "1e-13", "saturation current density [A/cm^2]"},
    {"Jph", &CellParameters::Jph, "0.01", "photocurrent density [A/cm^2]"},
    {"Rs", &CellParameters::Rs, "10", "series resistance [ohm]"},
    {"Rsh", &CellParameters::Rsh, "50000", "shunt resistance [ohm]"},
    {"n", &CellParameters::n, "1", "diode ideality factor"},
    {"T", &CellParameters::T, "300", "cell temperature [K]"},
};
constexpr int kInputCount = static_cast<int>(std::size(kInputs));

// Receives the sweep like the window does: field texts as the result fields
// would show them, the curve, the progress position, and the trace.
class RecordingView : public ISweepView {
 public:
  RecordingView() { fields_.fill(" "); }

  void SetProgress(int position) override {
    progress_ = position;
    trace_.SetProgress(position);
  }
  void AddCurvePoint(double V, double I) override {
    points_.push_back({V, I});
    trace_.AddCurvePoint(V, I);
  }
  void ShowResult(ResultId id, double value) override {
    fields_[static_cast<int>(id)] = FormatResult(value);
    raw_[static_cast<int>(id)] = value;
    trace_.ShowResult(id, value);
  }
  void ClearCurve() { points_.clear(); }

  std::array<std::string, 7> fields_;
  std::array<std::optional<double>, 7> raw_;
  std::vector<std::array<double, 2>> points_;
  int progress_ = 0;
  TraceWriter trace_;
};

struct Options {
  std::string texts[kInputCount];
  std::string format = "summary";
  std::string solver = "fast";
  std::string separator;
  bool trace = false;
  bool stats = false;
  bool exact = false;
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

std::string UnitSuffix(ResultId id) {
  switch (id) {
    case ResultId::Voc: return " [V]";
    case ResultId::Isc: return " [A]";
    case ResultId::Pmax: return " [W]";
    case ResultId::FF: return "";
    case ResultId::u: return " [%]";
    case ResultId::Roc:
    case ResultId::Rsc: return " [Ω]";
  }
  return "";
}

std::string G17(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

}  // namespace

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  Options opt;
  CLI::App app{
      "Computes the I-V curve of an illuminated solar cell (single-diode model with series and\n"
      "shunt resistance) and its figures of merit, as the Orvane window does on Execute.\n"
      "Each parameter is a text converted exactly as the window's input field converts it.",
      "orvane-cli"};
  app.set_version_flag("--version", std::string("orvane-cli ") + ORVANE_VERSION);
  for (int i = 0; i < kInputCount; ++i) {
    opt.texts[i] = kInputs[i].defaultText;
    app.add_option(std::string("--") + kInputs[i].name, opt.texts[i], kInputs[i].help)
        ->type_name("TEXT")
        ->default_str(kInputs[i].defaultText);
  }
  app.add_option("--format", opt.format, "output: summary (result fields), csv (V,I), json")
      ->check(CLI::IsMember({"summary", "csv", "json"}))
      ->default_str("summary");
  app.add_flag("--trace", opt.trace,
               "print the event stream instead: progress, point, result and error lines");
  app.add_option("--solver", opt.solver, "fast (default) or scan (the literal upward scan)")
      ->check(CLI::IsMember({"fast", "scan"}))
      ->default_str("fast");
  app.add_option("--decimal-separator", opt.separator,
                 "one character; default: the decimal point of the user's locale");
  app.add_flag("--exact", opt.exact,
               "add the exact key points of the model equation (summary and json)");
  app.add_flag("--stats", opt.stats,
               "print evaluations, fallback-voltages and calculation-seconds to stderr");

  std::vector<std::string> args = SplitEmptyAssignments(argc, argv);
  std::reverse(args.begin(), args.end());  // CLI11 takes the vector in reverse order
  try {
    app.parse(args);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitOk;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << '\n';
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    err << "orvane-cli: " << e.what() << "\nRun with --help for more information.\n";
    return kExitUsage;
  }
  if (!opt.separator.empty() || app.count("--decimal-separator") > 0) {
    if (opt.separator.size() != 1) {
      err << "orvane-cli: --decimal-separator takes exactly one single-byte character\n";
      return kExitUsage;
    }
    SetDecimalSeparator(opt.separator[0]);
  } else {
    SetDecimalSeparator(UserDecimalSeparator());
  }

  // Execute, as the window's button does it.
  RecordingView view;
  view.ClearCurve();
  CellParameters p;
  std::optional<double> parsed[kInputCount];
  SweepStats stats;
  double seconds = 0;
  std::optional<std::string> errorKind, errorText;
  try {
    for (int i = 0; i < kInputCount; ++i) {
      parsed[i] = ParseInput(opt.texts[i]);
      p.*kInputs[i].field = *parsed[i];
    }
    SweepOptions sweep;
    sweep.solver = opt.solver == "scan" ? SolverKind::Scan : SolverKind::Fast;
    sweep.stats = &stats;
    const auto start = std::chrono::steady_clock::now();
    try {
      RunSweep(p, view, sweep);
    } catch (...) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      throw;
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } catch (const Exception& e) {
    errorKind = std::string(e.ClassName());
    errorText = ErrorBoxText(e.Message());
    view.trace_.AddError(e);
  }

  // The exact key points need all seven numbers; a failed sweep does not
  // stand in their way.
  ExactResult exact;
  bool allParsed = true;
  for (auto& v : parsed) allParsed = allParsed && v.has_value();
  if (opt.exact) {
    if (allParsed) {
      exact = ComputeExactKeyPoints(p);
    } else {
      exact.reason = "the inputs did not convert";
    }
  }

  if (opt.trace) {
    out << view.trace_.Text();
  } else if (opt.format == "csv") {
    out << "V,I\n";
    for (auto& pt : view.points_) out << G17(pt[0]) << ',' << G17(pt[1]) << '\n';
  } else if (opt.format == "json") {
    using nlohmann::ordered_json;
    ordered_json j;
    ordered_json inputs = ordered_json::object(), params = ordered_json::object();
    for (int i = 0; i < kInputCount; ++i) {
      inputs[kInputs[i].name] = opt.texts[i];
      params[kInputs[i].name] = parsed[i] ? ordered_json(*parsed[i]) : ordered_json(nullptr);
    }
    j["inputs"] = inputs;
    j["parameters"] = params;
    ordered_json points = ordered_json::array();
    for (auto& pt : view.points_) points.push_back({pt[0], pt[1]});
    j["points"] = points;
    ordered_json fields = ordered_json::object(), figures = ordered_json::object();
    for (ResultId id : kAllResults) {
      const int k = static_cast<int>(id);
      fields[std::string(ResultName(id))] = view.fields_[k];
      figures[std::string(ResultName(id))] =
          view.raw_[k] ? ordered_json(*view.raw_[k]) : ordered_json(nullptr);
    }
    j["fields"] = fields;
    j["figures"] = figures;
    j["progress"] = view.progress_;
    j["error"] = errorKind ? ordered_json{{"kind", *errorKind}, {"message", *errorText}}
                           : ordered_json(nullptr);
    j["evaluations"] = stats.evaluations;
    if (opt.exact) {
      if (exact.points) {
        const ExactKeyPoints& k = *exact.points;
        j["exact"] = {{"Voc", k.Voc}, {"Isc", k.Isc}, {"Pmax", k.Pmax},
                      {"Vmp", k.Vmp}, {"Imp", k.Imp}, {"FF", k.FF},
                      {"u", k.u},     {"Roc", k.Roc}, {"Rsc", k.Rsc}};
      } else {
        j["exact"] = nullptr;
        j["exact_reason"] = exact.reason;
      }
    }
    out << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  } else {
    for (ResultId id : kAllResults) {
      out << ResultName(id) << " = " << view.fields_[static_cast<int>(id)] << UnitSuffix(id)
          << '\n';
    }
    if (opt.exact) {
      out << "\nExact key points of the model equation:\n";
      if (exact.points) {
        const ExactKeyPoints& k = *exact.points;
        const struct {
          const char* label;
          double value;
          const char* unit;
        } rows[] = {{"Voc", k.Voc, " [V]"}, {"Isc", k.Isc, " [A]"}, {"Pmax", k.Pmax, " [W]"},
                    {"Vmp", k.Vmp, " [V]"}, {"Imp", k.Imp, " [A]"}, {"FF", k.FF, ""},
                    {"u", k.u, " [%]"},     {"Roc", k.Roc, " [Ω]"}, {"Rsc", k.Rsc, " [Ω]"}};
        for (const auto& row : rows) out << row.label << " = " << G17(row.value) << row.unit << '\n';
      } else {
        out << "none: " << exact.reason << '\n';
      }
    }
  }

  if (opt.stats) {
    char secs[64];
    std::snprintf(secs, sizeof secs, "%.9f", seconds);
    err << "evaluations " << stats.evaluations << '\n'
        << "fallback-voltages " << stats.fallbackVoltages << '\n'
        << "calculation-seconds " << secs << '\n';
  }
  if (errorText) {
    err << "orvane-cli: " << *errorText << '\n';
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace orvane::cli
