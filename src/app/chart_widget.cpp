/*
 * Draws a line chart with its axes, grid and texts, to the screen, a picture or an SVG or PDF
 * file. Each paint starts from Layout(), which measures the fonts and label texts and returns
 * pixel positions; PaintLines draws from those, and Texts turns them into a list of placed texts.
 * In SVG and PDF the halos come from glyph outlines, elsewhere from the pixels of the texts
 * rendered alone. Scales, labels and layout are worked out afresh from the stored settings at each
 * call, so a setter has nothing to invalidate and needs just an update().
 */
#include "chart_widget.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygon>
#include <QPolygonF>
#include <algorithm>
#include <string>
#include <vector>

#include "orvane/number_text.h"

namespace orvane {
namespace {

// Picks the vector route in Paint and PaintLines. A painter that is not active has no engine,
// hence the null test before type(). A QImage target counts as a screen here, not as a file.
bool DrawsToFile(const QPainter& p) {
  const QPaintEngine* engine = p.paintEngine();
  return engine != nullptr &&
         (engine->type() == QPaintEngine::SVG || engine->type() == QPaintEngine::Pdf);
}

// The separator is read at every call, so a change of it shows at the next paint without any
// notice to the chart.
QString LabelText(double value) {
  return QString::fromStdString(AxisLabelText(value, DecimalSeparator()));
}

// The named colours of grid, ticks, frame and axes: grey is the standard
// named grey (128, 128, 128), not Qt::gray (160, 160, 164).
const QColor kGray(128, 128, 128);
const QColor kBlack(0, 0, 0);

// The halo of a text layer: every pixel within kTextHalo pixels (across or
// along) of any ink, in the panel colour.
QImage Halo(const QImage& ink, const QColor& panel) {
  // The image is in device pixels while kTextHalo is in logical ones, so the radius is scaled and
  // then rounded to the nearest integer: a halo of 1 at a ratio of 1.5 gives 1.5 + 0.5 = 2 pixels.
  const int radius = static_cast<int>(kTextHalo * ink.devicePixelRatio() + 0.5);
  const int w = ink.width(), h = ink.height();
  // Ink anywhere in a row's neighbourhood, then in a column's.
  std::vector<unsigned char> across(static_cast<std::size_t>(w) * h, 0);
  // Widening along rows first and along columns afterwards yields the full square around each ink
  // pixel, at a cost per pixel that grows with the radius and not with its square.
  for (int y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(ink.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      // Half-transparent edge pixels of antialiased glyphs count as ink too; just fully
      // transparent ones are skipped.
      if (qAlpha(line[x]) == 0) continue;
      // Clamped to the row, so ink at the image's edge stays within the buffer: with x = 0 and
      // radius 2, dx runs from 0 to 2.
      for (int dx = std::max(0, x - radius); dx <= std::min(w - 1, x + radius); ++dx) {
        across[static_cast<std::size_t>(y) * w + dx] = 1;
      }
    }
  }
  QImage halo(ink.size(), QImage::Format_ARGB32_Premultiplied);
  // Must equal the ratio of the ink, or drawImage would show the halo at another logical size than
  // the text it surrounds.
  halo.setDevicePixelRatio(ink.devicePixelRatio());
  halo.fill(Qt::transparent);
  // rgb() returns an opaque alpha, so the value is valid as a premultiplied pixel without
  // conversion.
  const QRgb colour = panel.rgb();
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(halo.scanLine(y));
    for (int x = 0; x < w; ++x) {
      // One marked row within reach is enough, so the search stops at the first hit.
      for (int dy = std::max(0, y - radius); dy <= std::min(h - 1, y + radius); ++dy) {
        if (across[static_cast<std::size_t>(dy) * w + x] != 0) {
          line[x] = colour;
          break;
        }
      }
    }
  }
  return halo;
}

// The pattern style keeps the default scale, since its labels are written from the plain value.
// The other two styles differ just in the last argument, which allows an SI prefix.
LabelScale ScaleOf(ChartWidget::LabelStyle style, const AxisScale& axis) {
  if (style == ChartWidget::LabelStyle::Pattern) return {};
  return ChooseLabelScale(axis.minimum, axis.maximum, axis.increment,
                          style == ChartWidget::LabelStyle::Prefixed);
}

// The scale must come from ScaleOf for the same style and axis; the pattern style ignores it.
QString Label(ChartWidget::LabelStyle style, const LabelScale& scale, double v) {
  if (style == ChartWidget::LabelStyle::Pattern) return LabelText(v);
  return QString::fromStdString(ScaledLabelText(v, scale, DecimalSeparator()));
}

QString Prefixed(const QString& title, const LabelScale& scale) {
  return QString::fromStdString(PrefixedTitle(title.toStdString(), scale));
}

}  // namespace

