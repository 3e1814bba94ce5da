/*
 * Draws a line chart of one series on a bevelled panel, with a title, a dotted grid and two
 * labelled axes. ComputeLayout derives the label values and the mapping from data to pixels out of
 * the widget's size, fonts and axis settings. paintEvent and the label and mapping queries all
 * call it afresh, so they agree without any cached state to invalidate. AddXY and ClearSeries
 * change the series and request a repaint.
 */
#include "chart.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <vector>

#include "orvane/number_text.h"

namespace orvane {
namespace {

// Gaps between an axis's ticks, labels and title, in pixels.
constexpr int kGap = 2;
// The axis lines are two pixels wide; minor ticks two pixels long, three
// between neighbouring labels.
constexpr int kAxisWidth = 2;
constexpr int kMinorTickLength = 2;
constexpr int kMinorTicks = 3;

// The separator is looked up on each call, so a changed locale shows at the next repaint.
QString LabelText(double value) {
  return QString::fromStdString(AxisLabelText(value, DecimalSeparator()));
}

QStringList LabelTexts(const std::vector<double>& values) {
  QStringList texts;
  for (double v : values) texts << LabelText(v);
  return texts;
}

}  // namespace

// The result of one ComputeLayout call, valid only for the size, fonts and axis settings it was
// computed from.
struct TChart::Layout {
  ChartMapping mapping;
  std::vector<double> bottomValues;
  std::vector<double> leftValues;
  int leftLabelWidth = 0;  // the widest current label
};

TChart::TChart(QWidget* parent) : QWidget(parent) {
  // Qt does not erase the background of an opaque widget, so paintEvent has to fill the whole
  // rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
}

// Works in two passes, because the plot's width depends on the left labels and these depend on its
// height.
TChart::Layout TChart::ComputeLayout() const {
  const QFontMetrics labels(labelsFont_);
  const QFontMetrics titles(axisTitleFont_);
  const QFontMetrics heading(titleFont_);
  // An empty title takes no room. A heading 15 pixels high takes 15 + 2 * 2 = 19.
  const int titleRoom = title_.isEmpty() ? 0 : heading.height() + 2 * kGap;
  const int axisTitleRoom = titles.height() + kGap;

  // The height first: it decides the left axis's step and so the width of
  // its labels, which in turn decides the plot width and the bottom step.
  const int bottomRoom = kAxisWidth + bottomTickLength_ + kGap + labels.height() +
                         (bottomTitle_.isEmpty() ? 0 : axisTitleRoom);
  // The left room is not known yet, so 0 is passed; only the height of this rectangle is used.
  const PixelRect high = PlotRect(width(), height(), titleRoom, bottomRoom, 0);

  Layout layout;
  const double leftStep = LabelStep(left_.minimum, left_.maximum, left_.increment,
                                    LabelsThatFit(high.Height(), labels.height()));
  layout.leftValues = LabelValues(left_.minimum, left_.maximum, leftStep);
  // Measures the texts that will be drawn, since their number of digits depends on the step just
  // chosen.
  for (const QString& text : LabelTexts(layout.leftValues)) {
    layout.leftLabelWidth = std::max(layout.leftLabelWidth, labels.horizontalAdvance(text));
  }
  const int leftRoom =
      leftTickLength_ + kGap + layout.leftLabelWidth + (leftTitle_.isEmpty() ? 0 : axisTitleRoom);
  const PixelRect plot = PlotRect(width(), height(), titleRoom, bottomRoom, leftRoom);

  // The bottom labels are not known until the step is, and the step needs a label width, so the
  // wider of the two end labels serves as the measure.
  const int bottomLabelWidth = std::max(labels.horizontalAdvance(LabelText(bottom_.maximum)),
                                        labels.horizontalAdvance(LabelText(bottom_.minimum)));
  const double bottomStep = LabelStep(bottom_.minimum, bottom_.maximum, bottom_.increment,
                                      LabelsThatFit(plot.Width(), bottomLabelWidth));
  layout.bottomValues = LabelValues(bottom_.minimum, bottom_.maximum, bottomStep);
  layout.mapping = ChartMapping(plot, bottom_, left_);
  return layout;
}

// Reflects the current size and settings, even if no paint has happened since they changed.
ChartMapping TChart::Mapping() const {
  return ComputeLayout().mapping;
}

QStringList TChart::BottomAxisLabels() const {
  return LabelTexts(ComputeLayout().bottomValues);
}

QStringList TChart::LeftAxisLabels() const {
  return LabelTexts(ComputeLayout().leftValues);
}

// Returns the point's index in the series, which need not be the last, as points are kept in
// ascending X order. update() only schedules a paint, and Qt merges several requests into one, so
// adding many points in a row does not redraw the chart for each.
std::size_t TChart::AddXY(double x, double y, const QString& label, std::uint32_t colour) {
  const std::size_t at = series_.AddXY(x, y, label.toStdString(), colour);
  update();
  return at;
}

void TChart::ClearSeries() {
  series_.Clear();
  update();
}

// Paints from back to front: panel, title, grid, frame, axes, curve. Font and pen carry over from
// one step to the next, so a step that is moved or added must set its own.
void TChart::paintEvent(QPaintEvent*) {
  const Layout layout = ComputeLayout();
  const ChartMapping& map = layout.mapping;
  const PixelRect& plot = map.Plot();
  // A QRect counts pixels, and both edges belong to the plot: with Width() 200 it must span 201
  // columns, from left to left + 200.
  const QRect plotRect(plot.left, plot.top, plot.Width() + 1, plot.Height() + 1);

  QPainter p(this);
  // Panel with a raised one-pixel bevel.
  p.fillRect(rect(), palette().window());
  p.setPen(palette().color(QPalette::Light));
  p.drawLine(0, 0, width() - 1, 0);
  p.drawLine(0, 0, 0, height() - 1);
  p.setPen(palette().color(QPalette::Dark));
  p.drawLine(0, height() - 1, width() - 1, height() - 1);
  p.drawLine(width() - 1, 0, width() - 1, height() - 1);

  // Title, centred at the top inside the margin.
  const QFontMetrics heading(titleFont_);
  // The margin is 4 % of the height, rounded: 310 pixels give 12.4 and so 12.
  const int marginY = static_cast<int>(std::lround(height() * 0.04));
  p.setFont(titleFont_);
  p.setPen(titleColor_);
  p.drawText(QRect(0, marginY, width(), heading.height()), Qt::AlignHCenter | Qt::AlignTop, title_);

  // Dotted grid at every labelled value, then the back wall's frame.
  p.setPen(QPen(Qt::gray, 1, Qt::DotLine));
  for (double v : layout.bottomValues) {
    const int x = map.XPixel(v);
    p.drawLine(x, plot.top, x, plot.bottom);
  }
  for (double v : layout.leftValues) {
    const int y = map.YPixel(v);
    p.drawLine(plot.left, y, plot.right, y);
  }
  p.setPen(QPen(Qt::black, 1));
  // No + 1 here: a one-pixel outline drawn by drawRect already reaches left + Width(). No brush is
  // set, so the grid inside stays visible.
  p.drawRect(plot.left, plot.top, plot.Width(), plot.Height());

  const QFontMetrics labels(labelsFont_);
  const QFontMetrics titles(axisTitleFont_);

  // Bottom axis, raised into the plot: line, ticks below it, labels, title.
  const int axisY = map.BottomAxisY();
  p.fillRect(QRect(plot.left, axisY, plot.Width() + 1, kAxisWidth), Qt::black);
  // The ticks start below the two-pixel axis line, so the gray does not cut into the black.
  const int tickTop = axisY + kAxisWidth;
  p.setPen(QPen(Qt::gray, 1));
  for (std::size_t i = 0; i < layout.bottomValues.size(); ++i) {
    const int x = map.XPixel(layout.bottomValues[i]);
    // drawLine includes both end points, hence the - 1: a length of 4 covers the rows tickTop to
    // tickTop + 3.
    p.drawLine(x, tickTop, x, tickTop + bottomTickLength_ - 1);
    // The last value has no neighbour to divide the distance to, so no minor ticks follow it.
    if (i + 1 < layout.bottomValues.size()) {
      const double step = layout.bottomValues[i] - layout.bottomValues[i + 1];
      for (int k = 1; k <= kMinorTicks; ++k) {
        // Three ticks cut the distance into four equal parts. Between 1.0 and 0.5 the step is 0.5
        // and they fall at 0.875, 0.75 and 0.625. The signed step makes this work for ascending
        // values too.
        const int xm = map.XPixel(layout.bottomValues[i] - step * k / (kMinorTicks + 1));
        p.drawLine(xm, tickTop, xm, tickTop + kMinorTickLength - 1);
      }
    }
  }
  p.setFont(labelsFont_);
  p.setPen(axisTextColor_);
  const int labelTop = tickTop + bottomTickLength_ + kGap;
  for (double v : layout.bottomValues) {
    const QString text = LabelText(v);
    const int w = labels.horizontalAdvance(text);
    // Centres the text under its tick: 21 pixels wide at x = 100, it starts at 90. The rectangle
    // is one pixel wider than the text because drawText clips to it.
    p.drawText(QRect(map.XPixel(v) - w / 2, labelTop, w + 1, labels.height()),
               Qt::AlignLeft | Qt::AlignTop, text);
  }
  if (!bottomTitle_.isEmpty()) {
    p.setFont(axisTitleFont_);
    // Centred under the plot, not under the whole widget.
    p.drawText(
        QRect(plot.left, labelTop + labels.height() + kGap, plot.Width() + 1, titles.height()),
        Qt::AlignHCenter | Qt::AlignTop, bottomTitle_);
  }

  // Left axis, moved right into the plot: line, ticks left of it, labels,
  // title turned to read from bottom to top.
  const int axisX = map.LeftAxisX();
  p.fillRect(QRect(axisX, plot.top, kAxisWidth, plot.Height() + 1), Qt::black);
  p.setPen(QPen(Qt::gray, 1));
  for (std::size_t i = 0; i < layout.leftValues.size(); ++i) {
    const int y = map.YPixel(layout.leftValues[i]);
    // The tick ends just left of the axis line: with axisX 60 and length 4 it covers the columns
    // 56 to 59.
    p.drawLine(axisX - leftTickLength_, y, axisX - 1, y);
    if (i + 1 < layout.leftValues.size()) {
      const double step = layout.leftValues[i] - layout.leftValues[i + 1];
      for (int k = 1; k <= kMinorTicks; ++k) {
        // The same division into four as on the bottom axis, here along Y.
        const int ym = map.YPixel(layout.leftValues[i] - step * k / (kMinorTicks + 1));
        p.drawLine(axisX - kMinorTickLength, ym, axisX - 1, ym);
      }
    }
  }
  p.setFont(labelsFont_);
  p.setPen(axisTextColor_);
  // The labels share this right edge and a column as wide as the widest of them, the width
  // ComputeLayout reserved.
  const int labelRight = axisX - leftTickLength_ - kGap;
  for (double v : layout.leftValues) {
    const int y = map.YPixel(v);
    // Half the text height above the tick centres the label on it: 12 pixels high at y = 100, it
    // starts at 94.
    p.drawText(QRect(labelRight - layout.leftLabelWidth, y - labels.height() / 2,
                     layout.leftLabelWidth, labels.height()),
               Qt::AlignRight | Qt::AlignVCenter, LabelText(v));
  }
  if (!leftTitle_.isEmpty()) {
    // Without the matching restore() the curve below would be drawn in the turned coordinates.
    p.save();
    p.setFont(axisTitleFont_);
    const int titleRight = labelRight - layout.leftLabelWidth - kGap;
    // Moves the origin first and turns afterwards; the other order would shift along the turned
    // axes. After the turn by -90 degrees, x runs up the screen from the plot's bottom and y runs
    // right, so the text rectangle starts at (0, 0) and is as long as the plot is high.
    p.translate(titleRight - titles.height(), plot.bottom);
    p.rotate(-90);
    p.drawText(QRect(0, 0, plot.Height() + 1, titles.height()), Qt::AlignHCenter | Qt::AlignTop,
               leftTitle_);
    p.restore();
  }

  // The curve: one pen, clipped to the plot.
  const std::vector<PixelPoint> path = map.CurvePath(series_.XValues(), series_.YValues());
  // A line needs two points, so an empty series or a path of a single point draws nothing.
  if (path.size() >= 2) {
    QPolygon line;
    for (const PixelPoint& pt : path) line << QPoint(pt.x, pt.y);
    // Keeps parts of the curve beyond the axis ranges off the labels and the title. The clip is
    // not reset, so anything drawn after it would be cut as well.
    p.setClipRect(plotRect);
    p.setPen(QPen(seriesColor_, 1));
    p.drawPolyline(line);
  }
}

// The setters need no layout step of their own, because positions and labels are derived from
// these fields at each ComputeLayout.
void TChart::setTitle(const QString& v) { Store(title_, v); }
void TChart::setTitleFont(const QFont& v) { Store(titleFont_, v); }
void TChart::setTitleColor(const QColor& v) { Store(titleColor_, v); }
void TChart::setBottomMinimum(double v) { Store(bottom_.minimum, v); }
void TChart::setBottomMaximum(double v) { Store(bottom_.maximum, v); }
void TChart::setBottomIncrement(double v) { Store(bottom_.increment, v); }
void TChart::setBottomPositionPercent(int v) { Store(bottom_.positionPercent, v); }
void TChart::setBottomTickLength(int v) { Store(bottomTickLength_, v); }
void TChart::setBottomTitle(const QString& v) { Store(bottomTitle_, v); }
void TChart::setLeftMinimum(double v) { Store(left_.minimum, v); }
void TChart::setLeftMaximum(double v) { Store(left_.maximum, v); }
void TChart::setLeftIncrement(double v) { Store(left_.increment, v); }
void TChart::setLeftPositionPercent(int v) { Store(left_.positionPercent, v); }
void TChart::setLeftTickLength(int v) { Store(leftTickLength_, v); }
void TChart::setLeftTitle(const QString& v) { Store(leftTitle_, v); }
void TChart::setLabelsFont(const QFont& v) { Store(labelsFont_, v); }
void TChart::setAxisTitleFont(const QFont& v) { Store(axisTitleFont_, v); }
void TChart::setAxisTextColor(const QColor& v) { Store(axisTextColor_, v); }
void TChart::setSeriesColor(const QColor& v) { Store(seriesColor_, v); }

}  // namespace orvane
