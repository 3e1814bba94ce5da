#include "exact_chart.h"

#include <QPainter>
#include <utility>

namespace orvane {

ExactChart::ExactChart(QWidget* parent) : ChartWidget(parent) {}

void ExactChart::setDots(std::vector<double> xs, std::vector<double> ys) {
  dotXs_ = std::move(xs);
  dotYs_ = std::move(ys);
  update();
}

void ExactChart::setMeasured(std::vector<double> xs, std::vector<double> ys) {
  measuredXs_ = std::move(xs);
  measuredYs_ = std::move(ys);
  update();
}

void ExactChart::setMarkers(std::vector<Marker> markers) {
  markers_ = std::move(markers);
  update();
}

void ExactChart::paintEvent(QPaintEvent* event) {
  ChartWidget::paintEvent(event);
  const ChartMapping map = Mapping();
  const PixelRect& plot = map.Plot();
  QPainter p(this);
  p.setClipRect(QRect(plot.left, plot.top, plot.Width() + 1, plot.Height() + 1));
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  const auto drawDots = [&](const std::vector<double>& xs, const std::vector<double>& ys,
                            QColor colour, int radius) {
    p.setBrush(colour);
    for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
      const PixelPoint pt = map.Map(xs[i], ys[i]);
      // Only points of the plot (files do not clip).
      if (plot.Contains(pt)) p.drawEllipse(QPoint(pt.x, pt.y), radius, radius);
    }
  };
  drawDots(measuredXs_, measuredYs_, QColor(kMeasuredColour), 3);
  drawDots(dotXs_, dotYs_, QColor(Qt::red), 2);
  p.setFont(labelsFont());
  for (const Marker& m : markers_) {
    const PixelPoint pt = map.Map(m.x, m.y);
    if (!plot.Contains(pt)) continue;
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(pt.x - 3, pt.y - 3, 6, 6);
    p.drawText(pt.x + 6, pt.y - 6, m.label);
  }
}

}  // namespace orvane
