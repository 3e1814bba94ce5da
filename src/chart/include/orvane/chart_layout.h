// Where everything of the I-V chart goes: the plot rectangle with the room
// for the title and both axes, each axis's labelled values with their major
// and minor tick pixels, and the anchors of the labels and titles. The
// widget measures its fonts, asks for a layout and draws what it is given;
// it computes no position of its own.
#pragma once

#include <functional>
#include <vector>

#include "orvane/chart_mapping.h"

namespace orvane {

// Gaps between an axis's line, ticks, labels and title, in pixels.
inline constexpr int kChartGap = 2;
// The axis lines are two pixels wide; minor ticks two pixels long, three
// evenly spaced between neighbouring labels.
inline constexpr int kAxisLineWidth = 2;
inline constexpr int kMinorTickLength = 2;
inline constexpr int kMinorTicksPerStep = 3;
// Texts are drawn over a halo of the panel colour that reaches kTextHalo
// pixels beyond their ink. The least distance between the plot's frame line
// and the line box of a text inside the plot leaves room for the frame pixel
// and the halo.
inline constexpr int kTextHalo = 2;
inline constexpr int kTextClearance = kTextHalo + 1;

// What the layout needs to know of the texts, measured by whoever draws
// them.
struct ChartTextMetrics {
  int titleHeight = 0;      // line height of the chart title
  int labelHeight = 0;      // line height of a tick label
  int axisTitleHeight = 0;  // line height of an axis title
  // The advance width of the label text of a value.
  std::function<int(double)> labelWidth;
  // The bottom axis's labels where they are written otherwise than the
  // left's; empty: labelWidth for both.
  std::function<int(double)> bottomLabelWidth;
};

// One drawn axis: its range and position, its major tick length and
// whether it carries a title.
struct DrawnAxis {
  AxisScale scale;
  int tickLength = 4;
  bool titled = false;
};

// The labelled values of an axis, from the top (maximum) down, and the
// pixels of their ticks along the axis: x for the bottom axis, y for the
// left one.
struct AxisTicks {
  std::vector<double> values;
  std::vector<int> major;  // one per value
  // Three between each pair of neighbouring values; on a logarithmic axis
  // at 2…9 times each decade.
  std::vector<int> minor;
};

struct ChartLayout {
  ChartMapping mapping;
  int titleTop = 0;  // top of the chart title's line, centred across the panel
  AxisTicks bottom;
  AxisTicks left;
  // Voltage axis, raised into the plot: its ticks hang below the line from
  // bottomTickTop, its labels' line starts at bottomLabelTop (each label
  // centred on its tick), its title's line at bottomTitleTop (centred on
  // the plot's width).
  int bottomTickTop = 0;
  int bottomLabelTop = 0;
  int bottomTitleTop = 0;
  // Current axis, moved into the plot: its ticks end at leftTickRight, its
  // labels stand right-aligned in a column leftLabelWidth wide ending at
  // leftLabelRight, each centred on its tick; its title, turned to read
  // from bottom to top, takes a line whose top edge (the left one once
  // turned) is leftTitleLeft, centred on the plot's height.
  int leftTickRight = 0;
  int leftLabelRight = 0;
  int leftLabelWidth = 0;
  int leftTitleLeft = 0;
};

// Lays out a chart panel of width × height pixels with a title (when
// `titled`) and the two axes.
ChartLayout LayOutChart(int width, int height, bool titled, const DrawnAxis& bottom,
                        const DrawnAxis& left, const ChartTextMetrics& metrics);

}  // namespace orvane
