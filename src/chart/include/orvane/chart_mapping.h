// The chart's data-to-pixel arithmetic, free of any drawing: the plot
// rectangle, the linear axis mappings, the axis positions inside the plot,
// the label step and label values of an axis, the label texts, and the
// pixel path of a curve. The chart widget measures its fonts and draws;
// everything it places comes from here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct PixelPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// A rectangle by its edge pixels: left/right hold the pixels of the
// horizontal minimum/maximum, bottom/top those of the vertical ones.
struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const noexcept { return right - left; }
  int Height() const noexcept { return bottom - top; }
  bool Contains(PixelPoint p) const noexcept {
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
  }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The fixed range of an axis and where it is drawn.
struct AxisScale {
  double minimum = 0;
  double maximum = 1;
  double increment = 0;     // wished label step; 0 chooses one
  int positionPercent = 0;  // 0: on its edge; p: shifted p% into the plot
  // Logarithmic: log10 of the value maps linearly (minimum > 0); values at
  // or below zero lie far below the plot. Labels at whole decades
  // (DecadeValues).
  bool logarithmic = false;
};

// The labelled values of a logarithmic axis from the top down: the powers
// of ten within [minimum, maximum] (a relative tolerance of 1e-9 at the
// ends), every `stride`-th decade counted from 10^0 where more than `fit`
// would be labelled (stride 1, 2, 5, 10, ...). None unless 0 < minimum <
// maximum, both finite. tests/chart/chart_view_test.cpp.
std::vector<double> DecadeValues(double minimum, double maximum, int fit);

// The minor ticks of a logarithmic axis: 2·10^k … 9·10^k strictly inside
// [minimum, maximum] for each decade, where the labels are one decade
// apart; none otherwise.
std::vector<double> DecadeMinorValues(double minimum, double maximum,
                                      const std::vector<double>& labelled);

// A label of a logarithmic axis: the value with the SI prefix that puts it
// between 1 and 1000 (n to k), its significant digits, and the unit:
// "1 µA", "10 mA", "100 nA", "1 A". tests/chart/chart_view_test.cpp.
std::string DecadeLabelText(double value, std::string_view unit, char decimalSeparator);

// The unit in a title's last brackets ("電流 [A]": "A"); empty without.
std::string_view TitleUnit(std::string_view title);

// The empty margins of a chart panel: 3% of its width left and right, 4% of
// its height top and bottom, each rounded to whole pixels.
struct PanelMargins {
  int x = 0;
  int y = 0;
};
PanelMargins MarginsOf(int panelWidth, int panelHeight);

// The plot rectangle of a panel: margins of 3% of the width left and right
// and 4% of the height top and bottom, then the room for the title above and
// for the bottom and left axes (ticks, labels, title) at their edges.
PixelRect PlotRect(int panelWidth, int panelHeight, int titleRoom, int bottomAxisRoom,
                   int leftAxisRoom);

// How many labels fit on an axis of `length` pixels when one label takes
// `size` pixels plus a separation of a tenth of that: length / (size +
// size/10), both divisions rounded.
int LabelsThatFit(int length, int size);

// The next larger step of the sequence 1, 2, 5, 10, 20, 50, ... scaled by
// powers of ten.
double NextLabelStep(double step);

// The label step of an axis: `increment` when positive, else 1 for a range
// of 1 or more and 1e-12 below; moved up the 1-2-5 sequence while
// range / step, rounded, exceeds `fit`; never below 1e-12.
double LabelStep(double minimum, double maximum, double increment, int fit);

// The labelled values, from the top down: none when range / step is 10000
// or more; else from trunc(maximum / step·(1 + 1e-12))·step (lowered by the step while
// above the maximum) down by repeated subtraction while at least
// minimum − 1e-9·step − 1e-12·|minimum|, so the minimum itself is labelled
// whatever its size.
std::vector<double> LabelValues(double minimum, double maximum, double step);

