#include "exact_chart.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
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

QStringList ExactChart::legend() const {
  QStringList lines;
  if (Series().Count() == 0) return lines;
  lines << (measuredXs_.empty() ? QStringLiteral("厳密解") : QStringLiteral("フィット（厳密解）"));
  if (!dotXs_.empty()) lines << QStringLiteral("掃引の計算点");
  if (!measuredXs_.empty()) lines << QStringLiteral("測定点");
  return lines;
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

  // The legend: a framed box of the panel's colour over the plot's top
  // left corner, where the curves of a cell do not run; a sample of each
  // thing before its name.
  const QStringList lines = legend();
  if (lines.isEmpty()) return;
  const QFontMetrics metrics(labelsFont());
  const int line = metrics.height(), sample = 16, pad = 4;
  int textWidth = 0;
  for (const QString& l : lines) textWidth = std::max(textWidth, metrics.horizontalAdvance(l));
  const QRect box(plot.left + 6, plot.top + 6, pad + sample + pad + textWidth + pad,
                  pad + line * static_cast<int>(lines.size()) + pad);
  p.setPen(QPen(Qt::gray, 1));
  p.setBrush(palette().color(QPalette::Window));
  p.drawRect(box);
  int y = box.top() + pad;
  const int sampleX = box.left() + pad;
  for (const QString& l : lines) {
    const int mid = y + line / 2;
    if (l == lines.front()) {
      p.setPen(QPen(seriesColor(), 1));
      p.drawLine(sampleX, mid, sampleX + sample, mid);
    } else {
      const bool measured = l == QStringLiteral("測定点");
      p.setPen(Qt::NoPen);
      p.setBrush(measured ? QColor(kMeasuredColour) : QColor(Qt::red));
      const int r = measured ? 3 : 2;
      p.drawEllipse(QPoint(sampleX + sample / 2, mid), r, r);
    }
    p.setPen(axisTextColor());
    p.drawText(QRect(sampleX + sample + pad, y, textWidth + 1, line),
               Qt::AlignLeft | Qt::AlignVCenter, l);
    y += line;
  }
}

}  // namespace orvane
