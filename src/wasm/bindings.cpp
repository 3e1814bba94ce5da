// The JavaScript interface of the WebAssembly module: the same core and
// chart arithmetic as the desktop program, reached through embind.
//
// Every function that converts or formats takes the decimal separator of
// the call ("." or ","), sets it as the process-wide separator and leaves it
// set; the module runs one call at a time (one Web Worker or one page).
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "orvane/cell_inputs.h"
#include "orvane/chart_layout.h"
#include "orvane/chart_mapping.h"
#include "orvane/exact_keypoints.h"
#include "orvane/exact_solution.h"
#include "orvane/exceptions.h"
#include "orvane/number_text.h"
#include "orvane/sweep.h"
#include "orvane/sweep_view.h"
#include "orvane/trace.h"

namespace orvane::wasm {
namespace {

using emscripten::val;

void UseSeparator(const std::string& separator) {
  SetDecimalSeparator(separator.empty() ? '.' : separator[0]);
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
// (V[i] = from + i·(to − from)/(count − 1)) of the seven numbers [S, Jo, …,
// T]: {V: […], I: […]} or {reason} when the cell or a voltage lies outside
// the exact solution's domain.
val ExactCurveOf(const val& values, double from, double to, int count) {
  val out = val::object();
  if (count < 2) {
    out.set("reason", std::string("a curve needs at least two points"));
    return out;
  }
  std::vector<double> voltages(static_cast<std::size_t>(count));
  std::vector<double> currents(voltages.size());
  for (std::size_t i = 0; i < voltages.size(); ++i) {
    voltages[i] = from + static_cast<double>(i) * (to - from) / static_cast<double>(count - 1);
  }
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

// The C library's exp, which the residual uses between its limits; the fast
// solver's proofs assume it within 2 ulp, and the tests check it.
double LibraryExp(double x) {
  return std::exp(x);
}

// The seven inputs: name, default text and unit.
val CellInputList() {
  val list = val::array();
  for (const CellInput& input : kCellInputs) {
    val item = val::object();
    item.set("name", std::string(input.name));
    item.set("defaultText", std::string(input.defaultText));
    item.set("unit", std::string(input.unit));
    list.call<void>("push", item);
  }
  return list;
}

AxisScale ScaleOf(const val& axis) {
  return AxisScale{axis["minimum"].as<double>(), axis["maximum"].as<double>(),
                   axis["increment"].as<double>(), axis["positionPercent"].as<int>()};
}

val TicksObject(const AxisTicks& ticks, char separator) {
  val out = val::object();
  out.set("values", DoubleArray(ticks.values));
  val texts = val::array();
  for (double v : ticks.values) texts.call<void>("push", AxisLabelText(v, separator));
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
  const std::string separatorText = chart["separator"].as<std::string>();
  const char separator = separatorText.empty() ? '.' : separatorText[0];
  const val measure = chart["labelWidth"];
  ChartTextMetrics metrics;
  metrics.titleHeight = chart["titleHeight"].as<int>();
  metrics.labelHeight = chart["labelHeight"].as<int>();
  metrics.axisTitleHeight = chart["axisTitleHeight"].as<int>();
  metrics.labelWidth = [&measure, separator](double v) {
    return measure(AxisLabelText(v, separator)).as<int>();
  };
  const val bottom = chart["bottom"];
  const val left = chart["left"];
  const ChartLayout layout = LayOutChart(
      chart["width"].as<int>(), chart["height"].as<int>(), chart["titled"].as<bool>(),
      DrawnAxis{ScaleOf(bottom), bottom["tickLength"].as<int>(), bottom["titled"].as<bool>()},
      DrawnAxis{ScaleOf(left), left["tickLength"].as<int>(), left["titled"].as<bool>()}, metrics);

  const ChartMapping& map = layout.mapping;
  val out = val::object();
  out.set("plot", val(map.Plot()));
  out.set("titleTop", layout.titleTop);
  out.set("bottom", TicksObject(layout.bottom, separator));
  out.set("left", TicksObject(layout.left, separator));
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
  emscripten::value_object<PixelRect>("PixelRect")
      .field("left", &PixelRect::left)
      .field("top", &PixelRect::top)
      .field("right", &PixelRect::right)
      .field("bottom", &PixelRect::bottom);

  emscripten::function("cellInputs", &CellInputList);
  emscripten::function("libraryExp", &LibraryExp);
  emscripten::function("parseInput", &ConvertText);
  emscripten::function("formatResult", &FormatNumber);
  emscripten::function("errorBoxText", &ErrorBox);
  emscripten::function("runSweep", &RunSweepWith);
  emscripten::function("sweepTrace", &SweepTraceOf);
  emscripten::function("parseInputs", &ConvertTexts);
  emscripten::function("exactKeyPoints", &ExactKeyPointsOf);
  emscripten::function("exactCurve", &ExactCurveOf);
  emscripten::function("chartPicture", &ChartPicture);
}

}  // namespace orvane::wasm
