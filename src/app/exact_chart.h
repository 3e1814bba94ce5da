// The chart of the exact view: a ChartWidget whose one series is the exact
// curve, with the legacy sweep's points overlaid as red dots and the key
// points marked by labelled squares. The base class draws axes, labels and
// the curve unchanged; the overlays are painted after it, clipped to the
// plot.
#pragma once

#include <QString>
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

  // Replaces the dots and the markers, and requests a repaint.
  void setDots(std::vector<double> xs, std::vector<double> ys);
  void setMarkers(std::vector<Marker> markers);
  std::size_t dotCount() const noexcept { return dotXs_.size(); }
  const std::vector<Marker>& markers() const noexcept { return markers_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<double> dotXs_, dotYs_;
  std::vector<Marker> markers_;
};

}  // namespace orvane
