/*
 * Converts between plot pixels and axis values, and turns wheel, rubber band and drag input into a
 * new view. Y arithmetic runs in u, so one linear formula serves both linear and logarithmic axes,
 * and x is linear throughout. Each gesture reads the old view, edits a copy and checks both new
 * ranges; if either fails, the old view comes back whole. AutoscaleView instead builds a view from
 * data points.
 */
#include "orvane/chart_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "orvane/exact_view_design.h"

namespace orvane {
namespace {

// Along an axis the arithmetic is linear in u: the value, or its log10.
double U(double value, bool log) {
  if (!log) return value;
  // Minus infinity for zero, negative or NaN values makes Usable reject any range that has such an
  // end.
  return value > 0 ? std::log10(value) : -std::numeric_limits<double>::infinity();
}
double Value(double u, bool log) {
  return log ? std::pow(10.0, u) : u;
}

// A range in u from its two ends, checked: finite, in order, not narrower
// than a billionth of its values.
bool Usable(double lo, double hi, bool log) {
  if (!(std::isfinite(lo) && std::isfinite(hi) && lo < hi)) return false;
  // Here lo and hi are exponents, so this bound keeps 10^u well inside the doubles, and the width
  // test is absolute, in decades.
  if (log) return lo > -300 && hi < 300 && hi - lo > 1e-9;
  // Relative to the larger end: 1 to 1 + 1e-10 is refused, while 0 to 1e-10 passes.
  const double size = std::max(std::fabs(lo), std::fabs(hi));
  return hi - lo > 1e-9 * size && std::isfinite(hi - lo) && size < 1e300;
}

// A range with its label step: NiceStep's on a linear axis, none (decades)
// on a logarithmic one.
ViewRange Range(double lo, double hi, bool log) {
  return {lo, hi, log ? 0 : NiceStep(lo, hi)};
}

// Maps the u of the range [lo, hi] of `range` by f, or nothing when the
// result is not usable.
template <typename F>
bool Remap(ViewRange& range, bool log, F f) {
  const double lo = f(U(range.minimum, log)), hi = f(U(range.maximum, log));
  // The test comes before the assignment, so a refused range keeps its old values.
  if (!Usable(std::min(lo, hi), std::max(lo, hi), log)) return false;
  range = Range(Value(std::min(lo, hi), log), Value(std::max(lo, hi), log), log);
  return true;
}

double FractionX(const PixelRect& plot, double px) {
  return plot.Width() > 0 ? (px - plot.left) / plot.Width() : 0;
}
double FractionY(const PixelRect& plot, double py) {
  // Pixel y grows downwards, hence the distance from the bottom edge. An empty plot gives 0, the
  // axis minimum, instead of a division by zero.
  return plot.Height() > 0 ? (plot.bottom - py) / plot.Height() : 0;
}

}  // namespace

AxisScale ChartView::Bottom(int positionPercent) const {
  return {x.minimum, x.maximum, x.increment, positionPercent, false};
}
AxisScale ChartView::Left(int positionPercent) const {
  return {y.minimum, y.maximum, y.increment, positionPercent, logY};
}

double ViewXPixel(const ChartView& v, const PixelRect& plot, double x) {
  return plot.left + (x - v.x.minimum) / (v.x.maximum - v.x.minimum) * plot.Width();
}

double ViewYPixel(const ChartView& v, const PixelRect& plot, double y) {
  // A finite stand-off far below the plot, since log10 would put an infinity into the pixel; the
  // negated test catches NaN as well.
  if (v.logY && !(y > 0)) return plot.bottom + 1e7;
  const double lo = U(v.y.minimum, v.logY), hi = U(v.y.maximum, v.logY);
  return plot.bottom - (U(y, v.logY) - lo) / (hi - lo) * plot.Height();
}

double ViewXValue(const ChartView& v, const PixelRect& plot, double px) {
  return v.x.minimum + FractionX(plot, px) * (v.x.maximum - v.x.minimum);
}

double ViewYValue(const ChartView& v, const PixelRect& plot, double py) {
  const double lo = U(v.y.minimum, v.logY), hi = U(v.y.maximum, v.logY);
  return Value(lo + FractionY(plot, py) * (hi - lo), v.logY);
}

ChartView ZoomAt(const ChartView& view, const PixelRect& plot, PointF at, double factor) {
  if (!(factor > 0 && std::isfinite(factor))) return view;
  ChartView next = view;
  // The centre is taken in u and stays fixed while both ends move: factor 0.5 about 2 turns 0..10
  // into 1..6.
  const double cx = ViewXValue(view, plot, at.x);
  const double cy = U(ViewYValue(view, plot, at.y), view.logY);
  // x may already be changed in the copy when y fails, so the untouched view is returned rather
  // than next.
  if (!Remap(next.x, false, [&](double u) { return cx + (u - cx) * factor; }) ||
      !Remap(next.y, view.logY, [&](double u) { return cy + (u - cy) * factor; }))
    return view;
  return next;
}

ChartView ZoomToBand(const ChartView& view, const PixelRect& plot, PointF a, PointF b) {
  if (std::fabs(a.x - b.x) < kSmallestBand || std::fabs(a.y - b.y) < kSmallestBand) return view;
  ChartView next = view;
  const double x0 = ViewXValue(view, plot, std::min(a.x, b.x));
  const double x1 = ViewXValue(view, plot, std::max(a.x, b.x));
  // The larger pixel y is the lower edge of the band and so gives the smaller value.
  const double y0 = U(ViewYValue(view, plot, std::max(a.y, b.y)), view.logY);
  const double y1 = U(ViewYValue(view, plot, std::min(a.y, b.y)), view.logY);
  if (!Usable(x0, x1, false) || !Usable(y0, y1, view.logY)) return view;
  next.x = Range(x0, x1, false);
  next.y = Range(Value(y0, view.logY), Value(y1, view.logY), view.logY);
  return next;
}

ChartView PanBy(const ChartView& view, const PixelRect& plot, double dx, double dy) {
  if (plot.Width() <= 0 || plot.Height() <= 0) return view;
  ChartView next = view;
  // The range moves against the pointer: 50 pixels to the right on a 500 pixel plot turns 0..10
  // into -1..9. The vertical sign is opposite because pixel y grows downwards.
  const double shiftX = -dx / plot.Width() * (view.x.maximum - view.x.minimum);
  const double shiftY =
      dy / plot.Height() * (U(view.y.maximum, view.logY) - U(view.y.minimum, view.logY));
  if (!Remap(next.x, false, [&](double u) { return u + shiftX; }) ||
      !Remap(next.y, view.logY, [&](double u) { return u + shiftY; }))
    return view;
  // A pan keeps the label steps.
  next.x.increment = view.x.increment;
  next.y.increment = view.y.increment;
  return next;
}

ChartView AutoscaleView(std::span<const double> xs, std::span<const double> ys, bool logY) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Inverted limits stay inverted when no point counts, which the !(lo <= hi) tests below detect.
  double xlo = kInf, xhi = -kInf, ylo = kInf, yhi = -kInf;
  for (std::size_t i = 0; i < std::min(xs.size(), ys.size()); ++i) {
    const double y = logY ? std::fabs(ys[i]) : ys[i];
    // A point is skipped as a pair, so one with an unusable y does not widen the x range either.
    if (!std::isfinite(xs[i]) || !std::isfinite(y) || (logY && y == 0)) continue;
    xlo = std::min(xlo, xs[i]);
    xhi = std::max(xhi, xs[i]);
    ylo = std::min(ylo, y);
    yhi = std::max(yhi, y);
  }
  ChartView view;
  view.logY = logY;
  const auto nice = [](double lo, double hi) {
    if (!(lo <= hi)) return ViewRange{-1, 1, 0};
    const auto [a, b] = NiceRange(lo, hi);
    return ViewRange{a, b, NiceStep(lo, hi)};
  };
  view.x = nice(xlo, xhi);
  if (!logY) {
    view.y = nice(ylo, yhi);
  } else if (!(ylo <= yhi)) {
    view.y = {1e-3, 1, 0};
  } else {
    // The 1e-9 stops rounding in log10 from adding a decade to an exact power of ten. Values from
    // 3e-5 to 0.02 give 1e-5 to 0.1.
    const double top = std::ceil(std::log10(yhi) - 1e-9);
    const double bottom = std::max(std::floor(std::log10(ylo) + 1e-9), top - 12);
    // At least one decade is shown: a lone value of 1 has top and bottom both 0 and gives 1 to 10.
    view.y = {std::pow(10.0, bottom), std::pow(10.0, std::max(top, bottom + 1)), 0};
  }
  return view;
}

}  // namespace orvane
