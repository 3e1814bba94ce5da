// What a chart shows once the user zooms and pans: the ranges of its two
// axes and whether the vertical one is logarithmic, with the arithmetic of
// the wheel, the rubber band and the drag on a plot rectangle. A plain value:
// the widget forwards its events here and draws the view it gets back.
// Tested without a display by tests/chart/chart_view_test.cpp.
#pragma once

#include <span>

#include "orvane/chart_mapping.h"

namespace orvane {

struct ViewRange {
  double minimum = 0, maximum = 1;
  // The label step: NiceStep of the range (exact_view_design.h) after a
  // zoom; 0 on a logarithmic axis, labelled at decades.
  double increment = 0;
  friend bool operator==(const ViewRange&, const ViewRange&) = default;
};

struct ChartView {
  ViewRange x, y;
  bool logY = false;  // y on a logarithmic axis (then 0 < y.minimum)
  friend bool operator==(const ChartView&, const ChartView&) = default;

  // The axes of a chart showing this view (positions in the plot as given).
  AxisScale Bottom(int positionPercent = 0) const;
  AxisScale Left(int positionPercent = 0) const;
};

// A rubber band narrower or lower than this many pixels zooms nothing (a
// click, not a drag).
inline constexpr double kSmallestBand = 4;

// The pixel of a value and the value of a pixel on `plot` (not rounded):
// linear, or linear in log10(y) for a logarithmic view; y ≤ 0 on a
// logarithmic axis lies far below the plot.
double ViewXPixel(const ChartView& view, const PixelRect& plot, double x);
double ViewYPixel(const ChartView& view, const PixelRect& plot, double y);
double ViewXValue(const ChartView& view, const PixelRect& plot, double px);
double ViewYValue(const ChartView& view, const PixelRect& plot, double py);

// The wheel: both ranges scaled by `factor` (below 1 zooms in) about the
// pixel `at`, whose values stay under it; label steps chosen anew
// (NiceStep). A factor
// that is not positive and finite, or a range that would become narrower
// than a billionth of its values or leave the doubles, leaves the view as
// it was.
ChartView ZoomAt(const ChartView& view, const PixelRect& plot, PointF at, double factor);

// The rubber band from pixel `a` to pixel `b` (either corner first): the
// view shows the values under it; unchanged for a band under kSmallestBand
// pixels either way.
ChartView ZoomToBand(const ChartView& view, const PixelRect& plot, PointF a, PointF b);

// A drag of (dx, dy) pixels: what was under the pointer stays under it.
ChartView PanBy(const ChartView& view, const PixelRect& plot, double dx, double dy);

// The view of the finite points (xs[i], ys[i]): linear, both ranges at
// NiceRange of the values; logarithmic, x likewise and y from the decade at
// or below the least |y| > 0 (but no more than 12 decades below the
// largest) to the decade at or above the largest, points with y = 0 left
// out. {-1, 1} for an axis without any such point.
ChartView AutoscaleView(std::span<const double> xs, std::span<const double> ys, bool logY);

}  // namespace orvane
