#include "orvane/chart_layout.h"

#include <algorithm>
#include <utility>

namespace orvane {
namespace {

// Ticks along one axis: a major tick at each value and the minor ones
// evenly between neighbours; `pixel` maps a value onto the axis.
template <typename Pixel>
AxisTicks TicksAt(std::vector<double> values, Pixel pixel) {
  AxisTicks ticks;
  for (std::size_t i = 0; i < values.size(); ++i) {
    ticks.major.push_back(pixel(values[i]));
    if (i + 1 < values.size()) {
      const double step = values[i] - values[i + 1];
      for (int k = 1; k <= kMinorTicksPerStep; ++k) {
        ticks.minor.push_back(pixel(values[i] - step * k / (kMinorTicksPerStep + 1)));
      }
    }
  }
  ticks.values = std::move(values);
  return ticks;
}

}  // namespace

ChartLayout LayOutChart(int width, int height, bool titled, const DrawnAxis& bottom,
                        const DrawnAxis& left, const ChartTextMetrics& metrics) {
  const int titleRoom = titled ? metrics.titleHeight + 2 * kChartGap : 0;
  const int axisTitleRoom = metrics.axisTitleHeight + kChartGap;

  // The height first: it decides the left axis's step and so the width of
  // its labels, which in turn decides the plot width and the bottom step.
  const int bottomRoom = kAxisLineWidth + bottom.tickLength + kChartGap + metrics.labelHeight +
                         (bottom.titled ? axisTitleRoom : 0);
  const PixelRect high = PlotRect(width, height, titleRoom, bottomRoom, 0);
  const int leftFit = LabelsThatFit(high.Height(), metrics.labelHeight);
  std::vector<double> leftValues =
      left.scale.logarithmic ? DecadeValues(left.scale.minimum, left.scale.maximum, leftFit)
                             : LabelValues(left.scale.minimum, left.scale.maximum,
                                           LabelStep(left.scale.minimum, left.scale.maximum,
                                                     left.scale.increment, leftFit));

  ChartLayout layout;
  for (double v : leftValues) {
    layout.leftLabelWidth = std::max(layout.leftLabelWidth, metrics.labelWidth(v));
  }
  // The room for the current axis's ticks, labels and title at the left
  // edge. An axis moved into the plot carries them with it, and there they
  // must lie inside the plot, clear of its frame: the edge room is given up
  // as far as needed to make the plot wide enough for that.
  const int leftTexts =
      left.tickLength + kChartGap + layout.leftLabelWidth + (left.titled ? axisTitleRoom : 0);
  auto plotWith = [&](int room) { return PlotRect(width, height, titleRoom, bottomRoom, room); };
  auto roomInside = [&](int room) {
    const PixelRect r = plotWith(room);
    return ChartMapping(r, bottom.scale, left.scale).LeftAxisX() - r.left;
  };
  int leftRoom = leftTexts;
  if (left.scale.positionPercent > 0) {
    while (leftRoom > 0 && roomInside(leftRoom) < leftTexts + kTextClearance) --leftRoom;
  }
  const PixelRect plot = plotWith(leftRoom);

  const auto& bottomWidth =
      metrics.bottomLabelWidth ? metrics.bottomLabelWidth : metrics.labelWidth;
  const int bottomLabelWidth =
      std::max(bottomWidth(bottom.scale.maximum), bottomWidth(bottom.scale.minimum));
  const double bottomStep =
      LabelStep(bottom.scale.minimum, bottom.scale.maximum, bottom.scale.increment,
                LabelsThatFit(plot.Width(), bottomLabelWidth));

  layout.mapping = ChartMapping(plot, bottom.scale, left.scale);
  const ChartMapping& map = layout.mapping;
  layout.titleTop = MarginsOf(width, height).y;
  layout.bottom = TicksAt(LabelValues(bottom.scale.minimum, bottom.scale.maximum, bottomStep),
                          [&map](double v) { return map.XPixel(v); });
  if (left.scale.logarithmic) {
    // Decades labelled, 2…9 of each decade as minor ticks.
    for (double v : leftValues) layout.left.major.push_back(map.YPixel(v));
    for (double v : DecadeMinorValues(left.scale.minimum, left.scale.maximum, leftValues))
      layout.left.minor.push_back(map.YPixel(v));
    layout.left.values = std::move(leftValues);
  } else {
    layout.left = TicksAt(std::move(leftValues), [&map](double v) { return map.YPixel(v); });
  }

  layout.bottomTickTop = map.BottomAxisY() + kAxisLineWidth;
  layout.bottomLabelTop = layout.bottomTickTop + bottom.tickLength + kChartGap;
  layout.bottomTitleTop = layout.bottomLabelTop + metrics.labelHeight + kChartGap;
  layout.leftTickRight = map.LeftAxisX() - 1;
  layout.leftLabelRight = map.LeftAxisX() - left.tickLength - kChartGap;
  layout.leftTitleLeft =
      layout.leftLabelRight - layout.leftLabelWidth - kChartGap - metrics.axisTitleHeight;
  return layout;
}

}  // namespace orvane
