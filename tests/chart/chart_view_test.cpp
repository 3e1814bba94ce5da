/*
 * Checks the arithmetic behind a chart's view: the mapping between pixels and axis values, and the
 * zoom, band, pan and autoscale steps that return a new view. The interaction tests mostly read
 * the value under a pixel, change the view and read it again through the result, so they lean on
 * the mapping that the first test shows to be invertible. A linear and a logarithmic Y axis share
 * one plot and one X range. The last tests cover a logarithmic axis's labels, minor ticks and
 * layout.
 */
#include "orvane/chart_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "orvane/chart_layout.h"
#include "orvane/exact_view_design.h"

namespace orvane {
namespace {

// A 400 × 200 plot from (50, 20).
const PixelRect kPlot{50, 20, 450, 220};
const ChartView kLinear{{-0.2, 0.8, 0.1}, {-0.02, 0.01, 0.005}, false};
const ChartView kLog{{-0.2, 0.8, 0.1}, {1e-9, 1e-1, 0}, true};

TEST(ChartView, PixelsAndValuesAreInverse) {
  struct Case {
    const char* name;
    ChartView view;
    double x, y;
  };
  // The linear case lies at the plot's centre, pixel (250, 120); "log, top" is its top right
  // corner, (450, 20).
  for (const Case& c : {Case{"linear", kLinear, 0.3, -0.005}, Case{"log", kLog, 0.55, 3e-5},
                        Case{"log, top", kLog, 0.8, 1e-1}}) {
    SCOPED_TRACE(c.name);
    const double px = ViewXPixel(c.view, kPlot, c.x), py = ViewYPixel(c.view, kPlot, c.y);
    EXPECT_NEAR(ViewXValue(c.view, kPlot, px), c.x, 1e-12);
    // Compared as a ratio, because an absolute 1e-12 would be a loose bound for a value like 3e-5.
    EXPECT_NEAR(ViewYValue(c.view, kPlot, py) / c.y, 1, 1e-12);
  }
  // Decades are evenly spaced: eight of them over 200 px.
  EXPECT_DOUBLE_EQ(ViewYPixel(kLog, kPlot, 1e-9), 220);
  // Four decades up from 1e-9 at 25 px each: 220 - 100 = 120.
  EXPECT_DOUBLE_EQ(ViewYPixel(kLog, kPlot, 1e-5), 120);
  EXPECT_GT(ViewYPixel(kLog, kPlot, 0), 1e6);   // I = 0 far below
  EXPECT_GT(ViewYPixel(kLog, kPlot, -1), 1e6);  // so is anything negative
}

TEST(ChartView, WheelKeepsTheValueUnderThePointer) {
  for (const ChartView& view : {kLinear, kLog}) {
    for (double factor : {0.8, 1.25, 0.1}) {
      const PointF at{130, 70};
      // Read before the zoom. At (130, 70) X is -0.2 + 80 * 0.0025 = 0, so X is compared by
      // difference below; Y is 0.0025 on the linear axis and 1e-3 on the logarithmic one, so a
      // ratio works.
      const double x = ViewXValue(view, kPlot, at.x), y = ViewYValue(view, kPlot, at.y);
      const ChartView zoomed = ZoomAt(view, kPlot, at, factor);
      EXPECT_NEAR(ViewXValue(zoomed, kPlot, at.x), x, 1e-12);
      EXPECT_NEAR(ViewYValue(zoomed, kPlot, at.y) / y, 1, 1e-9);
      // The factor is the new span over the old one: 0.8 zooms in, 1.25 zooms out.
      EXPECT_NEAR((zoomed.x.maximum - zoomed.x.minimum) / (view.x.maximum - view.x.minimum), factor,
                  1e-12);
      // Steps chosen anew.
      EXPECT_EQ(zoomed.x.increment, NiceStep(zoomed.x.minimum, zoomed.x.maximum));
      EXPECT_EQ(zoomed.logY, view.logY);
    }
  }
  // Log: the decades shown scale by the factor.
  const ChartView out = ZoomAt(kLog, kPlot, {250, 120}, 2);
  // About the centre, 1e-5, eight decades become sixteen: 1e-13 to 1e3.
  EXPECT_NEAR(std::log10(out.y.maximum / out.y.minimum), 16, 1e-9);
}

TEST(ChartView, RefusesZoomsThatLeaveTheDoubles) {
  // Bad factors, and zooming in or out without end, stop at a usable view.
  for (double factor : {0.0, -1.0, std::nan(""), HUGE_VAL})
    EXPECT_EQ(ZoomAt(kLinear, kPlot, {100, 100}, factor), kLinear);
  // Unchecked, 400 steps of 1e-3 or 1e3 would scale the span by 1e-1200 or 1e1200, both outside
  // the range of a double.
  for (const ChartView& start : {kLinear, kLog}) {
    for (double factor : {1e-3, 1e3}) {
      ChartView v = start;
      for (int i = 0; i < 400; ++i) v = ZoomAt(v, kPlot, {100, 100}, factor);
      EXPECT_TRUE(std::isfinite(v.x.minimum) && std::isfinite(v.x.maximum));
      EXPECT_LT(v.x.minimum, v.x.maximum);
      EXPECT_LT(v.y.minimum, v.y.maximum);
      // A lower end that underflowed to 0 would still pass the order check above, but it has no
      // logarithm.
      if (v.logY) {
        EXPECT_GT(v.y.minimum, 0);
      }
    }
  }
}

TEST(ChartView, RubberBandShowsTheValuesUnderIt) {
  // Corners given either way round.
  for (auto [a, b] :
       {std::pair{PointF{90, 60}, PointF{250, 170}}, std::pair{PointF{250, 170}, PointF{90, 60}}}) {
    // Pixel Y grows downwards, so the larger pixel, 170, gives the minimum and 60 the maximum.
    const ChartView v = ZoomToBand(kLinear, kPlot, a, b);
    EXPECT_NEAR(v.x.minimum, ViewXValue(kLinear, kPlot, 90), 1e-12);
    EXPECT_NEAR(v.x.maximum, ViewXValue(kLinear, kPlot, 250), 1e-12);
    EXPECT_NEAR(v.y.minimum, ViewYValue(kLinear, kPlot, 170), 1e-12);
    EXPECT_NEAR(v.y.maximum, ViewYValue(kLinear, kPlot, 60), 1e-12);
  }
  // The upper half of the plot: four of the eight decades. Both tolerances are 1e-12 of the
  // expected value.
  const ChartView logBand = ZoomToBand(kLog, kPlot, {50, 120}, {450, 20});
  EXPECT_NEAR(logBand.y.minimum, 1e-5, 1e-17);
  EXPECT_NEAR(logBand.y.maximum, 1e-1, 1e-13);
  // A click or a line is no band.
  EXPECT_EQ(ZoomToBand(kLinear, kPlot, {100, 100}, {102, 180}), kLinear);
  // Wide enough but 1 px high; the band before it is 80 px high but 2 px wide. One short side is
  // enough to refuse.
  EXPECT_EQ(ZoomToBand(kLinear, kPlot, {100, 100}, {300, 101}), kLinear);
}

TEST(ChartView, DragMovesTheContentWithThePointer) {
  for (const ChartView& view : {kLinear, kLog}) {
    const PointF from{200, 100}, to{260, 60};
    const double x = ViewXValue(view, kPlot, from.x), y = ViewYValue(view, kPlot, from.y);
    // The content moves 60 px right and 40 px up, so the value that was under the start must now
    // be under the end.
    const ChartView moved = PanBy(view, kPlot, to.x - from.x, to.y - from.y);
    EXPECT_NEAR(ViewXValue(moved, kPlot, to.x), x, 1e-12);
    EXPECT_NEAR(ViewYValue(moved, kPlot, to.y) / y, 1, 1e-9);
    // A pan keeps the span, so the step stays, whereas a zoom picks it anew.
    EXPECT_EQ(moved.x.increment, view.x.increment);
  }
}

TEST(ChartView, AutoscaleTakesInTheData) {
  const std::vector<double> xs{-0.2, 0.1, 0.66, 0.7}, ys{-0.005, -0.0049, 0, 0.002};
  const ChartView linear = AutoscaleView(xs, ys, false);
  EXPECT_LE(linear.x.minimum, -0.2);
  EXPECT_GE(linear.x.maximum, 0.7);
  EXPECT_LE(linear.y.minimum, -0.005);
  EXPECT_GE(linear.y.maximum, 0.002);
  // Log: |I|, the zero left out, whole decades.
  const ChartView log = AutoscaleView(xs, ys, true);
  EXPECT_TRUE(log.logY);
  // Without the zero, |I| runs from 0.002 to 0.005, which lies within the single decade 1e-3 to
  // 1e-2.
  EXPECT_DOUBLE_EQ(log.y.minimum, 1e-3);
  EXPECT_DOUBLE_EQ(log.y.maximum, 1e-2);
  // A dip to 1e-30 beside 1e-2: no more than 12 decades.
  const std::vector<double> dip{1e-2, 1e-30};
  EXPECT_NEAR(AutoscaleView(std::vector<double>{0, 1}, dip, true).y.minimum, 1e-14, 1e-28);
  // Nothing to show: a usable default.
  const ChartView none = AutoscaleView({}, {}, true);
  // Even with no data a logarithmic axis needs a lower end above 0.
  EXPECT_LT(0, none.y.minimum);
  EXPECT_LT(none.y.minimum, none.y.maximum);
}

TEST(DecadeAxis, LabelsWholeDecadesThatFit) {
  struct Case {
    double lo, hi;
    int fit;
    std::vector<double> values;
  };
  // Values run from the top down. 1e-12 to 1 holds 13 decades: every second one gives 7 labels,
  // which fit in 7, while room for 4 leaves every fifth, 3 labels.
  for (const Case& c :
       {Case{1e-9, 1e-1, 20, {1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9}},
        Case{2e-9, 5e-2, 20, {1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8}},
        Case{1e-12, 1, 4, {1, 1e-5, 1e-10}},
        Case{1e-12, 1, 7, {1, 1e-2, 1e-4, 1e-6, 1e-8, 1e-10, 1e-12}},
        Case{2, 8, 10, {}},  // no decade inside
        Case{0, 1, 10, {}},  // not a logarithmic range
        Case{1, 0.1, 10, {}}}) {
    const std::vector<double> got = DecadeValues(c.lo, c.hi, c.fit);
    ASSERT_EQ(got.size(), c.values.size()) << c.lo << ".." << c.hi;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i] / c.values[i], 1, 1e-12);
  }
  const std::vector<double> minor = DecadeMinorValues(1e-3, 1e-1, {1e-1, 1e-2, 1e-3});
  EXPECT_EQ(minor.size(), 16u);  // 2…9 in each of two decades
  // Labels five decades apart leave no single decade to divide, so there are no minor values.
  EXPECT_TRUE(DecadeMinorValues(1e-12, 1, {1, 1e-5, 1e-10}).empty());
}