void ChartWidget::setLabelStyles(LabelStyle bottom, LabelStyle left) {
  bottomStyle_ = bottom;
  leftStyle_ = left;
  update();
}

LabelScale ChartWidget::BottomLabelScale() const {
  return ScaleOf(bottomStyle_, bottom_);
}
// On a logarithmic axis each decade label takes its own prefix in LeftLabel, so there is no common
// scale and the default is returned whatever the label style.
LabelScale ChartWidget::LeftLabelScale() const {
  if (left_.logarithmic) return {};
  return ScaleOf(leftStyle_, left_);
}
QString ChartWidget::DrawnBottomTitle() const {
  return Prefixed(bottomTitle_, BottomLabelScale());
}
QString ChartWidget::DrawnLeftTitle() const {
  if (left_.logarithmic) {
    // The last bracket is taken as the start of the unit: "電流 [A]" is cut at index 3 to "電流 " and
    // trimmed to "電流". A title without a bracket is returned as it is.
    const qsizetype bracket = leftTitle_.lastIndexOf(QLatin1Char('['));
    return bracket < 0 ? leftTitle_ : leftTitle_.left(bracket).trimmed();
  }
  return Prefixed(leftTitle_, LeftLabelScale());
}

QString ChartWidget::BottomLabel(double v) const {
  return Label(bottomStyle_, BottomLabelScale(), v);
}

QString ChartWidget::LeftLabel(double v) const {
  if (left_.logarithmic) {
    // The unit is read from the title as set, not as drawn, because DrawnLeftTitle has already
    // dropped the brackets on this axis.
    const std::string title = leftTitle_.toStdString();
    return QString::fromStdString(DecadeLabelText(v, TitleUnit(title), DecimalSeparator()));
  }
  return Label(leftStyle_, LeftLabelScale(), v);
}

ChartWidget::ChartWidget(QWidget* parent) : QWidget(parent) {
  // Qt then does not clear the background before paintEvent, so PaintLines has to cover the whole
  // widget; an area left unpainted would show old pixels.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
}

// The measurements use the same BottomLabel and LeftLabel that Texts draws with, so the room
// reserved matches the texts. A change to how a label is written belongs in those two methods, not
// in one of the callers.
ChartLayout ChartWidget::Layout() const {
  const QFontMetrics labels(labelsFont_);
  ChartTextMetrics metrics;
  metrics.titleHeight = QFontMetrics(titleFont_).height();
  metrics.labelHeight = labels.height();
  metrics.axisTitleHeight = QFontMetrics(axisTitleFont_).height();
  // The widths are passed as functions because the layout itself decides which values get a label.
  // Both lambdas hold `labels` by reference and so must not be kept beyond this call.
  metrics.labelWidth = [this, &labels](double v) { return labels.horizontalAdvance(LeftLabel(v)); };
  metrics.bottomLabelWidth = [this, &labels](double v) {
    return labels.horizontalAdvance(BottomLabel(v));
  };
  return LayOutChart(width(), height(), !title_.isEmpty(),
                     DrawnAxis{bottom_, bottomTickLength_, !bottomTitle_.isEmpty()},
                     DrawnAxis{left_, leftTickLength_, !leftTitle_.isEmpty()}, metrics);
}

QStringList ChartWidget::BottomAxisLabels() const {
  QStringList texts;
  // A full layout is computed here, because which values are labelled depends on the current size
  // and fonts.
  for (double v : Layout().bottom.values) texts << BottomLabel(v);
  return texts;
}

QStringList ChartWidget::LeftAxisLabels() const {
  QStringList texts;
  for (double v : Layout().left.values) texts << LeftLabel(v);
  return texts;
}

std::size_t ChartWidget::AddXY(double x, double y) {
  const std::size_t at = series_.AddXY(x, y);
  update();
  return at;
}

void ChartWidget::ClearSeries() {
  series_.Clear();
  update();
}

void ChartWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  Paint(p, kAllLayers);
}

