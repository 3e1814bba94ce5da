/*
 * Fits one set of reference parameters to a series of curves and prints the result as a summary,
 * CSV or JSON. RunConditionsFit converts the option texts, has ReadSeries load the curves, passes
 * both to FitConditions and formats what comes back. The helpers report bad input by throwing
 * ConditionsInputError, which RunConditionsFit turns into one message and exit code 1. A raised
 * stop flag is tested after the reading and again after the fit, because a read cut short can look
 * like a bad file.
 */
#include "conditions_fit_command.h"

#include <CLI/CLI.hpp>
#include <atomic>
#include <charconv>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "execute.h"
#include "input.h"
#include "json_records.h"
#include "orvane/cell_inputs.h"
#include "orvane/conditions_fit.h"
#include "orvane/exceptions.h"
#include "orvane/measured_curve.h"
#include "orvane/number_text.h"
#include "orvane/trace.h"
#include "writers.h"

namespace orvane::cli {
namespace {

// Carries the finished message text from a helper straight to RunConditionsFit, the one place that
// catches it.
struct ConditionsInputError {
  std::string message;
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // The '\r' is trimmed at the end only: std::getline leaves it there on lines that end in CRLF.
  // The result is a view into the caller's text and must not outlive it.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::vector<std::string> SplitFields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    // Without a further comma, comma is npos and substr clips the huge length to the rest of the
    // line. A trailing comma gives a last empty field: "a, b," becomes "a", "b", "". Quotes have
    // no special meaning here.
    fields.emplace_back(Trim(line.substr(start, comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return fields;
}

// The whole of `file`; a wait for a FIFO's writer or for data ends at `stop`
// (the text read so far, which the caller then drops).
std::string ReadInput(const std::string& file, const std::atomic<bool>* stop) {
  Input input;
  if (std::string problem; !input.Open(file, problem, stop))
    throw ConditionsInputError{"cannot open " + input.Label() + ": " + problem};
  try {
    return input.ReadAll();
  } catch (const InputReadError& e) {
    throw ConditionsInputError{"cannot read " + input.Label() + ": " + e.reason};
  }
}

double Number(const std::string& where, std::string_view name, const std::string& text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars ignores the locale and stops at the first character it cannot use, so the end must
  // be checked as well: "12x" parses 12 and is refused for the rest. A leading '+' and a value
  // beyond the double range, such as 1e999, are refused too.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    throw ConditionsInputError{where + ": " + std::string(name) + ": not a number: '" + text + "'"};
  return value;
}

// Option texts go through ParseInput, which follows the current decimal separator, while the
// numbers of the series go through Number and need ".".
double Convert(const std::string& option, const std::string& text) {
  try {
    return ParseInput(text);
  } catch (const Exception& e) {
    throw ConditionsInputError{"--" + option + ": " + ErrorBoxText(e.Message())};
  }
}

// ids[i] names curves[i]: both vectors grow together, and the output pairs them by index.
struct Series {
  std::vector<std::string> ids;
  std::vector<ConditionsCurve> curves;
};

Series ReadSeries(const FitRequest& request, const std::atomic<bool>* stop) {
  const std::string text = ReadInput(request.file, stop);
  const std::string label = request.file == "-" ? "standard input" : request.file;
  std::istringstream lines(text);
  std::string line;
  std::size_t number = 0;
  std::vector<std::string> header;
  while (header.empty() && std::getline(lines, line)) {
    ++number;
    std::string_view t = Trim(line);
    // A byte order mark would otherwise become part of the first column's name or hide a '#'.
    if (t.starts_with("\xEF\xBB\xBF")) t.remove_prefix(3);
    if (t.empty() || t.front() == '#') continue;
    header = SplitFields(t);
  }
  std::map<std::string, std::size_t> column;
  for (std::size_t i = 0; i < header.size(); ++i) column.emplace(header[i], i);
  const auto has = [&](std::initializer_list<const char*> names) {
    for (const char* n : names) {
      if (!column.count(n)) return false;
    }
    return true;
  };
  // A header that satisfies both forms is read as a long table, since longTable is tested first
  // for each row.
  const bool longTable = has({"curve", "G", "T", "V", "I"});
  const bool index = has({"file", "G", "T"});
  if (!longTable && !index)
    throw ConditionsInputError{label + ": the header must name curve,G,T,V,I or file,G,T"};
  Series series;
  std::map<std::string, std::size_t> position;
  // For "data/index.csv" a row's "a.csv" becomes "data/a.csv". Standard input has no folder, so
  // relative paths there start from the working directory.
  const std::filesystem::path folder = request.file == "-"
                                           ? std::filesystem::path()
                                           : std::filesystem::path(request.file).parent_path();
  while (std::getline(lines, line)) {
    ++number;
    const std::string_view t = Trim(line);
    if (t.empty() || t.front() == '#') continue;
    const std::vector<std::string> f = SplitFields(t);
    const std::string where = label + ":" + std::to_string(number);
    // Extra fields are tolerated, missing ones are not: every column position is below
    // header.size(), so this check keeps the f[column[...]] lookups in range.
    if (f.size() < header.size())
      throw ConditionsInputError{where + ": " + std::to_string(f.size()) +
                                 " fields, the header has " + std::to_string(header.size())};
    const double G = Number(where, "G", f[column["G"]]);
    const double T = Number(where, "T", f[column["T"]]);
    if (longTable) {
      const std::string& id = f[column["curve"]];
      // The id maps to the index its curve has or is about to get: the third new id is stored with
      // 2. Rows of a curve may therefore be scattered through the table, and the curves keep the
      // order of first appearance.
      auto [it, added] = position.emplace(id, series.curves.size());
      if (added) {
        series.ids.push_back(id);
        series.curves.push_back({G, T, {}});
      }
      // Taken after the push_back above, which may move the vector's elements.
      ConditionsCurve& curve = series.curves[it->second];
      // Compared as numbers, so "1000" and "1000.0" agree.
      if (curve.G != G || curve.T != T)
        throw ConditionsInputError{where + ": curve " + id +
                                   ": G and T must be the same on every "
                                   "row of a curve"};
      curve.points.push_back(
          {Number(where, "V", f[column["V"]]), Number(where, "I", f[column["I"]])});
    } else {
      std::filesystem::path path = f[column["file"]];
      if (path.is_relative()) path = folder / path;
      ReadCurveOptions reading = request.reading;
      const std::string bytes = ReadInput(path.string(), stop);
      // The file may have been read only in part, so its bytes are dropped before ReadCurve could
      // reject them. The series returned is then incomplete, and the caller must test the flag
      // before using it.
      if (stop != nullptr && stop->load()) break;
      try {
        CurveReading curve = ReadCurve(bytes, reading);
        series.ids.push_back(f[column["file"]]);
        series.curves.push_back({G, T, std::move(curve.points)});
      } catch (const EMeasuredData& e) {
        throw ConditionsInputError{path.string() + ":" + std::to_string(e.line()) + ": " +
                                   e.detail()};
      }
    }
  }
  return series;
}

}  // namespace

void AddConditionsFitOptions(CLI::App& fit, ConditionsFitOptions& options) {
  fit.add_flag("--conditions", options.enabled,
               "FILE is a series of curves at their conditions, a long table curve,G,T,V,I or an "
               "index file,G,T of curve files: fit one set of reference parameters to all");
  std::vector<std::string> names;
  for (const Material& m : kMaterials) names.emplace_back(m.name);
  fit.add_option("--material", options.material, "with --conditions: the band gap (default c-Si)")
      ->check(CLI::IsMember(names))
      ->type_name("NAME");
  // The callbacks keep a reference to options, so it must live until the command line has been
  // parsed. The text is stored unconverted, and an empty optional later means that the option was
  // not given.
  fit.add_option_function<std::string>(
         "--alpha-Jsc", [&options](const std::string& t) { options.alphaJsc = t; },
         "with --conditions: Jph's temperature coefficient [A/cm^2/K] (default 0; the start "
         "with --fit-alpha)")
      ->type_name("TEXT");
  fit.add_option_function<std::string>(
         "--Eg-ref", [&options](const std::string& t) { options.EgRef = t; },
         "with --conditions: the band gap at 298.15 K [eV] instead of the material's")
      ->type_name("TEXT");
  fit.add_option_function<std::string>(
         "--dEgdT", [&options](const std::string& t) { options.dEgdT = t; },
         "with --conditions: the band gap's relative coefficient [1/K] instead of the material's")
      ->type_name("TEXT");
  fit.add_flag("--fit-alpha", options.fitAlpha, "with --conditions: fit alpha_Jsc too");
  fit.add_flag("--fit-Eg", options.fitEg, "with --conditions: fit Eg_ref too");
}

int RunConditionsFit(const FitRequest& request, const ConditionsFitOptions& options,
                     std::ostream& out, std::ostream& err, const StopRequest* stop) {
  Series series;
  ConditionsKnown known;
  try {
    known.S = Convert("S", request.S);
    std::string problem;
    for (const auto& [name, text, count] : {std::tuple{"Ns", &request.Ns, &known.layout.Ns},
                                            std::tuple{"Np", &request.Np, &known.layout.Np}}) {
      if (!*text) continue;
      const std::optional<double> value = ConvertModuleCount(name, **text, problem);
      if (!value) throw ConditionsInputError{problem};
      *count = *value;
    }
    // The dereference relies on the IsMember check of --material, or on the default name, to have
    // left a name that FindMaterial knows.
    const Material& material = *FindMaterial(options.material);
    known.EgRef = options.EgRef ? Convert("Eg-ref", *options.EgRef) : material.EgRef;
    known.dEgdT = options.dEgdT ? Convert("dEgdT", *options.dEgdT) : material.dEgdT;
    known.alphaJsc = options.alphaJsc ? Convert("alpha-Jsc", *options.alphaJsc) : 0;
    known.fitAlpha = options.fitAlpha;
    known.fitEg = options.fitEg;
    series = ReadSeries(request, stop != nullptr ? &stop->stop : nullptr);
  } catch (const ConditionsInputError& e) {
    // A signal while an input was awaited cut it short: not a bad file.
    if (!(stop != nullptr && stop->stop.load())) {
      err << "orvane-cli: fit: " << EscapeControlCharacters(e.message) << '\n';
      return kExitFailed;
    }
  }
  // Reached with a complete series, or with a partial one after a stop; this test keeps the
  // partial one from the fit. Signal 2 gives exit code 130.
  if (stop != nullptr && stop->stop.load()) {
    err << "orvane-cli: fit: stopped by signal " << stop->signal.load() << '\n';
    return kExitSignalBase + stop->signal.load();
  }
  const ConditionsFitResult fit =
      FitConditions(series.curves, known, stop != nullptr ? &stop->stop : nullptr);
  if (stop != nullptr && stop->stop.load()) return kExitSignalBase + stop->signal.load();
  if (!fit.ok()) {
    err << "orvane-cli: fit: " << fit.reason << '\n';
    return kExitFailed;
  }
  if (request.format == FitFormat::Json) {
    out << ConditionsFitJson(fit, series.ids, series.curves);
    return kExitOk;
  }
  // Shared by the CSV format and the end of the summary. An id cannot contain a comma, because
  // SplitFields cut the row at each one, so it is written without quotes.
  const auto table = [&] {
    out << "curve,G,T,rms,flagged\n";
    for (std::size_t c = 0; c < series.curves.size(); ++c) {
      out << series.ids[c] << ',' << ShortestText(series.curves[c].G) << ','
          << ShortestText(series.curves[c].T) << ',' << ShortestText(fit.curveRms[c]) << ','
          << (fit.flagged[c] ? "yes" : "no") << '\n';
    }
  };
  if (request.format == FitFormat::Csv) {
    table();
    return kExitOk;
  }
  std::size_t flagged = 0;
  for (bool f : fit.flagged) flagged += f ? 1 : 0;
  out << "Reference parameters (" << FormatInput(kReferenceIrradiance) << " W/m^2, "
      << FormatInput(kReferenceTemperature) << " K) from " << series.curves.size() << " curves ("
      << flagged << " flagged and left out):\n";
  const CellParameters& p = fit.reference.cell;
  const auto line = [&](std::string_view name, double value, std::optional<double> error,
                        std::string_view unit, const char* note) {
    out << name << " = " << FormatInput(value);
    if (error) out << " ± " << FormatInput(*error);
    out << UnitSuffix(unit) << note << '\n';
  };
  // The first five standard errors belong to kConditionsParameterNames in the same order; further
  // down, index 5 is alpha_Jsc's and index 6 is Eg_ref's.
  for (std::size_t j = 0; j < 5; ++j) {
    const CellInput& input = *FindInput(kConditionsParameterNames[j]);
    line(input.name, p.*input.member, fit.standardError[j], input.unit, "");
  }
  for (const CellInput* input : {&InputOf(&CellParameters::S), &InputOf(&CellParameters::T)})
    line(input->name, p.*input->member, std::nullopt, input->unit, " (known)");
  const auto maybe = [](bool fitted, double error) {
    return fitted ? std::optional<double>(error) : std::nullopt;
  };
  line("alpha_Jsc", fit.reference.alphaJsc, maybe(options.fitAlpha, fit.standardError[5]),
       "A/cm^2/K", options.fitAlpha ? "" : " (held)");
  line("Eg_ref", fit.reference.EgRef, maybe(options.fitEg, fit.standardError[6]), "eV",
       options.fitEg ? "" : " (held)");
  line("dEgdT", fit.reference.dEgdT, std::nullopt, "1/K", " (held)");
  out << "weighted_rms = " << FormatInput(fit.weightedRms) << " (of each curve's largest |I|)\n"
      << "points = " << fit.points << '\n'
      << "iterations = " << fit.iterations << "\n\n";
  table();
  return kExitOk;
}

}  // namespace orvane::cli
