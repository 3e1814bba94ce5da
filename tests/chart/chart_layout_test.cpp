#include "orvane/chart_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace orvane {
namespace {

// Fonts of 12-pixel lines whose characters are 6 pixels wide; a label is
// as wide as its "#,##0.###" text.
ChartTextMetrics FixedMetrics() {
  ChartTextMetrics m;
  m.titleHeight = m.labelHeight = m.axisTitleHeight = 12;
  m.labelWidth = [](double v) { return 6 * static_cast<int>(AxisLabelText(v, '.').size()); };
  return m;
}

const DrawnAxis kVoltage{{-0.2, 1, 0.1, 50}, 4, true};
const DrawnAxis kCurrent{{-0.01, 0.01, 0, 17}, 5, true};

TEST(ChartLayout, TheChartOfTheWindow) {
  const ChartLayout l = LayOutChart(400, 321, true, kVoltage, kCurrent, FixedMetrics());
  const PixelRect& plot = l.mapping.Plot();
  // Top: 13 margin + 12 + 4 title; bottom: 13 margin + 2 line + 4 tick + 2
  // + 12 + 14 title. Left: the current axis, 17% into the plot, carries 5
  // tick + 2 + "-0.008" (36) + 14 title = 57 pixels of texts, clear of the
  // frame by 3: of the 12 margin + 57 edge room, 12 + 25 stay, so that
  // 17% of 350 = 60 pixels hold them.
  EXPECT_EQ(plot, (PixelRect{37, 29, 387, 273}));
  EXPECT_EQ(l.titleTop, 13);
  EXPECT_EQ(l.bottom.values.size(), 13u);
  EXPECT_EQ(l.left.values.size(), 11u);  // 244 px hold 19 lines: step 0.002
  EXPECT_EQ(l.leftLabelWidth, 36);
  EXPECT_EQ(l.left.major.front(), plot.top);
  EXPECT_EQ(l.left.major.back(), plot.bottom);
  EXPECT_EQ(l.bottom.major.front(), plot.right);
  EXPECT_EQ(l.bottom.major.back(), plot.left);
}

TEST(ChartLayout, MinorTicksLieEvenlyBetweenMajorOnes) {
  const ChartLayout l = LayOutChart(400, 321, true, kVoltage, kCurrent, FixedMetrics());
  for (const AxisTicks* axis : {&l.bottom, &l.left}) {
    ASSERT_EQ(axis->major.size(), axis->values.size());
    ASSERT_EQ(axis->minor.size(), 3 * (axis->major.size() - 1));
    for (std::size_t i = 0; i + 1 < axis->major.size(); ++i) {
      const double from = axis->major[i], to = axis->major[i + 1];
      for (int k = 1; k <= 3; ++k) {
        // Each end rounded to its pixel: at most one pixel from the ideal.
        EXPECT_NEAR(axis->minor[3 * i + k - 1], from + (to - from) * k / 4, 1.0) << i;
      }
    }
  }
}

TEST(ChartLayout, TextsStandBesideTheirAxes) {
  const ChartLayout l = LayOutChart(400, 321, true, kVoltage, kCurrent, FixedMetrics());
  const int axisY = l.mapping.BottomAxisY();
  const int axisX = l.mapping.LeftAxisX();
  // Voltage: line, ticks, labels and title downwards, gaps between them.
  EXPECT_EQ(l.bottomTickTop, axisY + kAxisLineWidth);
  EXPECT_EQ(l.bottomLabelTop, l.bottomTickTop + 4 + kChartGap);
  EXPECT_EQ(l.bottomTitleTop, l.bottomLabelTop + 12 + kChartGap);
  // Current: ticks, labels and title leftwards.
  EXPECT_EQ(l.leftTickRight, axisX - 1);
  EXPECT_EQ(l.leftLabelRight, axisX - 5 - kChartGap);
  EXPECT_EQ(l.leftTitleLeft, l.leftLabelRight - l.leftLabelWidth - kChartGap - 12);
}

TEST(ChartLayout, RoomOnlyForWhatIsThere) {
  // Axes on the edges keep the room for their texts outside the plot.
  const DrawnAxis voltage{{-0.2, 1, 0.1, 0}, 4, true};
  const DrawnAxis current{{-0.01, 0.01, 0, 0}, 5, true};
  const ChartLayout bare = LayOutChart(400, 321, false, {voltage.scale, 4, false},
                                       {current.scale, 5, false}, FixedMetrics());
  const ChartLayout full = LayOutChart(400, 321, true, voltage, current, FixedMetrics());
  EXPECT_EQ(full.mapping.Plot().top - bare.mapping.Plot().top, 12 + 2 * kChartGap);
  EXPECT_EQ(bare.mapping.Plot().bottom - full.mapping.Plot().bottom, 12 + kChartGap);
  EXPECT_EQ(full.mapping.Plot().left - bare.mapping.Plot().left, 12 + kChartGap);
  EXPECT_EQ(full.mapping.Plot().left, 12 + 57);
}

TEST(ChartLayout, AMovedAxisCarriesItsTextsInsideThePlot) {
  for (int percent : {5, 17, 30, 50}) {
    const ChartLayout l =
        LayOutChart(400, 321, true, kVoltage, {{-0.01, 0.01, 0, percent}, 5, true}, FixedMetrics());
    const PixelRect& plot = l.mapping.Plot();
    if (percent >= 17) {
      EXPECT_GE(l.leftTitleLeft - plot.left, kTextClearance) << percent;
    } else {
      // Too little room even with none at the edge: the texts stand out
      // of the plot as little as they can.
      EXPECT_EQ(plot.left, 12) << percent;
    }
    // Room inside the plot to spare: the edge keeps its full room.
    if (percent == 50) {
      EXPECT_EQ(plot.left, 12 + 57);
    }
  }
}

TEST(ChartLayout, WideLabelsWidenTheVoltageStep) {
  ChartTextMetrics wide = FixedMetrics();
  wide.labelWidth = [](double) { return 40; };
  const ChartLayout l = LayOutChart(400, 321, true, kVoltage, kCurrent, wide);
  // 374 px hold 374 / 44 = 8 labels of 40 px: 0.1 is too fine, 0.2 fits.
  EXPECT_EQ(l.mapping.Plot().Width(), 374);
  EXPECT_EQ(l.bottom.values.size(), 7u);
  EXPECT_EQ(AxisLabelText(l.bottom.values[1], '.'), "0.8");
}

}  // namespace
}  // namespace orvane
