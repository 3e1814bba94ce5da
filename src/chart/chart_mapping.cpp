/*
 * Turns data values into what a chart draws: pixel positions, label steps and values, label texts
 * and curve paths. A layout first takes the plot rectangle from the panel size, then finds how
 * many labels fit, widens the step to that count and lists the values. ChartMapping places values
 * through Fraction and RoundPixel, so ticks and curve points share one rounding. Label values come
 * out highest first, on linear and logarithmic axes alike. The free functions keep no state and
 * depend on their arguments alone.
 */
#include "orvane/chart_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

namespace orvane {

namespace {
constexpr double kInfinity = std::numeric_limits<double>::infinity();
}  // namespace
namespace {

// Rounds a pixel coordinate, holding far-away values well outside any plot.
int RoundPixel(double value) {
  // The limit keeps the rounded value well within an int, infinities included. NaN is caught first
  // because clamp would pass it on and lround has no defined result for it.
  constexpr double kFar = 1e7;
  if (std::isnan(value)) return 0;
  return static_cast<int>(std::lround(std::clamp(value, -kFar, kFar)));
}

int RoundPercent(int percent, int length) {
  return static_cast<int>(std::lround(percent / 100.0 * length));
}

// Expects bare digits without a sign. A separator goes before a digit when the count of digits
// left is a multiple of three: 1234567 breaks at 6 and at 3 left, giving 1,234,567.
std::string Grouped(const std::string& digits, char group) {
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += group;
    out += digits[i];
  }
  return out;
}

}  // namespace

PanelMargins MarginsOf(int panelWidth, int panelHeight) {
  return {static_cast<int>(std::lround(panelWidth * 0.03)),
          static_cast<int>(std::lround(panelHeight * 0.04))};
}

// The edges are pixel indices that belong to the plot, hence the 1 taken off at the right and
// bottom. A panel 640 wide has a margin of 19, so with 50 of axis room the plot runs from 69 to
// 620.
PixelRect PlotRect(int panelWidth, int panelHeight, int titleRoom, int bottomAxisRoom,
                   int leftAxisRoom) {
  const PanelMargins margin = MarginsOf(panelWidth, panelHeight);
  PixelRect r;
  r.left = margin.x + leftAxisRoom;
  r.right = panelWidth - 1 - margin.x;
  r.top = margin.y + titleRoom;
  r.bottom = panelHeight - 1 - margin.y - bottomAxisRoom;
  return r;
}

// Each label needs its size plus a tenth as a gap: size 30 takes 33, so 300 pixels give 9. The
// quotient is rounded to nearest, not down.
int LabelsThatFit(int length, int size) {
  const long separated = size + std::lround(size / 10.0);
  if (separated <= 0) return length;
  return static_cast<int>(
      std::lround(static_cast<double>(length) / static_cast<double>(separated)));
}

// Climbs the 1-2-5 series: 20 has decade 10 and mantissa 2, so 50 follows. An increment off the
// series joins it at the next member, 3 going to 5. The step must be positive for the logarithm.
double NextLabelStep(double step) {
  const double decade = std::pow(10.0, std::floor(std::log10(step)));
  const double mantissa = step / decade;
  // The tolerance keeps a step that log10 placed a decade low (mantissa
  // just under 10) from "advancing" to itself.
  for (double c : {1.0, 2.0, 5.0, 10.0, 20.0}) {
    if (c > mantissa * (1 + 1e-6)) return c * decade;
  }
  return 50.0 * decade;
}

// Starts at the caller's increment, or a default if that is not positive, and only ever widens it.
// Range 60, increment 10 and fit 4 give 6 intervals, too many; step 20 gives 3 and is kept.
double LabelStep(double minimum, double maximum, double increment, int fit) {
  constexpr double kSmallest = 1e-12;
  const double range = maximum - minimum;
  double step = increment > 0 ? increment : (range >= 1 ? 1.0 : kSmallest);
  // An infinite or NaN range must not reach the loop, where llround could not represent the
  // quotient.
  if (range > 0 && std::isfinite(range)) {
    while (std::llround(range / step) > fit) step = NextLabelStep(step);
  }
  return std::max(step, kSmallest);
}

// Lists multiples of the step within the range, so 0 to 10 by 2.5 yields 10, 7.5, 5, 2.5, 0. With
// a negative maximum, trunc rounds towards zero and lands above it; the loop after it steps back
// down.
std::vector<double> LabelValues(double minimum, double maximum, double step) {
  std::vector<double> values;
  // Both tests are negated so that NaN also ends here with an empty list.
  if (!(step > 0) || !((maximum - minimum) / step < 10000)) return values;
  // A maximum that is a multiple of the step may divide a rounding short.
  double value = std::trunc(maximum / step * (1 + 1e-12)) * step;
  while (value > maximum) value -= step;
  // The subtractions' rounding: a few units in the last place of the
  // values per step, far below a billionth of the step or a trillionth of
  // the values.
  const double lowest = minimum - (1e-9 * step + 1e-12 * std::fabs(minimum));
  while (value >= lowest && values.size() < 10000) {
    values.push_back(value);
    value -= step;
  }
  return values;
}