void ChartWidget::Paint(QPainter& p, unsigned layers) const {
  // Computed once and handed to every layer, so that lines, halos and texts agree on their
  // positions.
  const ChartLayout layout = Layout();
  if ((layers & kLines) != 0) PaintLines(p, layout);
  // With lines alone requested, the text image below is not rendered at all.
  if ((layers & (kHalos | kTexts)) == 0) return;
  // Files keep every text as text (selectable, editable), its halo drawn
  // behind it; the screen and pictures take the halo from the drawn ink.
  if (DrawsToFile(p)) return DrawTexts(p, layout, layers);
  // The halo is derived from this image and drawn before it, so the same pixels serve as its
  // source and as the final text. Reversing the two drawImage calls would cover the glyphs with
  // panel colour.
  const QImage ink = TextInk(layout);
  if ((layers & kHalos) != 0) p.drawImage(0, 0, Halo(ink, palette().color(QPalette::Window)));
  if ((layers & kTexts) != 0) p.drawImage(0, 0, ink);
}

void ChartWidget::PaintLines(QPainter& p, const ChartLayout& layout) const {
  const ChartMapping& map = layout.mapping;
  const PixelRect& plot = map.Plot();

  // Panel with a raised one-pixel bevel.
  p.fillRect(rect(), palette().window());
  // Light along the top and left, dark along the bottom and right. The dark lines come second and
  // so own the two corners shared by both colours.
  p.setPen(palette().color(QPalette::Light));
  p.drawLine(0, 0, width() - 1, 0);
  p.drawLine(0, 0, 0, height() - 1);
  p.setPen(palette().color(QPalette::Dark));
  p.drawLine(0, height() - 1, width() - 1, height() - 1);
  p.drawLine(width() - 1, 0, width() - 1, height() - 1);

  // Dotted grid at every labelled value, then the back wall's frame.
  p.setPen(QPen(kGray, 1, Qt::DotLine));
  // The grid goes first so that the black frame covers its dots where they meet the plot's edges.
  for (int x : layout.bottom.major) p.drawLine(x, plot.top, x, plot.bottom);
  for (int y : layout.left.major) p.drawLine(plot.left, y, plot.right, y);
  p.setPen(QPen(kBlack, 1));
  // An outline drawn with a one-pixel pen covers one pixel more than the size given, so this frame
  // ends where the fills and clips given Width() + 1 and Height() + 1 end.
  p.drawRect(plot.left, plot.top, plot.Width(), plot.Height());

  // Bottom axis, raised into the plot: the line and the ticks below it.
  p.fillRect(QRect(plot.left, map.BottomAxisY(), plot.Width() + 1, kAxisLineWidth), kBlack);
  const int tickTop = layout.bottomTickTop;
  p.setPen(QPen(kGray, 1));
  // Both ends of a line are painted, hence the - 1: a tick of length 4 from row 100 covers rows
  // 100 to 103.
  for (int x : layout.bottom.major) p.drawLine(x, tickTop, x, tickTop + bottomTickLength_ - 1);
  for (int x : layout.bottom.minor) p.drawLine(x, tickTop, x, tickTop + kMinorTickLength - 1);

  // Left axis, moved right into the plot: the line and the ticks left of it.
  const int tickRight = layout.leftTickRight;
  p.fillRect(QRect(map.LeftAxisX(), plot.top, kAxisLineWidth, plot.Height() + 1), kBlack);
  // The mirror of the bottom ticks, with the right end fixed: at tickRight 50 a tick of length 4
  // starts at 50 + 1 - 4 = 47 and covers columns 47 to 50.
  for (int y : layout.left.major) p.drawLine(tickRight + 1 - leftTickLength_, y, tickRight, y);
  for (int y : layout.left.minor) p.drawLine(tickRight + 1 - kMinorTickLength, y, tickRight, y);

  // The curve: one pen, clipped to the plot; cut at the plot's edges where
  // the device does not clip (SVG and PDF files).
  const std::vector<PixelPoint> path = map.CurvePath(series_.XValues(), series_.YValues());
  // A path of fewer than two points draws nothing in either branch.
  if (path.size() >= 2 && DrawsToFile(p)) {
    p.save();
    p.setPen(QPen(seriesColor_, 1));
    // Each part is a polyline of its own, so a curve that leaves the plot and returns is not
    // joined along the edge.
    for (const std::vector<PointF>& part : ClipPolyline(path, plot)) {
      QPolygonF line;
      for (const PointF& pt : part) line << QPointF(pt.x, pt.y);
      p.drawPolyline(line);
    }
    p.restore();
  } else if (path.size() >= 2) {
    QPolygon line;
    for (const PixelPoint& pt : path) line << QPoint(pt.x, pt.y);
    // The save and restore confine the clip to the curve. Labels and axis titles lie outside the
    // plot and would vanish if the clip stayed on the painter.
    p.save();
    // A QRect's size counts pixels, so the + 1 takes in the right and bottom edges: left 10 and
    // width 101 cover columns 10 to 110.
    p.setClipRect(QRect(plot.left, plot.top, plot.Width() + 1, plot.Height() + 1));
    p.setPen(QPen(seriesColor_, 1));
    p.drawPolyline(line);
    p.restore();
  }
}

