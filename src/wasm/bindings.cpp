// The JavaScript interface of the WebAssembly module: the same core and
// chart arithmetic as the desktop program, reached through embind.
//
// Every function that converts or formats takes the decimal separator of
// the call, sets it as the process-wide separator and leaves it set; the
// module runs one call at a time (one Web Worker or one page). A separator
// is one single-byte character that DecimalSeparatorProblem accepts ("." or
// "," on the page); any other text, "" included, is the caller's mistake:
// the call does nothing and throws a JavaScript RangeError whose message is
// separatorProblem(text). The names, units and descriptions of the inputs,
// results and key points, and the chart's drawing constants, come from the
// core's and the chart's tables (cellInputs, resultFields, keyPointFields,
// chartStyle, fitParameters): the page restates none of them, nor the
// fit's Japanese texts (japanese_texts.h) or its rounding rule
// (rounded_value.h).
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/cell_inputs.h"
#include "orvane/chart_layout.h"
#include "orvane/chart_mapping.h"
#include "orvane/datasheet.h"
#include "orvane/exact_keypoints.h"
#include "orvane/exact_solution.h"
#include "orvane/exact_view_design.h"
#include "orvane/exceptions.h"
#include "orvane/fit.h"
#include "orvane/japanese_texts.h"
#include "orvane/measured_curve.h"
#include "orvane/number_text.h"
#include "orvane/operating_conditions.h"
#include "orvane/rounded_value.h"
#include "orvane/sweep.h"
#include "orvane/sweep_view.h"
#include "orvane/trace.h"
#include "orvane/voltage_grid.h"

namespace orvane::wasm {
namespace {

using emscripten::val;

// Why `text` cannot be the decimal separator, as a sentence, or "" when it
// can.
std::string SeparatorProblem(const std::string& text) {
  const std::string_view problem = DecimalSeparatorProblem(text);
  return problem.empty() ? std::string() : "the decimal separator " + std::string(problem);
}

// The one character of a usable separator; throws a RangeError to the
// caller otherwise. Called before anything else is made, so that nothing
// of the call is left half done.
char CheckedSeparator(const std::string& separator) {
  const std::string problem = SeparatorProblem(separator);
  if (!problem.empty()) val::global("RangeError").new_(problem).throw_();
  return separator[0];
}

void UseSeparator(const std::string& separator) {
  SetDecimalSeparator(CheckedSeparator(separator));
}

val IntArray(const std::vector<int>& values) {
  val out = val::array();
  for (int v : values) out.call<void>("push", v);
  return out;
}

val DoubleArray(const std::vector<double>& values) {
  val out = val::array();
  for (double v : values) out.call<void>("push", v);
  return out;
}

std::vector<double> ToDoubles(const val& array) {
  return emscripten::vecFromJSArray<double>(array);
}

// {kind, text}: the exception's class name and the error box's text (the
// full-stop rule applied).
val ErrorObject(const Exception& e) {
  val error = val::object();
  error.set("kind", std::string(e.ClassName()));
  error.set("text", ErrorBoxText(e.Message()));
  return error;
}

// The seven texts of a JS array, in input order, as one parameter set.
CellParameters ParseTexts(const val& texts) {
  return ParseCellParameters(
      [&texts](std::size_t i) { return texts[static_cast<unsigned>(i)].as<std::string>(); });
}

// {value} or {error: {kind, text}}.
val ConvertText(const std::string& text, const std::string& separator) {
  UseSeparator(separator);
  val out = val::object();
  try {
    out.set("value", ParseInput(text));
  } catch (const Exception& e) {
    out.set("error", ErrorObject(e));
  }
  return out;
}

std::string FormatNumber(double value, const std::string& separator) {
  UseSeparator(separator);
  return FormatResult(value);
}

// Forwards a sweep's events to the callbacks of a JS object:
// progress(position), point(V, I), result(name, text, value).
class CallbackView : public ISweepView {
 public:
  explicit CallbackView(val callbacks) : callbacks_(std::move(callbacks)) {}
  void SetProgress(int position) override { callbacks_.call<void>("progress", position); }
  void AddCurvePoint(double V, double I) override { callbacks_.call<void>("point", V, I); }
  void ShowResult(ResultId id, double value) override {
    callbacks_.call<void>("result", std::string(ResultName(id)), FormatResult(value), value);
  }