LabelScale ChooseLabelScale(double minimum, double maximum, double step, bool prefixed) {
  struct Prefix {
    double below, factor;
    std::string_view prefix;
  };
  // Exact powers of ten: the factor multiplies, never divides.
  static constexpr Prefix kPrefixes[] = {{1e-6, 1e9, "n"},
                                         {1e-3, 1e6, "\xC2\xB5"},
                                         {1, 1e3, "m"},
                                         {1e3, 1, ""},
                                         {kInfinity, 1e-3, "k"}};
  LabelScale scale;
  const double largest = std::max(std::fabs(minimum), std::fabs(maximum));
  if (prefixed && largest > 0 && std::isfinite(largest)) {
    // The last bound is infinite and the largest magnitude finite, so the search cannot miss.
    // Bounds are exclusive: 0.04 takes the factor 1000, while exactly 1 stays unprefixed.
    const Prefix& p = *std::find_if(std::begin(kPrefixes), std::end(kPrefixes),
                                    [largest](const Prefix& q) { return largest < q.below; });
    scale.factor = p.factor;
    scale.prefix = p.prefix;
  }
  const double shown = step * scale.factor;
  // The decimals follow the step after scaling: 0.5 needs one, 10 needs none. The small
  // subtraction stops rounding in log10 from adding a decimal to a step such as 0.1.
  if (shown > 0 && std::isfinite(shown))
    scale.decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(shown) - 1e-9)), 0, 12);
  return scale;
}

std::string ScaledLabelText(double value, const LabelScale& scale, char decimalSeparator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", scale.decimals, value * scale.factor);
  std::string text = buffer;
  // A small negative value may round to nothing but zeros; dropping the sign turns "-0.0" into
  // "0.0".
  if (text.front() == '-' && text.find_first_of("123456789") == std::string::npos) text.erase(0, 1);
  const auto point = text.find_first_of(".,");
  if (point != std::string::npos) text[point] = decimalSeparator;
  return text;
}

// Cuts the path to the rectangle, edges included, and starts a new part wherever it comes back in.
// With a rectangle from 0 to 10, a path that leaves at x = 10 and later returns there gives two
// parts, not a line along the edge. Fewer than two points give no parts.
std::vector<std::vector<PointF>> ClipPolyline(const std::vector<PixelPoint>& path,
                                              const PixelRect& rect) {
  std::vector<std::vector<PointF>> parts;
  bool open = false;  // the last part goes on from the last segment's end
  for (std::size_t i = 1; i < path.size(); ++i) {
    const double x0 = path[i - 1].x, y0 = path[i - 1].y;
    const double dx = path[i].x - x0, dy = path[i].y - y0;
    // Liang–Barsky: the segment's stretch t in [enter, leave] within rect.
    double enter = 0, leave = 1;
    const auto edge = [&](double p, double q) {
      if (p == 0) return q >= 0;  // parallel to the edge: inside or not
      const double t = q / p;
      // Negative p means the segment is heading inwards across this edge, so t can only raise the
      // entry; positive p can only lower the exit.
      if (p < 0) {
        if (t > leave) return false;
        enter = std::max(enter, t);
      } else {
        if (t < enter) return false;
        leave = std::min(leave, t);
      }
      return true;
    };
    const bool visible = edge(-dx, x0 - rect.left) && edge(dx, rect.right - x0) &&
                         edge(-dy, y0 - rect.top) && edge(dy, rect.bottom - y0) && enter <= leave;
    if (!visible) {
      open = false;
      continue;
    }
    const PointF from{x0 + enter * dx, y0 + enter * dy}, to{x0 + leave * dx, y0 + leave * dy};
    if (!open || enter > 0) parts.push_back({from});
    parts.back().push_back(to);
    // The exact comparison is sound, as leave starts at 1 and changes only when an edge cuts the
    // segment short.
    open = leave == 1;
  }
  return parts;
}

std::string PrefixedTitle(std::string_view title, const LabelScale& scale) {
  std::string drawn(title);
  const auto bracket = drawn.rfind('[');
  if (bracket != std::string::npos) drawn.insert(bracket + 1, scale.prefix);
  return drawn;
}

// Shows at most three decimals without trailing zeros: -1234.5 becomes 1234500 thousandths and
// reads -1,234.5. The group mark is whichever of point and comma the decimal separator leaves
// free.
std::string AxisLabelText(double value, char decimalSeparator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  const char group = decimalSeparator == ',' ? '.' : ',';
  const double magnitude = std::fabs(value);
  std::string integer, fraction;
  // Below this bound the product stays under 2^53, so whole thousandths are exact in a double.
  if (magnitude * 1000 < 9e15) {
    const long long thousandths = std::llround(magnitude * 1000);
    // Returning before the sign is added makes -0.0004 read "0", not "-0".
    if (thousandths == 0) return "0";
    integer = std::to_string(thousandths / 1000);
    char buf[4];
    std::snprintf(buf, sizeof buf, "%03lld", thousandths % 1000);
    fraction = buf;
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  } else {
    // Beyond exact thousandths every digit after the point is noise anyway.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", magnitude);
    integer = buf;
  }
  std::string text = value < 0 ? "-" : "";
  text += Grouped(integer, group);
  if (!fraction.empty()) {
    text += decimalSeparator;
    text += fraction;
  }
  return text;
}