// The single list of what is written and where, used by TextInk for pixels and by DrawTexts for
// files, so both outputs carry the same texts. Entries are filled in the member order of
// PlacedText, and an empty transform means the text is upright.
std::vector<ChartWidget::PlacedText> ChartWidget::Texts(const ChartLayout& layout) const {
  std::vector<PlacedText> texts;
  const PixelRect& plot = layout.mapping.Plot();
  const QFontMetrics heading(titleFont_);
  const QFontMetrics labels(labelsFont_);
  const QFontMetrics titles(axisTitleFont_);

  // Title, centred at the top inside the margin.
  if (!title_.isEmpty())
    texts.push_back({titleFont_,
                     titleColor_,
                     {},
                     QRect(0, layout.titleTop, width(), heading.height()),
                     Qt::AlignHCenter | Qt::AlignTop,
                     title_});

  // Voltage labels centred under their ticks, the title below them.
  for (std::size_t i = 0; i < layout.bottom.values.size(); ++i) {
    const QString text = BottomLabel(layout.bottom.values[i]);
    // Half the text's width is taken off the tick's position: a label 31 wide at tick 100 starts
    // at 100 - 15 = 85. The rectangle is one pixel wider than the measured text.
    const int w = labels.horizontalAdvance(text);
    texts.push_back(
        {labelsFont_,
         axisTextColor_,
         {},
         QRect(layout.bottom.major[i] - w / 2, layout.bottomLabelTop, w + 1, labels.height()),
         Qt::AlignLeft | Qt::AlignTop,
         text});
  }
  if (!bottomTitle_.isEmpty()) {
    texts.push_back({axisTitleFont_,
                     axisTextColor_,
                     {},
                     QRect(plot.left, layout.bottomTitleTop, plot.Width() + 1, titles.height()),
                     Qt::AlignHCenter | Qt::AlignTop,
                     DrawnBottomTitle()});
  }

  // Current labels right-aligned left of their ticks, the title left of
  // them, turned to read from bottom to top.
  for (std::size_t i = 0; i < layout.left.values.size(); ++i) {
    // All labels share one right edge, and each is centred on its tick by half the font's height.
    // values and major are read by the same index, so they have to stay parallel.
    texts.push_back(
        {labelsFont_,
         axisTextColor_,
         {},
         QRect(layout.leftLabelRight - layout.leftLabelWidth,
               layout.left.major[i] - labels.height() / 2, layout.leftLabelWidth, labels.height()),
         Qt::AlignRight | Qt::AlignVCenter,
         LeftLabel(layout.left.values[i])});
  }
  if (!leftTitle_.isEmpty()) {
    QTransform turned;
    // QTransform applies the last call first: a point is rotated about the origin and then moved.
    // Local x therefore runs up from the plot's bottom and local y runs to the right, which is why
    // the rectangle's width is the plot's height.
    turned.translate(layout.leftTitleLeft, plot.bottom);
    turned.rotate(-90);
    texts.push_back({axisTitleFont_, axisTextColor_, turned,
                     QRect(0, 0, plot.Height() + 1, titles.height()),
                     Qt::AlignHCenter | Qt::AlignTop, DrawnLeftTitle()});
  }
  return texts;
}

void ChartWidget::DrawTexts(QPainter& p, const ChartLayout& layout, unsigned layers) const {
  const std::vector<PlacedText> texts = Texts(layout);
  // setTransform replaces the painter's transform, so the caller's own is kept here and multiplied
  // in after each text's. Without it a scaled or shifted painter would lose its scale or offset.
  const QTransform base = p.transform();
  // All halos are drawn before the first text, so that the halo of one label cannot cover the
  // glyphs of its neighbour.
  if ((layers & kHalos) != 0) {
    p.save();
    for (const PlacedText& t : texts) {
      p.setTransform(t.transform * base);
      DrawHalo(p, t.font, t.rect, t.flags, t.text);
    }
    p.restore();
  }
  if ((layers & kTexts) != 0) {
    p.save();
    for (const PlacedText& t : texts) {
      p.setTransform(t.transform * base);
      p.setFont(t.font);
      p.setPen(t.colour);
      p.drawText(t.rect, t.flags, t.text);
    }
    p.restore();
  }
}