 private:
  val callbacks_;
};

// Converts the seven texts and runs the sweep as the window's Execute does,
// with the solver "fast" or "scan" (the literal scan, same events); a
// conversion error or a fault ends it with error({kind, text}) as the
// last call. Returns true when the sweep finished without one.
bool RunSweepWith(const val& texts, const std::string& separator, const val& callbacks,
                  const std::string& solver) {
  UseSeparator(separator);
  CallbackView view(callbacks);
  SweepOptions options;
  options.solver = solver == "scan" ? SolverKind::Scan : SolverKind::Fast;
  try {
    RunSweep(ParseTexts(texts), view, options);
    return true;
  } catch (const Exception& e) {
    callbacks.call<void>("error", ErrorObject(e));
    return false;
  }
}

// The sweep's event stream as text (trace.h), for comparison with the
// reference traces; a conversion error gives a trace of its error line.
std::string SweepTraceOf(const val& texts, const std::string& separator) {
  UseSeparator(separator);
  try {
    return SweepTrace(ParseTexts(texts));
  } catch (const Exception& e) {
    TraceWriter trace;
    trace.AddError(e);
    return trace.Text();
  }
}

// The seven numbers [S, Jo, …, T] of a JS array as one parameter set.
CellParameters ParametersOf(const val& values) {
  CellParameters p;
  for (std::size_t i = 0; i < kCellInputs.size(); ++i) {
    p.*kCellInputs[i].member = values[static_cast<unsigned>(i)].as<double>();
  }
  return p;
}

// Converts the seven texts as Execute does: {values: [S, Jo, …, T]} or
// {error: {kind, text}} for the first text that fails.
val ConvertTexts(const val& texts, const std::string& separator) {
  UseSeparator(separator);
  val out = val::object();
  try {
    const CellParameters p = ParseTexts(texts);
    val values = val::array();
    for (const CellInput& input : kCellInputs) values.call<void>("push", p.*input.member);
    out.set("values", values);
  } catch (const Exception& e) {
    out.set("error", ErrorObject(e));
  }
  return out;
}

// The exact key points of the seven numbers [S, Jo, …, T]:
// {points: {Voc, Isc, Pmax, Vmp, Imp, FF, u, Roc, Rsc}} or {reason}.
val ExactKeyPointsOf(const val& values) {
  const CellParameters p = ParametersOf(values);
  val out = val::object();
  const ExactResult r = ComputeExactKeyPoints(p);
  if (!r.points) {
    out.set("reason", r.reason);
    return out;
  }
  out.set("points", val(*r.points));
  return out;
}

std::string ErrorBox(const std::string& message) {
  return ErrorBoxText(message);
}

// The exact current at `count` evenly spaced voltages from `from` to `to`
// (EvenlySpacedVoltages: the last is `to` exactly) of the seven numbers [S, Jo, …,
// T]: {V: […], I: […]} or {reason} when the cell or a voltage lies outside
// the exact solution's domain.
val ExactCurveOf(const val& values, double from, double to, int count) {
  val out = val::object();
  if (count < 2) {
    out.set("reason", std::string("a curve needs at least two points"));
    return out;
  }
  const std::vector<double> voltages =
      EvenlySpacedVoltages(from, to, static_cast<std::size_t>(count));
  std::vector<double> currents(voltages.size());
  try {
    ExactCurrent(ParametersOf(values), voltages, currents);
  } catch (const Exception& e) {
    out.set("reason", e.Message());
    return out;
  }
  out.set("V", DoubleArray(voltages));
  out.set("I", DoubleArray(currents));
  return out;
}

// The exact solution's view of the seven numbers [S, Jo, …, T] as the
// window designs it (DesignExactView, the sweep's first voltage as the
// start, no measured points): {design: {from, to, voltage, current, power}
// (each axis {minimum, maximum, increment}, the current as in the model,
// the power delivered), V: […], I: […]} with the kExactViewPoints points of
// the curve from design.from to design.to, or {reason} when the cell lies
// outside the exact solution's domain.
val ExactViewOf(const val& values) {
  const CellParameters p = ParametersOf(values);
  val out = val::object();
  const ExactResult r = ComputeExactKeyPoints(p);
  if (!r.points) {
    out.set("reason", r.reason);
    return out;
  }
  const ExactViewDesign design =
      DesignExactView(kFirstVoltage, r.points->Voc, r.points->Isc, r.points->Pmax);
  const std::vector<double> voltages =
      EvenlySpacedVoltages(design.from, design.to, kExactViewPoints);
  std::vector<double> currents(voltages.size());
  try {
    ExactCurrent(p, voltages, currents);
  } catch (const Exception& e) {
    out.set("reason", e.Message());
    return out;
  }
  out.set("design", val(design));
  out.set("V", DoubleArray(voltages));
  out.set("I", DoubleArray(currents));
  return out;
}

// The material presets (kMaterials), in table order: name, EgRef (eV),
// dEgdT (1/K, relative) and description.
val MaterialList() {
  val list = val::array();
  for (const Material& m : kMaterials) {
    val item = val::object();
    item.set("name", std::string(m.name));
    item.set("EgRef", m.EgRef);
    item.set("dEgdT", m.dEgdT);
    item.set("description", std::string(m.description));
    list.call<void>("push", item);
  }
  return list;
}

// The datasheet's figures (kDatasheetFields), in table order: name, unit
// (ASCII, "" when dimensionless), description and required.
val DatasheetFieldList() {
  val list = val::array();
  for (const DatasheetField& f : kDatasheetFields) {
    val item = val::object();
    item.set("name", std::string(f.name));
    item.set("unit", std::string(f.unit));
    item.set("description", std::string(f.description));
    item.set("required", f.required);
    list.call<void>("push", item);
  }
  return list;
}

// The exact view of the reference cell [S, Jo, …, T] (T ignored: the
// reference is at 298.15 K) translated to irradiance G (W/m²) and cell
// temperature T (K) with the material named `material` (kMaterials) and
// α_Jsc (A/cm²/K): {cell: [S, Jo, …, T] translated, points (ComputeKeyPointsAt:
// u over G·S), design, V, I} as exactView gives them, or {reason} (the
// core's English) for a translation or a cell outside the domain.
val ConditionsViewOf(const val& values, double G, double T, const std::string& material,
                     double alphaJsc) {
  val out = val::object();
  const Material* m = FindMaterial(material);
  if (m == nullptr) {
    out.set("reason", "unknown material " + material);
    return out;
  }
  const ReferenceCell ref{ParametersOf(values), alphaJsc, m->EgRef, m->dEgdT};
  const OperatingConditions at{G, T};
  CellParameters p;
  try {
    p = TranslateCell(ref, at);
  } catch (const Exception& e) {
    out.set("reason", e.Message());
    out.set("translation", true);
    return out;
  }
  val cell = val::array();
  for (const CellInput& input : kCellInputs) cell.call<void>("push", p.*input.member);
  out.set("cell", cell);
  const ExactResult r = ComputeKeyPointsAt(ref, ModuleLayout{}, at);
  if (!r.points) {
    out.set("reason", r.reason);
    return out;
  }
  const ExactViewDesign design =
      DesignExactView(kFirstVoltage, r.points->Voc, r.points->Isc, r.points->Pmax);
  const std::vector<double> voltages =
      EvenlySpacedVoltages(design.from, design.to, kExactViewPoints);
  std::vector<double> currents(voltages.size());
  try {
    ExactCurrent(p, voltages, currents);
  } catch (const Exception& e) {
    out.set("reason", e.Message());
    return out;
  }
  out.set("points", val(*r.points));
  out.set("design", val(design));
  out.set("V", DoubleArray(voltages));
  out.set("I", DoubleArray(currents));
  return out;
}

// A module's datasheet {Isc, Voc, Imp, Vmp, alpha_Isc, beta_Voc, Ns} (the
// names of kDatasheetFields) solved with the material's band gap for cells
// of area S (cm²): {parameters: [S, Jo, …, T] of one cell at the reference
// (T = 298.15 K), alphaJsc (A/cm²/K)} or {figure, reason} (EDatasheetError:
// the figure at fault and the core's English reason).
val SolveDatasheetOf(const val& figures, const std::string& material, double S) {
  val out = val::object();
  const Material* m = FindMaterial(material);
  Datasheet sheet;
  for (const DatasheetField& f : kDatasheetFields) {
    if (!f.required) continue;
    sheet.*f.member = figures[std::string(f.name)].as<double>();
  }
  sheet.S = S;
  if (m != nullptr) {
    sheet.EgRef = m->EgRef;
    sheet.dEgdT = m->dEgdT;
  }
  try {
    const DatasheetSolution solved = SolveDatasheet(sheet);
    CellParameters p = solved.reference.cell;
    p.T = kReferenceTemperature;
    val cell = val::array();
    for (const CellInput& input : kCellInputs) cell.call<void>("push", p.*input.member);
    out.set("parameters", cell);
    out.set("alphaJsc", solved.reference.alphaJsc);
  } catch (const EDatasheetError& e) {
    out.set("figure", e.Figure());
    out.set("reason", e.Message());
  } catch (const Exception& e) {
    out.set("figure", std::string());
    out.set("reason", e.Message());
  }
  return out;
}

// The C library's exp, which the residual uses between its limits; the fast
// solver's proofs assume it within 2 ulp, and the tests check it.
double LibraryExp(double x) {
  return std::exp(x);
}

// The seven inputs (kCellInputs), in input order: name, default text, unit
// (ASCII), displayUnit (as the page shows it, UTF-8) and description.
val CellInputList() {
  val list = val::array();
  for (const CellInput& input : kCellInputs) {
    val item = val::object();
    item.set("name", std::string(input.name));
    item.set("defaultText", std::string(input.defaultText));
    item.set("unit", std::string(input.unit));
    item.set("displayUnit", std::string(input.displayUnit));
    item.set("description", std::string(input.description));
    list.call<void>("push", item);
  }
  return list;
}

// The nine exact key points (kKeyPoints), in the order every output writes
// them: name, unit (UTF-8, "" for FF), asciiUnit (as files write it) and
// description.
val KeyPointFieldList() {
  val list = val::array();
  for (const KeyPointField& field : kKeyPoints) {
    val item = val::object();
    item.set("name", std::string(field.name));
    item.set("unit", std::string(field.unit));
    item.set("asciiUnit", std::string(field.asciiUnit));
    item.set("description", std::string(field.description));
    list.call<void>("push", item);
  }
  return list;
}

// The seven results (kAllResults), in the order of the window's result
// fields: name (as a sweep's result callback gives it) and unit (UTF-8, ""
// for FF).
val ResultFieldList() {
  val list = val::array();
  for (const ResultId id : kAllResults) {
    val item = val::object();
    item.set("name", std::string(ResultName(id)));
    item.set("unit", std::string(ResultUnit(id)));
    list.call<void>("push", item);
  }
  return list;
}

// The chart's drawing constants (chart_layout.h) that the page paints with:
// the axis lines' width, the minor ticks' length and count per label step,
// the text halo's reach beyond the ink, and a drawn axis's default major
// tick length.
val ChartStyle() {
  val style = val::object();
  style.set("axisLineWidth", kAxisLineWidth);
  style.set("minorTickLength", kMinorTickLength);
  style.set("minorTicksPerStep", kMinorTicksPerStep);
  style.set("textHalo", kTextHalo);
  style.set("tickLength", DrawnAxis{}.tickLength);
  return style;
}

AxisScale ScaleOf(const val& axis) {
  return AxisScale{axis["minimum"].as<double>(), axis["maximum"].as<double>(),
                   axis["increment"].as<double>(), axis["positionPercent"].as<int>()};
}

// How an axis writes its labels: `labels` "pattern" (the main chart's
// "#,##0.###", the default), "decimals" (the step's decimals) or "prefixed"
// (in a unit with an SI prefix, ChooseLabelScale).
struct AxisLabels {
  bool pattern = true;
  LabelScale scale;
  std::string Text(double v, char separator) const {
    return pattern ? AxisLabelText(v, separator) : ScaledLabelText(v, scale, separator);
  }
};

AxisLabels LabelsOf(const val& axis) {
  const std::string style =
      axis["labels"].isUndefined() ? "pattern" : axis["labels"].as<std::string>();
  AxisLabels labels;
  if (style == "pattern") return labels;
  if (style != "decimals" && style != "prefixed")
    val::global("RangeError")
        .new_(std::string("labels must be \"pattern\", \"decimals\" or \"prefixed\""))
        .throw_();
  labels.pattern = false;
  labels.scale = ChooseLabelScale(axis["minimum"].as<double>(), axis["maximum"].as<double>(),
                                  axis["increment"].as<double>(), style == "prefixed");
  return labels;
}

std::string DrawnTitle(const val& axis, const AxisLabels& labels) {
  if (axis["title"].isUndefined()) return "";
  return PrefixedTitle(axis["title"].as<std::string>(), labels.scale);
}

val TicksObject(const AxisTicks& ticks, const AxisLabels& labels, char separator) {
  val out = val::object();
  out.set("values", DoubleArray(ticks.values));
  val texts = val::array();
  for (double v : ticks.values) texts.call<void>("push", labels.Text(v, separator));
  out.set("texts", texts);
  out.set("major", IntArray(ticks.major));
  out.set("minor", IntArray(ticks.minor));
  return out;
}

// Everything the page needs to draw a chart panel, from the same layout
// arithmetic as the desktop chart. `chart` holds width, height, titled,
// bottom and left ({minimum, maximum, increment, positionPercent,
// tickLength, titled}), titleHeight, labelHeight, axisTitleHeight,
// labelWidth(text) (the page's font measure) and separator; xs and ys the
// curve in ascending X.
val ChartPicture(const val& chart, const val& xs, const val& ys) {
  const char separator = CheckedSeparator(chart["separator"].as<std::string>());
  const val measure = chart["labelWidth"];
  ChartTextMetrics metrics;
  metrics.titleHeight = chart["titleHeight"].as<int>();
  metrics.labelHeight = chart["labelHeight"].as<int>();
  metrics.axisTitleHeight = chart["axisTitleHeight"].as<int>();
  const val bottom = chart["bottom"];
  const val left = chart["left"];
  const AxisLabels bottomLabels = LabelsOf(bottom), leftLabels = LabelsOf(left);
  metrics.labelWidth = [&measure, &leftLabels, separator](double v) {
    return measure(leftLabels.Text(v, separator)).as<int>();
  };
  metrics.bottomLabelWidth = [&measure, &bottomLabels, separator](double v) {
    return measure(bottomLabels.Text(v, separator)).as<int>();
  };
  const ChartLayout layout = LayOutChart(
      chart["width"].as<int>(), chart["height"].as<int>(), chart["titled"].as<bool>(),
      DrawnAxis{ScaleOf(bottom), bottom["tickLength"].as<int>(), bottom["titled"].as<bool>()},
      DrawnAxis{ScaleOf(left), left["tickLength"].as<int>(), left["titled"].as<bool>()}, metrics);

  const ChartMapping& map = layout.mapping;
  val out = val::object();
  out.set("plot", val(map.Plot()));
  out.set("titleTop", layout.titleTop);
  out.set("bottom", TicksObject(layout.bottom, bottomLabels, separator));
  out.set("left", TicksObject(layout.left, leftLabels, separator));
  out.set("bottomTitle", DrawnTitle(bottom, bottomLabels));
  out.set("leftTitle", DrawnTitle(left, leftLabels));
  out.set("bottomAxisY", map.BottomAxisY());
  out.set("leftAxisX", map.LeftAxisX());
  out.set("bottomTickTop", layout.bottomTickTop);
  out.set("bottomLabelTop", layout.bottomLabelTop);
  out.set("bottomTitleTop", layout.bottomTitleTop);
  out.set("leftTickRight", layout.leftTickRight);
  out.set("leftLabelRight", layout.leftLabelRight);
  out.set("leftLabelWidth", layout.leftLabelWidth);
  out.set("leftTitleLeft", layout.leftTitleLeft);
  val path = val::array();
  for (const PixelPoint& pt : map.CurvePath(ToDoubles(xs), ToDoubles(ys))) {
    path.call<void>("push", pt.x);
    path.call<void>("push", pt.y);
  }
  out.set("path", path);  // x0, y0, x1, y1, …
  return out;
}

// The fitted parameters (kFitParameterNames), in fit order: name and unit
// as the page shows it (the inputs' displayUnit).
// The exact view's CSV columns (kExactCsvColumns), in order.
val ExactCsvColumnList() {
  val list = val::array();
  for (std::string_view name : kExactCsvColumns) list.call<void>("push", std::string(name));
  return list;
}

val FitParameterList() {
  val list = val::array();
  for (std::string_view name : kFitParameterNames) {
    val item = val::object();
    item.set("name", std::string(name));
    item.set("unit", std::string(FindInput(name)->displayUnit));
    list.call<void>("push", item);
  }
  return list;
}

// One parameter of a fit: value, standard errors (+infinity as null),
// held, and the texts of RoundToError (value, error, correlated error,
// determined).
val FitParameterObject(std::size_t k, const FitResult& fit) {
  const double value = fit.cell.*kFitParameterMembers[k];
  const double error = fit.standardError[k], correlated = fit.correlatedStandardError[k];
  const RoundedValue rounded = RoundToError(value, error);
  const auto number = [](double v) { return std::isfinite(v) ? val(v) : val::null(); };
  val p = val::object();
  p.set("name", std::string(kFitParameterNames[k]));
  p.set("unit", std::string(FindInput(kFitParameterNames[k])->displayUnit));
  p.set("value", value);
  p.set("error", number(error));
  p.set("correlatedError", number(correlated));
  p.set("held", !fit.fitted[k]);
  p.set("determined", rounded.determined);
  p.set("text", rounded.value);
  p.set("errorText", rounded.error);
  p.set("correlatedErrorText", RoundToError(value, correlated).error);
  return p;
}

// The points of the fitted cell's exact curve for the overlay: {V, I} over
// `from`..`to`, or nothing where the cell has no exact current there.
void PutFittedCurve(val& out, const CellParameters& cell, const ModuleLayout& layout, double from,
                    double to) {
  const std::vector<double> voltages = EvenlySpacedVoltages(from, to, kExactViewPoints);
  std::vector<double> cellVoltages(voltages.size()), currents(voltages.size());
  for (std::size_t i = 0; i < voltages.size(); ++i) cellVoltages[i] = voltages[i] / layout.Ns;
  try {
    ExactCurrent(cell, cellVoltages, currents);
  } catch (const Exception&) {
    return;
  }
  for (double& I : currents) I *= layout.Np;
  val curve = val::object();
  curve.set("V", DoubleArray(voltages));
  curve.set("I", DoubleArray(currents));
  out.set("fittedCurve", curve);
}

// A measured curve read and fitted as the window's File > Open measured
// data does: `bytes` (a Uint8Array: the file as it is) through ReadCurve
// and FitCell. `options`: texts S and T (as the fields hold them, in
// `separator`), sign ("auto", "as-is" or "flip"), held ({name: text} of
// the parameters held at a value). Returns {error: {kind, text}} (the
// texts, a reader's error or a failed fit, in Japanese) or the report:
// parameters (FitParameterObject, fit order), rms, max (A), isc (A, the
// fitted cell's exact Isc; null where it has none), rmsOfIsc and
// maxOfIsc (%), fittedPoints, reader (Japanese lines), warnings ([{code,
// text}], Japanese), V, I, residuals (every point, file order), design
// (DesignExactView of the fitted cell taking in the measured voltages, with
// the residuals' axis), fittedCurve ({V, I}) and cell ([S, Jo, …, T]). A
// reader's error also carries line.
val FitMeasuredCurve(const val& bytes, const val& options, const std::string& separator) {
  UseSeparator(separator);
  val out = val::object();
  const auto fail = [&out](const std::string& kind, const std::string& text) {
    val error = val::object();
    error.set("kind", kind);
    error.set("text", text);
    out.set("error", error);
    return out;
  };
  const std::vector<std::uint8_t> data =
      emscripten::convertJSArrayToNumberVector<std::uint8_t>(bytes);
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());