namespace {

// Where `value` lies along `axis`: 0 at its minimum, 1 at its maximum.
double Fraction(const AxisScale& axis, double value) {
  if (axis.logarithmic) {
    // Zero, negatives and NaN have no logarithm; they are sent far below the axis minimum instead.
    if (!(value > 0)) return -1e6;
    return (std::log10(value) - std::log10(axis.minimum)) /
           (std::log10(axis.maximum) - std::log10(axis.minimum));
  }
  return (value - axis.minimum) / (axis.maximum - axis.minimum);
}

}  // namespace

int ChartMapping::XPixel(double x) const noexcept {
  return RoundPixel(plot_.left + Fraction(bottom_, x) * plot_.Width());
}

// Pixel rows grow downwards, so the fraction is taken off the bottom edge.
int ChartMapping::YPixel(double y) const noexcept {
  return RoundPixel(plot_.bottom - Fraction(left_, y) * plot_.Height());
}

// Lists powers of ten whose exponent is a multiple of the stride. For 1e-8 to 1 with a fit of 4,
// nine decades widen the stride to 2 (five labels), then to 5, leaving 1 and 1e-5. The 1e-9
// margins keep a range end that is itself a power of ten.
std::vector<double> DecadeValues(double minimum, double maximum, int fit) {
  std::vector<double> values;
  if (!(minimum > 0 && minimum < maximum && std::isfinite(maximum))) return values;
  const int low = static_cast<int>(std::ceil(std::log10(minimum) - 1e-9));
  const int high = static_cast<int>(std::floor(std::log10(maximum) + 1e-9));
  if (high < low) return values;
  int stride = 1;
  while ((high - low) / stride + 1 > std::max(fit, 2)) {
    stride = static_cast<int>(NextLabelStep(stride));
  }
  for (int k = high; k >= low; --k) {
    if (k % stride == 0) values.push_back(std::pow(10.0, k));
  }
  return values;
}

std::vector<double> DecadeMinorValues(double minimum, double maximum,
                                      const std::vector<double>& labelled) {
  std::vector<double> values;
  // A ratio above 10 between neighbours means decades were skipped, and minor ticks would then
  // mislead. The 10.5 leaves room for rounding.
  if (labelled.size() >= 2 && labelled[0] / labelled[1] > 10.5) return values;
  if (!(minimum > 0 && minimum < maximum && std::isfinite(maximum))) return values;
  const int low = static_cast<int>(std::floor(std::log10(minimum)));
  const int high = static_cast<int>(std::floor(std::log10(maximum)));
  for (int k = high; k >= low && values.size() < 10000; --k) {
    for (int m = 9; m >= 2; --m) {
      const double v = m * std::pow(10.0, k);
      if (v > minimum && v < maximum) values.push_back(v);
    }
  }
  return values;
}

std::string DecadeLabelText(double value, std::string_view unit, char decimalSeparator) {
  const LabelScale scale = ChooseLabelScale(value, value, value);
  std::string text = ScaledLabelText(value, scale, decimalSeparator);
  text += ' ';
  text += scale.prefix;
  text += unit;
  return text;
}

// The result points into the title's own characters, so that text must outlive it.
std::string_view TitleUnit(std::string_view title) {
  const auto open = title.rfind('[');
  const auto close = title.rfind(']');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  return title.substr(open + 1, close - open - 1);
}

int ChartMapping::BottomAxisY() const noexcept {
  return plot_.bottom - RoundPercent(bottom_.positionPercent, plot_.Height());
}

int ChartMapping::LeftAxisX() const noexcept {
  return plot_.left + RoundPercent(left_.positionPercent, plot_.Width());
}

// Expects xs in ascending order. It keeps one point before the minimum and the first at or past
// the maximum, so the line reaches both plot edges. For an axis 0 to 1, xs of -0.2, 0.1, 0.9, 1.3,
// 1.5 lose only the last.
std::vector<PixelPoint> ChartMapping::CurvePath(const std::vector<double>& xs,
                                                const std::vector<double>& ys) const {
  std::vector<PixelPoint> path;
  const std::size_t n = std::min(xs.size(), ys.size());
  std::size_t first = 0;
  while (first < n && !(xs[first] >= bottom_.minimum)) ++first;
  if (first == n) return path;
  std::size_t last = first;
  while (last + 1 < n && !(xs[last] >= bottom_.maximum)) ++last;

  if (first > 0) path.push_back(Map(xs[first - 1], ys[first - 1]));
  path.push_back(Map(xs[first], ys[first]));
  for (std::size_t i = first + 1; i <= last; ++i) {
    const PixelPoint p = Map(xs[i], ys[i]);
    // Samples that fall on the same pixel as the one before add nothing to the line.
    if (p == path.back()) continue;
    path.push_back(p);
  }
  return path;
}

}  // namespace orvane
