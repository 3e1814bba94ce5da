/*
 * Extends the base chart with more curves, dots, captioned markers and a legend, and lets the
 * mouse zoom and pan it. Each gesture computes a new view from view_ and the current plot, and
 * setView copies it into the base's axis settings, which schedules the repaint. Gestures work once
 * setHomeView has supplied a view to return to. Painting runs the base first and lays the
 * additions over it by the same mapping.
 */
#include "exact_chart.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPolygonF>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

namespace orvane {
namespace {

PointF At(QPointF p) {
  return {p.x(), p.y()};
}

}  // namespace

ExactChart::ExactChart(QWidget* parent) : ChartWidget(parent) {
  // Replaces the base's NoFocus, so that after a click the Home key reaches keyPressEvent.
  setFocusPolicy(Qt::ClickFocus);
  // Moves are then reported just while a button is held, which is all a drag needs.
  setMouseTracking(false);
}

// The two vectors are read in pairs; should their lengths differ, painting stops at the shorter.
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

void ExactChart::setCurves(std::vector<Curve> curves) {
  curves_ = std::move(curves);
  update();
}

void ExactChart::setHomeView(const ChartView& home) {
  home_ = home;
  hasHome_ = true;
  setView(home);
}

// view_ is the starting point of the next gesture, so the view has to be changed here and not by
// the axis setters alone, or the next zoom would start from the old range.
void ExactChart::setView(const ChartView& view) {
  view_ = view;
  setBottomMinimum(view.x.minimum);
  setBottomMaximum(view.x.maximum);
  setBottomIncrement(view.x.increment);
  setLeftMinimum(view.y.minimum);
  setLeftMaximum(view.y.maximum);
  setLeftIncrement(view.y.increment);
  setLeftLogarithmic(view.logY);
}

std::size_t ExactChart::LegendCurves() const {
  // When there are too many curves, one line is given up for the count of the rest: with a limit
  // of 6 and 8 curves, 5 are named and the last line counts 3.
  return curves_.size() <= kLegendCurves ? curves_.size() : kLegendCurves - 1;
}

// paintEvent works out each line's sample from its place in this list, so the order series, dots,
// measured points, curves, remainder must change in both together. Without series points there is
// no legend, even if other curves are set.
QStringList ExactChart::legend() const {
  QStringList lines;
  if (Series().Count() == 0) return lines;
  lines << (measuredXs_.empty() ? QStringLiteral("厳密解") : QStringLiteral("フィット（厳密解）"));
  if (!dotXs_.empty()) lines << QStringLiteral("掃引の計算点");
  if (!measuredXs_.empty()) lines << QStringLiteral("測定点");
  const std::size_t named = LegendCurves();
  for (std::size_t i = 0; i < named; ++i) lines << curves_[i].name;
  if (named < curves_.size())
    lines << QStringLiteral("ほか %1 本").arg(static_cast<qulonglong>(curves_.size() - named));
  return lines;
}

void ExactChart::paintEvent(QPaintEvent* event) {
  // Has to come first, as the base fills the whole widget. Its painter is gone on return, so a
  // second one can be opened here.
  ChartWidget::paintEvent(event);
  const ChartMapping map = Mapping();
  const PixelRect& plot = map.Plot();
  QPainter p(this);
  p.setClipRect(QRect(plot.left, plot.top, plot.Width() + 1, plot.Height() + 1));

  // Further curves under the dots, cut at the plot's edges (files do not
  // clip).
  for (const Curve& c : curves_) {
    p.setPen(QPen(c.colour, 1));
    for (const std::vector<PointF>& part : ClipPolyline(map.CurvePath(c.xs, c.ys), plot)) {
      QPolygonF line;
      for (const PointF& pt : part) line << QPointF(pt.x, pt.y);
      p.drawPolyline(line);
    }
  }

  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  const auto drawDots = [&](const std::vector<double>& xs, const std::vector<double>& ys,
                            QColor colour, int radius) {
    p.setBrush(colour);
    // Tests both lengths, so an unequal pair of lists is not read past its end.
    for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
      const PixelPoint pt = map.Map(xs[i], ys[i]);
      // Only points of the plot (files do not clip).
      if (plot.Contains(pt)) p.drawEllipse(QPoint(pt.x, pt.y), radius, radius);
    }
  };
  // Measured points go down first and are larger, so a calculated dot at the same place stays
  // visible on top.
  drawDots(measuredXs_, measuredYs_, QColor(kMeasuredColour), 3);
  drawDots(dotXs_, dotYs_, QColor(Qt::red), 2);
  p.setFont(labelsFont());
  const QFontMetrics metrics(labelsFont());
  for (const Marker& m : markers_) {
    const PixelPoint pt = map.Map(m.x, m.y);
    if (!plot.Contains(pt)) continue;
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(pt.x - 3, pt.y - 3, 6, 6);
    // The caption where it stays inside the plot: above right, else below
    // or left of the mark.
    const int w = metrics.horizontalAdvance(m.label), h = metrics.height();
    // With the mark at 380, a caption 40 wide and the plot ending at 400, 380 + 6 + 40 is too far,
    // so the caption starts at 380 - 6 - 40 = 334. The next line does the same with the height,
    // moving the caption below the mark near the top.
    const int x = pt.x + 6 + w <= plot.right ? pt.x + 6 : pt.x - 6 - w;
    const int y = pt.y - 6 - h >= plot.top ? pt.y - 6 - h : pt.y + 6;
    // Over a halo, so that no curve runs through it.
    DrawHalo(p, labelsFont(), QRect(x, y, w + 1, h), Qt::AlignLeft | Qt::AlignTop, m.label);
    p.setPen(QPen(Qt::black, 1));
    p.drawText(QRect(x, y, w + 1, h), Qt::AlignLeft | Qt::AlignTop, m.label);
  }