  FitKnown known;
  try {
    known.S = ParseInput(options["S"].as<std::string>());
    known.T = ParseInput(options["T"].as<std::string>());
    const val held = options["held"];
    if (!held.isUndefined()) {
      for (std::size_t k = 0; k < kFitParameterCount; ++k) {
        const val given = held[std::string(kFitParameterNames[k])];
        if (!given.isUndefined()) known.held[k] = ParseInput(given.as<std::string>());
      }
    }
  } catch (const Exception& e) {
    return fail(std::string(e.ClassName()), ErrorBoxText(e.Message()));
  }

  ReadCurveOptions read;
  read.S = known.S;
  const std::string sign =
      options["sign"].isUndefined() ? "auto" : options["sign"].as<std::string>();
  read.sign = ParseCurveSign(sign).value_or(CurveSign::Auto);
  CurveReading reading;
  try {
    reading = ReadCurve(text, read);
  } catch (const EMeasuredData& e) {
    out.set("line", static_cast<double>(e.line()));
    return fail("EMeasuredData", "測定データを読み込めません: " + JapaneseReaderError(e));
  }

  FitOptions fitOptions;
  fitOptions.sigma = reading.sigma;
  FitResult fit = FitCell(reading.points, known, fitOptions);
  val readerLines = val::array();
  for (const std::string& line : JapaneseReaderReport(reading.report))
    readerLines.call<void>("push", line);
  out.set("reader", readerLines);
  if (!fit.ok()) return fail("FitFailure", "フィットできません: " + JapaneseFitFailure(fit));
  if (auto flipped = SignFlipWarning(reading.report))
    fit.warnings.insert(fit.warnings.begin(), *flipped);

