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
  p.setBrush(QColor(Qt::red));
  for (std::size_t i = 0; i < dotXs_.size() && i < dotYs_.size(); ++i) {
    const PixelPoint pt = map.Map(dotXs_[i], dotYs_[i]);
    p.drawEllipse(QPoint(pt.x, pt.y), 2, 2);
  }
  p.setFont(labelsFont());
  for (const Marker& m : markers_) {
    const PixelPoint pt = map.Map(m.x, m.y);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(pt.x - 3, pt.y - 3, 6, 6);
    p.drawText(pt.x + 6, pt.y - 6, m.label);
  }
}

}  // namespace orvane