  // The rubber band while it is dragged.
  if (drag_ == Drag::Band) {
    p.setPen(QPen(Qt::black, 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    // normalized() lets the band be dragged up or to the left as well.
    p.drawRect(QRect(dragFrom_, dragTo_).normalized());
  }

  // The legend: a framed box of the panel's colour over the plot's top
  // left corner, where the curves of a cell do not run; a sample of each
  // thing before its name.
  const QStringList lines = legend();
  if (lines.isEmpty()) return;
  const int line = metrics.height(), sample = 16, pad = 4;
  int textWidth = 0;
  for (const QString& l : lines) textWidth = std::max(textWidth, metrics.horizontalAdvance(l));
  const QSize boxSize(pad + sample + pad + textWidth + pad,
                      pad + line * static_cast<int>(lines.size()) + pad);
  // In the corner of the plot that covers the fewest points of what is
  // drawn (the top left on a tie): a semilog chart's curves run along the
  // top.
  const QRect corners[] = {
      QRect(QPoint(plot.left + 6, plot.top + 6), boxSize),
      QRect(QPoint(plot.right - 6 - boxSize.width(), plot.top + 6), boxSize),
      QRect(QPoint(plot.left + 6, plot.bottom - 6 - boxSize.height()), boxSize),
      QRect(QPoint(plot.right - 6 - boxSize.width(), plot.bottom - 6 - boxSize.height()), boxSize)};
  // The score of a corner: one for every data point in the box or within 4 pixels of it. A marker
  // weighs 50 and is searched in a wider margin, because its caption takes up room beside it.
  const auto covered = [&](const QRect& r) {
    int n = 0;
    const auto count = [&](const std::vector<double>& xs, const std::vector<double>& ys) {
      for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
        const PixelPoint pt = map.Map(xs[i], ys[i]);
        n += r.adjusted(-4, -4, 4, 4).contains(pt.x, pt.y);
      }
    };
    count(Series().XValues(), Series().YValues());
    count(dotXs_, dotYs_);
    count(measuredXs_, measuredYs_);
    for (const Curve& c : curves_) count(c.xs, c.ys);
    for (const Marker& m : markers_)
      n += 50 * r.adjusted(-30, -20, 30, 20).contains(map.XPixel(m.x), map.YPixel(m.y));
    return n;
  };
  QRect box = corners[0];
  int least = covered(box);
  for (const QRect& c : corners) {
    // Strictly less, so on a tie the earlier corner stays; the array's order is the order of
    // preference.
    if (const int n = covered(c); n < least) {
      least = n;
      box = c;
    }
  }
  p.setPen(QPen(Qt::gray, 1));
  p.setBrush(palette().color(QPalette::Window));
  p.drawRect(box);
  int y = box.top() + pad;
  const int sampleX = box.left() + pad;
  const std::size_t named = LegendCurves();
  const qsizetype firstCurve =
      lines.size() - static_cast<qsizetype>(named) - (named < curves_.size() ? 1 : 0);
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& l = lines[i];
    const int mid = y + line / 2;
    if (i >= firstCurve + static_cast<qsizetype>(named)) {
      // "ほか N 本": no sample.
    } else if (i == 0 || i >= firstCurve) {
      p.setPen(QPen(
          i == 0 ? seriesColor() : curves_[static_cast<std::size_t>(i - firstCurve)].colour, 2));
      p.drawLine(sampleX, mid, sampleX + sample, mid);
    } else {
      // The kind of dot is recognised by its text, so this string has to match the one in legend()
      // exactly.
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

void ExactChart::wheelEvent(QWheelEvent* event) {
  // A notch of a common wheel reports 120, and finer devices report fractions. The power makes
  // steps combine: one notch gives 0.8, two 0.64, one back 1.25.
  const double notches = event->angleDelta().y() / 120.0;
  // A purely sideways scroll, or a chart without a home view, leaves the event to the parent
  // widget.
  if (notches == 0 || !hasHome_) return event->ignore();
  setView(ZoomAt(view_, Mapping().Plot(), At(event->position()), std::pow(0.8, notches)));
  event->accept();
}

void ExactChart::mousePressEvent(QMouseEvent* event) {
  const bool pan = event->button() == Qt::MiddleButton ||
                   (event->button() == Qt::LeftButton &&
                    (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) != 0);
  if (!hasHome_) {
    return ChartWidget::mousePressEvent(event);
  } else if (pan) {
    drag_ = Drag::Pan;
  } else if (event->button() == Qt::LeftButton) {
    drag_ = Drag::Band;
  } else {
    return ChartWidget::mousePressEvent(event);
  }
  // Both ends start at the press, so the band begins empty and the first pan step is measured from
  // here.
  dragFrom_ = dragTo_ = event->position().toPoint();
}

void ExactChart::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (drag_ == Drag::Pan) {
    // view_ has already taken in the earlier steps, so each move pans by the distance since the
    // last one: positions 100, 110, 125 pan by 10 and then 15. dragTo_ must therefore be updated
    // after this call.
    setView(PanBy(view_, Mapping().Plot(), at.x() - dragTo_.x(), at.y() - dragTo_.y()));
  } else if (drag_ != Drag::Band) {
    return ChartWidget::mouseMoveEvent(event);
  }
  dragTo_ = at;
  update();
}

void ExactChart::mouseReleaseEvent(QMouseEvent* event) {
  if (drag_ == Drag::Band) {
    dragTo_ = event->position().toPoint();
    drag_ = Drag::None;
    // The corners are passed as dragged, start and end, without being put in order.
    setView(ZoomToBand(view_, Mapping().Plot(), At(dragFrom_), At(dragTo_)));
    update();
  }
  drag_ = Drag::None;
}

void ExactChart::mouseDoubleClickEvent(QMouseEvent*) {
  // Qt sends a release after the double click; with the drag cleared, that release changes no
  // view.
  drag_ = Drag::None;
  if (hasHome_) resetView();
}

void ExactChart::keyPressEvent(QKeyEvent* event) {
  // Other keys, and Home without a home view, go on to the base class.
  if (event->key() == Qt::Key_Home && hasHome_) return resetView();
  ChartWidget::keyPressEvent(event);
}

}  // namespace orvane
