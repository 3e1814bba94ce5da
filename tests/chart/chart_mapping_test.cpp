#include "orvane/chart_mapping.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace orvane {

void PrintTo(const PixelPoint& p, std::ostream* os) {
  *os << "(" << p.x << ", " << p.y << ")";
}

namespace {

// The I-V chart's axes on a plot from (50, 30) to (370, 280).
const PixelRect kPlot{50, 30, 370, 280};
const AxisScale kVoltage{-0.2, 1, 0.1, 50};
const AxisScale kCurrent{-0.01, 0.01, 0, 17};

std::vector<std::string> Texts(const std::vector<double>& values, char sep = '.') {
  std::vector<std::string> t;
  for (double v : values) t.push_back(AxisLabelText(v, sep));
  return t;
}

TEST(ChartMapping, RangesMapOntoThePlotEdges) {
  const ChartMapping m(kPlot, kVoltage, kCurrent);
  EXPECT_EQ(m.XPixel(-0.2), 50);
  EXPECT_EQ(m.XPixel(1), 370);
  EXPECT_EQ(m.XPixel(0), 103);  // 50 + 0.2/1.2·320 = 103.33
  EXPECT_EQ(m.XPixel(0.4), 210);
  EXPECT_EQ(m.YPixel(-0.01), 280);  // minimum at the bottom
  EXPECT_EQ(m.YPixel(0.01), 30);
  EXPECT_EQ(m.YPixel(0.005), 93);  // 280 − 0.75·250 = 92.5, half away from zero
  // Far outside the range: held outside the plot, no overflow.
  EXPECT_GT(m.YPixel(-1e300), 1000000);
  EXPECT_LT(m.XPixel(-1e300), -1000000);
}

TEST(ChartMapping, AxesArePlacedByPositionPercent) {
  const ChartMapping m(kPlot, kVoltage, kCurrent);
  EXPECT_EQ(m.BottomAxisY(), 155);  // 280 − 50% of 250
  EXPECT_EQ(m.LeftAxisX(), 104);    // 50 + round(17% of 320 = 54.4)
  const ChartMapping onEdges(kPlot, AxisScale{-0.2, 1, 0.1, 0}, AxisScale{-1, 1, 0, 0});
  EXPECT_EQ(onEdges.BottomAxisY(), kPlot.bottom);
  EXPECT_EQ(onEdges.LeftAxisX(), kPlot.left);
}

TEST(ChartMapping, PlotRectLeavesMarginsAndRoom) {
  // 3% of 400 = 12 left and right, 4% of 321 = 12.84 → 13 top and bottom.
  EXPECT_EQ(PlotRect(400, 321, 20, 30, 40), (PixelRect{52, 33, 387, 277}));
}

TEST(ChartMapping, LabelsThatFitAddATenthForSeparation) {
  EXPECT_EQ(LabelsThatFit(320, 20), 15);  // 320 / 22 = 14.5 → 15
  EXPECT_EQ(LabelsThatFit(250, 13), 18);  // 250 / (13 + 1)
  EXPECT_EQ(LabelsThatFit(250, 15), 15);  // 15/10 rounds to 2: 250 / 17 = 14.7
}

struct StepCase {
  double minimum, maximum, increment;
  int fit;
  double step;
  const char* why;
};

void PrintTo(const StepCase& c, std::ostream* os) {
  *os << c.why;
}

class LabelStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(LabelStepTest, FollowsTheOneTwoFiveSequence) {
  const StepCase& c = GetParam();
  EXPECT_DOUBLE_EQ(LabelStep(c.minimum, c.maximum, c.increment, c.fit), c.step) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, LabelStepTest,
    ::testing::Values(StepCase{-0.2, 1, 0.1, 15, 0.1, "the increment stands while its labels fit"},
                      StepCase{-0.2, 1, 0.1, 12, 0.1, "12 labels of 0.1 over 1.2 fit exactly"},
                      StepCase{-0.2, 1, 0.1, 11, 0.2, "one short: next in the sequence"},
                      StepCase{-0.2, 1, 0.1, 2, 0.5, "1.2 / 0.5 = 2.4 rounds to 2"},
                      StepCase{-0.01, 0.01, 0, 4, 0.005, "automatic: 0.02 / 0.005 = 4"},
                      StepCase{-0.01, 0.01, 0, 9, 0.005, "9 fit, 0.002 would need 10"},
                      StepCase{-0.01, 0.01, 0, 10, 0.002, "10 fit"},
                      StepCase{-0.01, 0.01, 0, 19, 0.002, "19 fit, 0.001 would need 20"},
                      StepCase{-0.01, 0.01, 0, 20, 0.001, "20 fit"},
                      StepCase{0, 5, 0, 3, 2,
                               "a range of 1 or more starts at 1; 5 / 2 = 2.5 rounds to 3"},
                      StepCase{0, 1e-14, 0, 100, 1e-12, "never below 1e-12"}));

TEST(ChartMapping, VoltageLabelsRunFromTheTopDownToTheMinimum) {
  const std::vector<double> v = LabelValues(-0.2, 1, 0.1);
  EXPECT_EQ(Texts(v), (std::vector<std::string>{"1", "0.9", "0.8", "0.7", "0.6", "0.5", "0.4",
                                                "0.3", "0.2", "0.1", "0", "-0.1", "-0.2"}));
}

TEST(ChartMapping, CurrentLabelsIncludeBothEnds) {
  EXPECT_EQ(Texts(LabelValues(-0.01, 0.01, 0.002)),
            (std::vector<std::string>{"0.01", "0.008", "0.006", "0.004", "0.002", "0", "-0.002",
                                      "-0.004", "-0.006", "-0.008", "-0.01"}));
  EXPECT_EQ(LabelValues(-0.01, 0.01, 0.005).size(), 5u);
}

TEST(ChartMapping, LabelValuesStartAtOrBelowTheMaximum) {
  // trunc(0.95 / 0.1)·0.1 = 0.9: the first label is the largest step
  // multiple not above the maximum.
  const std::vector<double> v = LabelValues(0.05, 0.95, 0.1);
  ASSERT_FALSE(v.empty());
  EXPECT_EQ(AxisLabelText(v.front(), '.'), "0.9");
  EXPECT_EQ(AxisLabelText(v.back(), '.'), "0.1");
  EXPECT_TRUE(LabelValues(0, 1, 0.0001).empty());  // 10000 labels: none drawn
  EXPECT_EQ(LabelValues(0, 1, 0.0002).size(), 5001u);
}

TEST(ChartMapping, LabelTextPattern) {
  struct {
    double value;
    char sep;
    const char* text;
  } cases[] = {
      {1, '.', "1"},
      {-0.2, '.', "-0.2"},
      {0.9, ',', "0,9"},       // the process-wide separator
      {1e-16, '.', "0"},       // zero but for rounding noise
      {-0.0004, '.', "0"},     // rounds to zero: no sign
      {0.0005, '.', "0.001"},  // half away from zero
      {-0.0015, '.', "-0.002"},
      {2.5, '.', "2.5"},  // trailing zeros dropped
      {1234567.125, '.', "1,234,567.125"},
      {1234.5, ',', "1.234,5"},  // grouping never uses the separator
  };
  for (const auto& c : cases) EXPECT_EQ(AxisLabelText(c.value, c.sep), c.text) << c.value;
}

TEST(ChartMapping, CurvePathSkipsSamePixelPoints) {
  const ChartMapping m(kPlot, kVoltage, kCurrent);
  // 0 and 0.0005 V land on the same column and the same row.
  const std::vector<PixelPoint> path = m.CurvePath({0, 0.0005, 0.4}, {0, 0, 0.005});
  EXPECT_EQ(path, (std::vector<PixelPoint>{{103, 155}, {210, 93}}));
}

TEST(ChartMapping, CurvePathVisibleStretch) {
  const ChartMapping m(kPlot, kVoltage, kCurrent);
  // The point just left of the minimum starts the first segment; the
  // stretch ends at the first point at or beyond the maximum.
  const std::vector<PixelPoint> path = m.CurvePath({-0.5, -0.3, 0.4, 1.0, 1.5}, {0, 0, 0, 0, 0});
  EXPECT_EQ(path, (std::vector<PixelPoint>{{23, 155}, {210, 155}, {370, 155}}));
  EXPECT_TRUE(m.CurvePath({-0.5, -0.3}, {0, 0}).empty());  // nothing at or right of the minimum
  EXPECT_EQ(m.CurvePath({0.2}, {0}).size(), 1u);           // one point: nothing to draw
  EXPECT_TRUE(m.CurvePath({}, {}).empty());
  // Values outside the current range stay in the path; the painter clips.
  EXPECT_EQ(m.CurvePath({0, 0.4}, {-0.05, -0.05})[0].y, 780);
}

}  // namespace