  val parameters = val::array();
  for (std::size_t k = 0; k < kFitParameterCount; ++k)
    parameters.call<void>("push", FitParameterObject(k, fit));
  out.set("parameters", parameters);
  out.set("rms", fit.rmsResidual);
  out.set("max", fit.maxResidual);
  out.set("fittedPoints", static_cast<double>(fit.fittedPoints));
  val warnings = val::array();
  for (const FitWarning& w : fit.warnings) {
    val item = val::object();
    item.set("code", std::string(FitWarningName(w.code)));
    item.set("text", JapaneseFitWarning(w));
    warnings.call<void>("push", item);
  }
  out.set("warnings", warnings);

  std::vector<double> V, I;
  for (const MeasuredPoint& p : reading.points) {
    V.push_back(p.V);
    I.push_back(p.I);
  }
  out.set("V", DoubleArray(V));
  out.set("I", DoubleArray(I));
  // +infinity (no exact current of the fitted cell there) as null.
  val residuals = val::array();
  double largest = 0;
  for (double r : fit.residuals) {
    residuals.call<void>("push", std::isfinite(r) ? val(r) : val::null());
    if (std::isfinite(r)) largest = std::max(largest, std::fabs(r));
  }
  out.set("residuals", residuals);
  val cell = val::array();
  for (const CellInput& input : kCellInputs) cell.call<void>("push", fit.cell.*input.member);
  out.set("cell", cell);

