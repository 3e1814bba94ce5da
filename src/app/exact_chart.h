// The chart of the exact view: a ChartWidget whose one series is the exact
// curve, with the sweep's points overlaid as red dots, measured
// points (of a fit) as larger green dots and the key points marked by
// labelled squares. The base class draws axes, labels and
// the curve unchanged; the overlays are painted after it, clipped to the
// plot.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <vector>

#include "chart_widget.h"

namespace orvane {

class ExactChart : public ChartWidget {
  Q_OBJECT

 public:
  struct Marker {
    double x, y;
    QString label;
  };

  explicit ExactChart(QWidget* parent = nullptr);

  // The colour of the measured points.
  static constexpr QRgb kMeasuredColour = qRgb(0, 160, 0);

  // Replace the dots, the measured points and the markers, and request a
  // repaint.
  void setDots(std::vector<double> xs, std::vector<double> ys);
  void setMeasured(std::vector<double> xs, std::vector<double> ys);
  void setMarkers(std::vector<Marker> markers);
  std::size_t dotCount() const noexcept { return dotXs_.size(); }
  std::size_t measuredCount() const noexcept { return measuredXs_.size(); }
  const std::vector<Marker>& markers() const noexcept { return markers_; }

  // The legend in the plot's top left corner, one line for each thing
  // drawn: the curve ("厳密解", or "フィット（厳密解）" beside measured
  // points), the sweep's points ("掃引の計算点") and the measured points
  // ("測定点"); none without a curve.
  QStringList legend() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<double> dotXs_, dotYs_, measuredXs_, measuredYs_;
  std::vector<Marker> markers_;
};

}  // namespace orvane