TEST(DecadeAxis, LabelsCarryThePrefixedUnit) {
  struct Case {
    double value;
    const char* text;
  };
  // The micro label is split into two literals because a hex escape takes in all hex digits that
  // follow, and the A would become part of it. 1e-11 stays in nano as 0.01.
  for (const Case& c : {Case{1, "1 A"}, Case{1e-3, "1 mA"}, Case{1e-2, "10 mA"},
                        Case{1e-4,
                             "100 \xC2\xB5"
                             "A"},
                        Case{1e-9, "1 nA"}, Case{1e-11, "0.01 nA"}, Case{1e4, "10 kA"}})
    EXPECT_EQ(DecadeLabelText(c.value, "A", '.'), c.text);
  EXPECT_EQ(TitleUnit("|電流| [A]"), "A");
  EXPECT_EQ(TitleUnit("電流"), "");
}

TEST(DecadeAxis, LayoutPutsLogTicksAtDecades) {
  ChartTextMetrics metrics;
  metrics.labelHeight = 12;
  metrics.labelWidth = [](double) { return 40; };
  const ChartLayout layout = LayOutChart(500, 300, false, DrawnAxis{kLog.Bottom(), 4, false},
                                         DrawnAxis{kLog.Left(), 4, false}, metrics);
  // Must stop here when empty: size() - 1 in the last check would wrap around.
  ASSERT_FALSE(layout.left.values.empty());
  const PixelRect& plot = layout.mapping.Plot();
  // Decades evenly spaced on the plot, each labelled one below the last.
  for (std::size_t i = 0; i < layout.left.values.size(); ++i) {
    EXPECT_GE(layout.left.major[i], plot.top);
    EXPECT_LE(layout.left.major[i], plot.bottom);
    if (i > 0) {
      EXPECT_NEAR(layout.left.values[i - 1] / layout.left.values[i], 10, 1e-9);
    }
  }
  // Eight minor ticks, 2…9, between each two neighbouring labels and none outside them.
  EXPECT_EQ(layout.left.minor.size(), 8u * (layout.left.values.size() - 1));
}

}  // namespace
}  // namespace orvane
