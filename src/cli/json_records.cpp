/*
 * Turns the results of solves, sweeps and fits into text records, nearly all of them JSON. The
 * record functions build an ordered_json tree, which keeps keys in insertion order, so the order
 * of the assignments is the order of the keys in the output. Shared parts (a cell's parameters,
 * the module layout, the key points, the reader's report) come from small helpers, and the full
 * records leave through Dump. Names come from the same tables that supply the member pointers or
 * indices, so a key and its value stay paired. Nothing is kept between calls.
 */
#include "json_records.h"

#include <cmath>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>

#include "orvane/cell_inputs.h"
#include "orvane/conditions_fit.h"
#include "orvane/datasheet.h"
#include "orvane/exact_keypoints.h"
#include "orvane/exact_solution.h"
#include "orvane/module_layout.h"
#include "orvane/number_text.h"

namespace orvane::cli {
namespace {

using nlohmann::ordered_json;

// Both branches are wrapped in ordered_json because the conditional operator needs one common
// type.
ordered_json OrNull(const std::optional<double>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

// The replace handler turns invalid UTF-8 into U+FFFD; the library's default would throw instead,
// and the records carry texts from outside, such as the inputs as typed. Other non-ASCII
// characters are written as they are, not escaped.
std::string Dump(const ordered_json& j) {
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}

// Walks the input table through its member pointers, so the keys follow the order of kCellInputs
// and an input added there appears here too.
ordered_json CellJson(const CellParameters& p) {
  ordered_json cell = ordered_json::object();
  for (const CellInput& input : kCellInputs) cell[std::string(input.name)] = p.*input.member;
  return cell;
}

// "module": {"Ns", "Np"}, for a module only.
void PutLayout(ordered_json& j, const ModuleLayout& layout) {
  // Braces holding only string-and-value pairs become an object. The key lands wherever the record
  // has got to, so callers invoke this straight after setting "parameters".
  if (!layout.IsSingleCell()) j["module"] = {{"Ns", layout.Ns}, {"Np", layout.Np}};
}

// "exact": the key points, or null with "exact_reason".
void PutKeyPoints(ordered_json& j, const ExactResult& exact) {
  if (const auto& points = exact.points) {
    ordered_json keys = ordered_json::object();
    for (const KeyPointField& field : kKeyPoints) {
      keys[std::string(field.name)] = (*points).*field.member;
    }
    j["exact"] = keys;
  } else {
    j["exact"] = nullptr;
    j["exact_reason"] = exact.reason;
  }
}

}  // namespace

// One index serves the input table, the texts and the parameters, so the three must keep the same
// order. A text stays visible under "inputs" even when its number is null.
std::string ExecutionJson(const Execution& record) {
  ordered_json j;
  ordered_json inputs = ordered_json::object(), params = ordered_json::object();
  for (std::size_t i = 0; i < kCellInputs.size(); ++i) {
    const std::string name(kCellInputs[i].name);
    inputs[name] = record.texts[i];
    params[name] = OrNull(record.parameters[i]);
  }
  j["inputs"] = inputs;
  j["parameters"] = params;
  PutLayout(j, record.layout);
  ordered_json points = ordered_json::array();
  // The braces hold two plain numbers, not key-value pairs, so a point becomes the array [V, I].
  for (const SolvedPoint& pt : record.points) points.push_back({pt.V, pt.I});
  j["points"] = points;
  ordered_json fields = ordered_json::object(), figures = ordered_json::object();
  for (ResultId id : kAllResults) {
    // The enumerator's value is the index into both fields and figures; renumbering ResultId
    // without them would put values under the wrong names.
    const auto k = static_cast<std::size_t>(id);
    fields[std::string(ResultName(id))] = record.fields[k];
    figures[std::string(ResultName(id))] = OrNull(record.figures[k]);
  }
  j["fields"] = fields;
  j["figures"] = figures;
  j["progress"] = record.progress;
  ordered_json error = nullptr;
  if (record.error) {
    error = {{"kind", record.error->kind}, {"message", record.error->message}};
    // The error's input is an index into kCellInputs; the key is left out when the error belongs
    // to no single input.
    if (record.error->input) error["input"] = std::string(kCellInputs[*record.error->input].name);
  }
  j["error"] = error;
  if (record.cancelled) j["stopped"] = true;
  j["evaluations"] = record.stats.evaluations;
  // Without a request for exact results both keys are absent, which differs from "exact": null,
  // where they were computed and no solution exists.
  if (record.exact) {
    PutKeyPoints(j, *record.exact);
    ordered_json grid = ordered_json::array();
    // A grid voltage without a current is kept as [V, null], so the grid stays complete.
    for (const ExactGridPoint& g : record.exactGrid) grid.push_back({g.V, OrNull(g.I)});
    j["exact_points"] = grid;
  }
  return Dump(j);
}

// The voltages set the number of rows, so `currents` must be at least as long. No voltages give an
// empty array, not null.
std::string CurveJson(const CellParameters& p, std::span<const double> voltages,
                      std::span<const double> currents, const ModuleLayout& layout, bool stopped) {
  ordered_json curve = ordered_json::array();
  for (std::size_t i = 0; i < voltages.size(); ++i) curve.push_back({voltages[i], currents[i]});
  ordered_json j;
  j["parameters"] = CellJson(p);
  PutLayout(j, layout);
  j["curve"] = curve;
  if (stopped) j["stopped"] = true;
  return Dump(j);
}

std::string VaryJson(const CellParameters& base, const ParameterSeries& series,
                     std::span<const ExactResult> results, const ModuleLayout& layout) {
  const std::string name(kCellInputs[series.input].name);
  ordered_json j;
  j["parameters"] = CellJson(base);
  // Overwriting an existing key keeps its place, so the varied input stays in its usual position
  // with null for its value.
  j["parameters"][name] = nullptr;
  PutLayout(j, layout);
  j["vary"] = name;
  ordered_json rows = ordered_json::array();
  // Pairs results with values by index and stops at the shorter of the two: three values with two
  // results give two rows.
  for (std::size_t r = 0; r < results.size() && r < series.values.size(); ++r) {
    ordered_json row;
    row[name] = series.values[r];
    PutKeyPoints(row, results[r]);
    rows.push_back(row);
  }
  j["rows"] = rows;
  return Dump(j);
}

namespace {

ordered_json ReaderObject(const ReaderReport& r) {
  // `skipped` is made an array up front so that a report without skipped lines yields [] and not
  // null; `j` turns into an object at its first key.
  ordered_json j, skipped = ordered_json::array();
  j["encoding"] = r.encoding;
  j["separator"] = r.separator;
  j["decimal_comma"] = r.decimalComma;
  j["voltage"] = {{"column", r.voltageColumn}, {"name", r.voltageName}, {"unit", r.voltageUnit}};
  j["current"] = {{"column", r.currentColumn},
                  {"name", r.currentName},
                  {"unit", r.currentUnit},
                  {"density", r.currentDensity}};
  // A column number of 0 means there is no sigma column. Sigma is reported in the current's unit.
  if (r.sigmaColumn > 0)
    j["sigma"] = {{"column", r.sigmaColumn}, {"name", r.sigmaName}, {"unit", r.currentUnit}};
  j["sign_flipped"] = r.signFlipped;
  j["sign_reason"] = r.signReason;
  j["points"] = r.points;
  j["lines"] = {r.firstLine, r.lastLine};
  for (const SkippedLines& s : r.skipped) {
    skipped.push_back({{"first", s.first}, {"last", s.last}, {"why", s.why}});
  }
  j["skipped"] = skipped;
  return j;
}

// JSON has no text for NaN or the infinities, so these become null.
ordered_json FiniteOrNull(double v) {
  return std::isfinite(v) ? ordered_json(v) : ordered_json(nullptr);
}

ordered_json WarningJson(const FitWarning& w) {
  ordered_json j = {{"code", std::string(FitWarningName(w.code))},
                    {"message", w.message},
                    {"figure", FiniteOrNull(w.figure)},
                    {"limit", FiniteOrNull(w.limit)}};
  // The keys from here on depend on the code; the members behind them are read only for the
  // warning they belong to.
  if (w.code == FitWarningCode::CurrentFalls) {
    j["from"] = w.from;
    j["to"] = w.to;
  }
  if (w.code == FitWarningCode::PoorFit) j["of_isc"] = FiniteOrNull(w.ofIsc);
  if (w.code == FitWarningCode::WindowShift)
    j["parameter"] = std::string(kFitParameterNames[static_cast<std::size_t>(w.parameter)]);
  return j;
}

}  // namespace

// An indent of -1 puts the object on one line. FitJson nests the same object, so a change in
// ReaderObject shows in both outputs.
std::string ReaderJson(const ReaderReport& report) {
  return ReaderObject(report).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string FitJson(const FitResult& fit, bool withResiduals, const ModuleLayout& layout,
                    const ReaderReport* reader, std::span<const std::size_t> lines) {
  ordered_json j, errors = ordered_json::object(), correlated = ordered_json::object();
  ordered_json held = ordered_json::array();
  for (std::size_t k = 0; k < kFitParameterCount; ++k) {
    const std::string name(kFitParameterNames[k]);
    errors[name] = FiniteOrNull(fit.standardError[k]);
    correlated[name] = FiniteOrNull(fit.correlatedStandardError[k]);
    // A held parameter is listed here and still keeps its entries in both error objects, so those
    // have the same keys for any choice of fitted parameters.
    if (!fit.fitted[k]) held.push_back(name);
  }
  j["parameters"] = CellJson(fit.cell);
  PutLayout(j, layout);
  j["standard_errors"] = errors;
  j["held"] = held;
  j["rms_residual"] = fit.rmsResidual;
  j["max_residual"] = fit.maxResidual;
  j["iterations"] = fit.iterations;
  // Counts the residuals, including those of points outside the fit; "fitted_points" is stored
  // separately.
  j["points"] = fit.residuals.size();
  if (withResiduals) {
    ordered_json residuals = ordered_json::array();
    // A residual that is not finite becomes null instead of being dropped, so the array index
    // remains the point's index.
    for (double r : fit.residuals) residuals.push_back(FiniteOrNull(r));
    j["residuals"] = residuals;
  } else {
    j["residuals"] = nullptr;
  }
  j["fitted_points"] = fit.fittedPoints;
  j["standard_errors_correlated"] = correlated;
  j["autocorrelation"] = fit.autocorrelation;
  j["error_inflation"] = fit.errorInflation;
  j["robust_scale"] = fit.robustScale;
  ordered_json down = ordered_json::array();
  // The indices are zero-based and the record counts from one: index 4 is written as 5.
  for (std::size_t i : fit.downWeighted) down.push_back(i + 1);
  j["down_weighted"] = down;
  ordered_json warnings = ordered_json::array();
  for (const FitWarning& w : fit.warnings) warnings.push_back(WarningJson(w));
  j["warnings"] = warnings;
  // The fit result holds no key points, so they are computed here from the fitted cell and the
  // layout.
  PutKeyPoints(j, ComputeModuleKeyPoints(fit.cell, layout));
  if (reader != nullptr) j["reader"] = ReaderObject(*reader);
  // `lines` is indexed by the zero-based point, so when it is given it must cover the
  // down-weighted indices: index 4 appears as 5 in "down_weighted" and as lines[4] here. An empty
  // span leaves the key out.
  if (!lines.empty()) {
    ordered_json downLines = ordered_json::array();
    for (std::size_t i : fit.downWeighted) downLines.push_back(lines[i]);
    j["down_weighted_lines"] = downLines;
  }
  return Dump(j);
}

std::string DatasheetJson(const Datasheet& sheet, std::string_view material,
                          const DatasheetSolution& solution) {
  ordered_json j;
  ordered_json figures = ordered_json::object();
  for (const DatasheetField& f : kDatasheetFields) figures[std::string(f.name)] = sheet.*f.member;
  j["datasheet"] = figures;
  // An empty name becomes null, so a reader can tell a named material from none.
  j["material"] = material.empty() ? ordered_json(nullptr) : ordered_json(material);
  j["parameters"] = CellJson(solution.reference.cell);
  j["alpha_Jsc"] = solution.reference.alphaJsc;
  ordered_json module = ordered_json::object();
  for (const SolutionField& f : kModuleParameters) module[std::string(f.name)] = solution.*f.member;
  j["module"] = module;
  ordered_json reproduced = ordered_json::object();
  for (const SolutionField& f : kReproducedFigures)
    reproduced[std::string(f.name)] = solution.*f.member;
  j["reproduced"] = reproduced;
  return Dump(j);
}

// `ids`, the fit's curveRms and its flagged are read by the index of the curve, so they need at
// least as many entries as `curves`, in the same order.
std::string ConditionsFitJson(const ConditionsFitResult& fit, std::span<const std::string> ids,
                              std::span<const ConditionsCurve> curves) {
  ordered_json j;
  j["parameters"] = CellJson(fit.reference.cell);
  j["alpha_Jsc"] = fit.reference.alphaJsc;
  j["Eg_ref"] = fit.reference.EgRef;
  j["dEgdT"] = fit.reference.dEgdT;
  ordered_json errors = ordered_json::object();
  for (std::size_t k = 0; k < kConditionsParameterNames.size(); ++k)
    errors[std::string(kConditionsParameterNames[k])] = FiniteOrNull(fit.standardError[k]);
  j["standard_errors"] = errors;
  j["weighted_rms"] = fit.weightedRms;
  j["points"] = fit.points;
  j["iterations"] = fit.iterations;
  ordered_json list = ordered_json::array();
  for (std::size_t c = 0; c < curves.size(); ++c) {
    // The cast makes "flagged" a JSON true or false whatever the element type of the container.
    list.push_back({{"curve", ids[c]},
                    {"G", curves[c].G},
                    {"T", curves[c].T},
                    {"points", curves[c].points.size()},
                    {"rms", fit.curveRms[c]},
                    {"flagged", static_cast<bool>(fit.flagged[c])}});
  }
  j["curves"] = list;
  return Dump(j);
}

std::string FitCsv(const FitResult& fit, const ModuleLayout& layout,
                   std::span<const MeasuredPoint> points) {
  std::string csv = "V,I,I_fit,residual\n";
  for (std::size_t i = 0; i < points.size(); ++i) {
    std::string model;
    // The domain error is caught per point, so one voltage without a current costs one empty field
    // and the rows after it are still written. Other exceptions pass to the caller.
    try {
      model = ShortestText(ModuleExactCurrent(fit.cell, layout, points[i].V));
    } catch (const EDomainError&) {
      // no exact current there: an empty field
    }
    // Rows follow the points, not the residuals: with ten points and eight residuals, the last two
    // rows end in an empty field.
    csv += ShortestText(points[i].V) + ',' + ShortestText(points[i].I) + ',' + model + ',' +
           (i < fit.residuals.size() ? ShortestText(fit.residuals[i]) : std::string()) + '\n';
  }
  return csv;
}

// The dump supplies the surrounding quotes and the escapes, so a"b is appended as "a\"b"; what
// `out` already holds is kept.
void AppendJsonString(std::string& out, std::string_view text) {
  out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace orvane::cli