// Curves drawn into files that do not clip stay inside their plot: the
// parts within the rectangle, cut where a segment crosses an edge.
TEST(ChartMapping, ClipPolylineKeepsThePartsInsideTheRectangle) {
  const PixelRect r{0, 0, 10, 10};
  using Parts = std::vector<std::vector<PointF>>;
  const struct {
    std::vector<PixelPoint> path;
    Parts parts;
    const char* why;
  } cases[] = {
      {{{1, 1}, {5, 5}, {9, 2}}, {{{1, 1}, {5, 5}, {9, 2}}}, "all inside: unchanged"},
      {{{5, 5}, {15, 5}}, {{{5, 5}, {10, 5}}}, "leaves through the right edge"},
      {{{-5, 5}, {5, 5}, {5, -5}}, {{{0, 5}, {5, 5}, {5, 0}}}, "enters and leaves"},
      {{{5, 5}, {5, 20}, {8, 20}, {8, 5}},
       {{{5, 5}, {5, 10}}, {{8, 10}, {8, 5}}},
       "out and back in: two parts"},
      {{{-5, -5}, {-1, 20}}, {}, "wholly outside"},
      {{{-10, 5}, {20, 5}}, {{{0, 5}, {10, 5}}}, "across both edges"},
      {{{0, 0}, {10, 0}}, {{{0, 0}, {10, 0}}}, "along an edge"},
      {{{3, 3}}, {}, "a single point: nothing to draw"},
  };
  for (const auto& c : cases) EXPECT_EQ(ClipPolyline(c.path, r), c.parts) << c.why;
}

}  // namespace orvane