// A label by the pattern "#,##0.###": at most three decimals, rounded half
// away from zero, trailing zeros and a bare separator dropped, thousands
// grouped (by "," or, when the decimal separator is ",", by "."). A value
// that rounds to zero reads "0", without a sign.
std::string AxisLabelText(double value, char decimalSeparator);

// Labels in a unit with an SI prefix, for charts that show currents and
// powers of any size (the exact view): each label is value × factor with
// the decimals the label step needs, so that distinct multiples of the step
// never read alike. tests/chart/axis_labels_test.cpp.
struct LabelScale {
  double factor = 1;        // label = value × factor, a power of 1000
  std::string_view prefix;  // "n", "µ" (UTF-8), "m", "" or "k"
  int decimals = 0;         // digits after the separator, 0..12
};

// The prefix that puts the axis's largest |value| (of minimum and maximum)
// between 1 and 1000, from n to k (an axis at zero only, or `prefixed`
// false: none); the decimals that show `step` × factor, at most 12.
LabelScale ChooseLabelScale(double minimum, double maximum, double step, bool prefixed = true);

// value × factor with scale.decimals decimals, rounded half to even as
// printf does, "-" dropped where every digit is zero, the decimal point as
// `decimalSeparator`; "NAN", "INF", "-INF" for those.
std::string ScaledLabelText(double value, const LabelScale& scale, char decimalSeparator);

// An axis title with the scale's prefix put before the unit in its last
// brackets: "電流 [A]" in mA reads "電流 [mA]"; a title without brackets
// stays as it is.
std::string PrefixedTitle(std::string_view title, const LabelScale& scale);

// A point in pixel coordinates that need not be whole.
struct PointF {
  double x = 0, y = 0;
  friend bool operator==(const PointF&, const PointF&) = default;
};

// The parts of the polyline `path` that lie within `rect` (edges
// included), each a polyline of its own, in order: a segment that crosses
// an edge ends or starts where it crosses. For drawing on devices that do
// not clip (SVG and PDF files), so that no curve leaves its plot.
// tests/chart/chart_mapping_test.cpp.
std::vector<std::vector<PointF>> ClipPolyline(const std::vector<PixelPoint>& path,
                                              const PixelRect& rect);

// Maps the two axes onto a plot rectangle.
class ChartMapping {
 public:
  ChartMapping() = default;
  ChartMapping(PixelRect plot, AxisScale bottom, AxisScale left)
      : plot_(plot), bottom_(bottom), left_(left) {}

  const PixelRect& Plot() const noexcept { return plot_; }
  const AxisScale& Bottom() const noexcept { return bottom_; }
  const AxisScale& Left() const noexcept { return left_; }

  // Linear, rounded to the nearest pixel: the minimum maps to the left
  // (bottom) edge, the maximum to the right (top) edge. Values far outside
  // the range are held a long way outside the plot, never overflowing.
  int XPixel(double x) const noexcept;
  int YPixel(double y) const noexcept;
  PixelPoint Map(double x, double y) const noexcept { return {XPixel(x), YPixel(y)}; }

  // Where the axis lines are drawn: the bottom axis raised by its
  // PositionPercent of the plot height, the left axis moved right by its
  // PositionPercent of the plot width, each offset rounded to whole pixels.
  int BottomAxisY() const noexcept;
  int LeftAxisX() const noexcept;

  // The pixel path of a curve given in ascending X. The visible stretch
  // runs from the first point at or right of the X minimum to the first
  // point at or beyond the X maximum (or the last point). A point before the
  // stretch contributes the start of the first segment. Each further point
  // that lands on the pixel of the last one kept is skipped. Fewer than two
  // entries mean nothing to draw. Clipping to the plot is the painter's.
  std::vector<PixelPoint> CurvePath(const std::vector<double>& xs,
                                    const std::vector<double>& ys) const;

 private:
  PixelRect plot_;
  AxisScale bottom_;
  AxisScale left_;
};

}  // namespace orvane
