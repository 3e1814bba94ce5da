// The chart of the exact view: a ChartWidget whose one series is the exact
// curve, with the sweep's points overlaid as red dots, measured
// points (of a fit) as larger green dots, the key points marked by
// labelled squares and further curves (pinned for comparison, or a family
// over one input) each in its own colour. The base class draws axes, labels
// and the curve unchanged; the overlays are painted after it, clipped to the
// plot.
//
// The user zooms and pans it: the wheel zooms about the pointer, a drag
// with the left button zooms to the rubber band, a drag with the middle
// button (or the left with Shift or Ctrl) pans, a double click or Home
// returns to the home view. The arithmetic is ChartView's (chart_view.h);
// the widget only forwards the events.
#pragma once

#include <QColor>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "chart_widget.h"
#include "orvane/chart_view.h"

namespace orvane {

class ExactChart : public ChartWidget {
  Q_OBJECT

 public:
  struct Marker {
    double x, y;
    QString label;
  };
  // A further curve, in ascending x, with its legend name.
  struct Curve {
    std::vector<double> xs, ys;
    QColor colour;
    QString name;
  };

  explicit ExactChart(QWidget* parent = nullptr);

  // The colour of the measured points.
  static constexpr QRgb kMeasuredColour = qRgb(0, 160, 0);

  // Replace the dots, the measured points, the markers or the further
  // curves, and request a repaint.
  void setDots(std::vector<double> xs, std::vector<double> ys);
  void setMeasured(std::vector<double> xs, std::vector<double> ys);
  void setMarkers(std::vector<Marker> markers);
  void setCurves(std::vector<Curve> curves);
  std::size_t dotCount() const noexcept { return dotXs_.size(); }
  std::size_t measuredCount() const noexcept { return measuredXs_.size(); }
  const std::vector<Marker>& markers() const noexcept { return markers_; }
  const std::vector<Curve>& curves() const noexcept { return curves_; }

  // The view the chart returns to (autoscaled by its owner) and the view
  // shown; setting the home view shows it.
  void setHomeView(const ChartView& home);
  // The chart without a view (no curve): the mouse and Home do nothing.
  void clearHomeView() { hasHome_ = false; }
  const ChartView& homeView() const noexcept { return home_; }
  const ChartView& view() const noexcept { return view_; }
  void setView(const ChartView& view);
  void resetView() { setView(home_); }

  // The legend in the plot's top left corner, one line for each thing
  // drawn: the curve ("厳密解", or "フィット（厳密解）" beside measured
  // points), the sweep's points ("掃引の計算点"), the measured points
  // ("測定点") and each further curve by its name (the first
  // kLegendCurves − 1 and "ほか N 本" for the rest where there are more than
  // kLegendCurves); none without a curve.
  static constexpr std::size_t kLegendCurves = 8;
  QStringList legend() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::size_t LegendCurves() const;  // the further curves the legend names
  std::vector<double> dotXs_, dotYs_, measuredXs_, measuredYs_;
  std::vector<Marker> markers_;
  std::vector<Curve> curves_;
  ChartView home_, view_;
  bool hasHome_ = false;  // no zoom or pan before the owner sets a home view
  enum class Drag { None, Band, Pan } drag_ = Drag::None;
  QPoint dragFrom_, dragTo_;
};

}  // namespace orvane