void ChartWidget::DrawHalo(QPainter& p, const QFont& font, const QRect& rect, int flags,
                           const QString& text) const {
  // The glyphs' outlines, filled and stroked kTextHalo wide in the panel
  // colour: the text drawn over it stays text in a file.
  const QColor panel = palette().color(QPalette::Window);
  const QFontMetricsF metrics(font);
  // Asks where drawText would place the text for these flags, so the outline lands under the
  // glyphs whatever the alignment.
  const QRectF box = metrics.boundingRect(QRectF(rect), flags, text);
  QPainterPath outline;
  // addText expects the baseline, while the box gives the top; the ascent is the distance between
  // them.
  outline.addText(box.left(), box.top() + metrics.ascent(), font, text);
  p.save();
  // A stroke is centred on the outline and half of it falls inside the glyph, so the pen is twice
  // the halo: for a halo of 2 the pen is 4 wide and reaches 2 outwards.
  p.setPen(QPen(panel, 2 * kTextHalo, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.setBrush(panel);
  p.drawPath(outline);
  p.restore();
}

QImage ChartWidget::TextInk(const ChartLayout& layout) const {
  // The finer of screen and export wins: a screen ratio of 2 with an export scale of 4 renders at
  // 4, and a scale of 1 leaves the screen's ratio in force.
  const qreal ratio = std::max(devicePixelRatioF(), exportScale_);
  QImage ink(size() * ratio, QImage::Format_ARGB32_Premultiplied);
  // Lets DrawTexts go on using the widget's logical coordinates although the image has more
  // pixels, 1600 by 1200 for a widget of 800 by 600 at ratio 2.
  ink.setDevicePixelRatio(ratio);
  // A new QImage has undefined contents, and Halo takes any pixel with alpha for ink.
  ink.fill(Qt::transparent);
  QPainter p(&ink);
  DrawTexts(p, layout, kTexts);
  return ink;
}

void ChartWidget::setTitle(const QString& v) {
  Store(title_, v);
}
void ChartWidget::setTitleFont(const QFont& v) {
  Store(titleFont_, v);
}
void ChartWidget::setTitleColor(const QColor& v) {
  Store(titleColor_, v);
}
// The axis setters store one number each without checking it against the others, so the minimum
// may lie above the maximum between two calls. update() just schedules a paint, so a run of
// setters in one go is painted with the final values.
void ChartWidget::setBottomMinimum(double v) {
  Store(bottom_.minimum, v);
}
void ChartWidget::setBottomMaximum(double v) {
  Store(bottom_.maximum, v);
}
void ChartWidget::setBottomIncrement(double v) {
  Store(bottom_.increment, v);
}
void ChartWidget::setBottomPositionPercent(int v) {
  Store(bottom_.positionPercent, v);
}
void ChartWidget::setBottomTickLength(int v) {
  Store(bottomTickLength_, v);
}
void ChartWidget::setBottomTitle(const QString& v) {
  Store(bottomTitle_, v);
}
void ChartWidget::setLeftMinimum(double v) {
  Store(left_.minimum, v);
}
void ChartWidget::setLeftMaximum(double v) {
  Store(left_.maximum, v);
}
void ChartWidget::setLeftIncrement(double v) {
  Store(left_.increment, v);
}
void ChartWidget::setLeftPositionPercent(int v) {
  Store(left_.positionPercent, v);
}
// Besides the scale this changes the label texts and the drawn title, which depend on the same
// flag.
void ChartWidget::setLeftLogarithmic(bool v) {
  Store(left_.logarithmic, v);
}
void ChartWidget::setLeftTickLength(int v) {
  Store(leftTickLength_, v);
}
// The text in brackets is more than decoration: it supplies the unit that takes a prefix, or that
// the decade labels carry.
void ChartWidget::setLeftTitle(const QString& v) {
  Store(leftTitle_, v);
}
void ChartWidget::setLabelsFont(const QFont& v) {
  Store(labelsFont_, v);
}
void ChartWidget::setAxisTitleFont(const QFont& v) {
  Store(axisTitleFont_, v);
}
void ChartWidget::setAxisTextColor(const QColor& v) {
  Store(axisTextColor_, v);
}
void ChartWidget::setSeriesColor(const QColor& v) {
  Store(seriesColor_, v);
}

}  // namespace orvane