  const ExactResult exact = ComputeExactKeyPoints(fit.cell);
  out.set("isc", val::null());
  if (exact.points) {
    const ModuleLayout& layout = known.layout;
    const double isc = exact.points->Isc * layout.Np;
    out.set("isc", isc);
    out.set("rmsOfIsc", 100 * fit.rmsResidual / isc);
    out.set("maxOfIsc", 100 * fit.maxResidual / isc);
    const ExactViewDesign design =
        DesignExactView(kFirstVoltage, exact.points->Voc, exact.points->Isc, exact.points->Pmax, V);
    val d = val(design);
    // The residuals' axis, symmetric about 0, chosen at the residuals' own
    // decade (NiceRange works at the size of voltages and currents).
    const double decade = largest > 0 ? std::pow(10.0, std::floor(std::log10(largest))) : 1.0;
    const auto [lo, hi] = NiceRange(-largest / decade, largest / decade);
    d.set("residual", val(AxisRange{lo * decade, hi * decade, NiceStep(lo, hi) * decade}));
    out.set("design", d);
    PutFittedCurve(out, fit.cell, layout, design.from, design.to);
  }
  return out;
}

}  // namespace

EMSCRIPTEN_BINDINGS(orvane) {
  // Plain JS objects with these fields.
  emscripten::value_object<ExactKeyPoints>("ExactKeyPoints")
      .field("Voc", &ExactKeyPoints::Voc)
      .field("Isc", &ExactKeyPoints::Isc)
      .field("Pmax", &ExactKeyPoints::Pmax)
      .field("Vmp", &ExactKeyPoints::Vmp)
      .field("Imp", &ExactKeyPoints::Imp)
      .field("FF", &ExactKeyPoints::FF)
      .field("u", &ExactKeyPoints::u)
      .field("Roc", &ExactKeyPoints::Roc)
      .field("Rsc", &ExactKeyPoints::Rsc);
  emscripten::value_object<AxisRange>("AxisRange")
      .field("minimum", &AxisRange::minimum)
      .field("maximum", &AxisRange::maximum)
      .field("increment", &AxisRange::increment);
  emscripten::value_object<ExactViewDesign>("ExactViewDesign")
      .field("from", &ExactViewDesign::from)
      .field("to", &ExactViewDesign::to)
      .field("voltage", &ExactViewDesign::voltage)
      .field("current", &ExactViewDesign::current)
      .field("power", &ExactViewDesign::power);
  emscripten::value_object<PixelRect>("PixelRect")
      .field("left", &PixelRect::left)
      .field("top", &PixelRect::top)
      .field("right", &PixelRect::right)
      .field("bottom", &PixelRect::bottom);

  emscripten::function("cellInputs", &CellInputList);
  emscripten::function("keyPointFields", &KeyPointFieldList);
  emscripten::function("resultFields", &ResultFieldList);
  emscripten::function("chartStyle", &ChartStyle);
  emscripten::function("separatorProblem", &SeparatorProblem);
  emscripten::function("libraryExp", &LibraryExp);
  emscripten::function("parseInput", &ConvertText);
  emscripten::function("formatResult", &FormatNumber);
  emscripten::function("errorBoxText", &ErrorBox);
  emscripten::function("runSweep", &RunSweepWith);
  emscripten::function("sweepTrace", &SweepTraceOf);
  emscripten::function("parseInputs", &ConvertTexts);
  emscripten::function("exactKeyPoints", &ExactKeyPointsOf);
  emscripten::function("exactCurve", &ExactCurveOf);
  emscripten::function("exactView", &ExactViewOf);
  emscripten::function("materials", &MaterialList);
  emscripten::function("datasheetFields", &DatasheetFieldList);
  emscripten::function("conditionsView", &ConditionsViewOf);
  emscripten::function("solveDatasheet", &SolveDatasheetOf);
  emscripten::function("chartPicture", &ChartPicture);
  emscripten::function("fitParameters", &FitParameterList);
  emscripten::function("exactCsvColumns", &ExactCsvColumnList);
  emscripten::function("fitMeasuredCurve", &FitMeasuredCurve);
}

}  // namespace orvane::wasm
