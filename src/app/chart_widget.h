// A small line chart with one series, drawn with QPainter: fixed axis
// ranges, the bottom and left axes drawn inside the plot by their
// positionPercent, labels by "#,##0.###" with the process-wide decimal
// separator, dotted grid, axis titles and a red (seriesColor) line clipped
// to the plot. Every text is drawn after the lines, over a thin halo of the
// panel colour, so that no line crosses a glyph. Its settings are Qt
// properties so that a form description declares them. Setters and point
// operations only store and request a repaint; all drawing happens in
// paintEvent.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <QWidget>
#include <cstddef>
#include <vector>

#include "orvane/chart_layout.h"
#include "orvane/chart_mapping.h"
#include "orvane/chart_series.h"

class QPainter;

namespace orvane {

class ChartWidget : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString title READ title WRITE setTitle)
  Q_PROPERTY(QFont titleFont READ titleFont WRITE setTitleFont)
  Q_PROPERTY(QColor titleColor READ titleColor WRITE setTitleColor)
  Q_PROPERTY(double bottomMinimum READ bottomMinimum WRITE setBottomMinimum)
  Q_PROPERTY(double bottomMaximum READ bottomMaximum WRITE setBottomMaximum)
  Q_PROPERTY(double bottomIncrement READ bottomIncrement WRITE setBottomIncrement)
  Q_PROPERTY(int bottomPositionPercent READ bottomPositionPercent WRITE setBottomPositionPercent)
  Q_PROPERTY(int bottomTickLength READ bottomTickLength WRITE setBottomTickLength)
  Q_PROPERTY(QString bottomTitle READ bottomTitle WRITE setBottomTitle)
  Q_PROPERTY(double leftMinimum READ leftMinimum WRITE setLeftMinimum)
  Q_PROPERTY(double leftMaximum READ leftMaximum WRITE setLeftMaximum)
  Q_PROPERTY(double leftIncrement READ leftIncrement WRITE setLeftIncrement)
  Q_PROPERTY(int leftPositionPercent READ leftPositionPercent WRITE setLeftPositionPercent)
  Q_PROPERTY(int leftTickLength READ leftTickLength WRITE setLeftTickLength)
  Q_PROPERTY(QString leftTitle READ leftTitle WRITE setLeftTitle)
  Q_PROPERTY(QFont labelsFont READ labelsFont WRITE setLabelsFont)
  Q_PROPERTY(QFont axisTitleFont READ axisTitleFont WRITE setAxisTitleFont)
  Q_PROPERTY(QColor axisTextColor READ axisTextColor WRITE setAxisTextColor)
  Q_PROPERTY(QColor seriesColor READ seriesColor WRITE setSeriesColor)

 public:
  explicit ChartWidget(QWidget* parent = nullptr);

  // Series operations (the chart holds exactly one series).
  // Places the point by its X (see ChartSeries::AddXY), requests a
  // repaint and returns the position the point went to.
  std::size_t AddXY(double x, double y);
  // Removes every point and requests a repaint; axes and titles stay.
  void ClearSeries();
  const ChartSeries& Series() const noexcept { return series_; }

  // The layers of the picture, drawn in this order: the panel with its
  // bevel and every line (grid, frame, axes, ticks, curve); the halos that
  // clear the lines around each text; the texts (title, labels, axis
  // titles).
  enum Layer : unsigned { kLines = 1, kHalos = 2, kTexts = 4, kAllLayers = 7 };
  // Paints the given layers at the widget's current size.
  void Paint(QPainter& p, unsigned layers) const;

  // How an axis writes its labels: by the "#,##0.###" pattern (the main
  // window's chart); with the decimals the label step needs; or in a unit
  // with an SI prefix (ChooseLabelScale), where the axis title's unit in
  // brackets takes the prefix ("電流 [A]" shows "電流 [mA]").
  enum class LabelStyle { Pattern, Decimals, Prefixed };
  void setLabelStyles(LabelStyle bottom, LabelStyle left);
  // The scale each axis's labels are written in (factor 1, no prefix, for
  // the pattern), and the axis titles as drawn.
  LabelScale BottomLabelScale() const;
  LabelScale LeftLabelScale() const;
  QString DrawnBottomTitle() const;
  QString DrawnLeftTitle() const;

  // Texts drawn for a device this many times finer than the screen (a
  // picture saved at a high resolution); 1 for the screen.
  void setExportScale(qreal scale) { exportScale_ = scale; }

  // The layout the next paint will use at the current size and fonts.
  ChartLayout Layout() const;
  ChartMapping Mapping() const { return Layout().mapping; }
  // The label texts each axis shows at the current size, from the top
  // (maximum) down, with the current decimal separator.
  QStringList BottomAxisLabels() const;
  QStringList LeftAxisLabels() const;

  QString title() const { return title_; }
  void setTitle(const QString& v);
  QFont titleFont() const { return titleFont_; }
  void setTitleFont(const QFont& v);
  QColor titleColor() const { return titleColor_; }
  void setTitleColor(const QColor& v);
  double bottomMinimum() const { return bottom_.minimum; }
  void setBottomMinimum(double v);
  double bottomMaximum() const { return bottom_.maximum; }
  void setBottomMaximum(double v);
  double bottomIncrement() const { return bottom_.increment; }
  void setBottomIncrement(double v);
  int bottomPositionPercent() const { return bottom_.positionPercent; }
  void setBottomPositionPercent(int v);
  int bottomTickLength() const { return bottomTickLength_; }
  void setBottomTickLength(int v);
  QString bottomTitle() const { return bottomTitle_; }
  void setBottomTitle(const QString& v);
  double leftMinimum() const { return left_.minimum; }
  void setLeftMinimum(double v);
  double leftMaximum() const { return left_.maximum; }
  void setLeftMaximum(double v);
  double leftIncrement() const { return left_.increment; }
  void setLeftIncrement(double v);
  int leftPositionPercent() const { return left_.positionPercent; }
  void setLeftPositionPercent(int v);
  int leftTickLength() const { return leftTickLength_; }
  void setLeftTickLength(int v);
  QString leftTitle() const { return leftTitle_; }
  void setLeftTitle(const QString& v);
  // A logarithmic left axis: labelled at decades, each label with its SI
  // prefix and the unit of the title's brackets ("1 µA"), which the drawn
  // title then leaves out.
  bool leftLogarithmic() const { return left_.logarithmic; }
  void setLeftLogarithmic(bool v);
  QFont labelsFont() const { return labelsFont_; }
  void setLabelsFont(const QFont& v);
  QFont axisTitleFont() const { return axisTitleFont_; }
  void setAxisTitleFont(const QFont& v);
  QColor axisTextColor() const { return axisTextColor_; }
  void setAxisTextColor(const QColor& v);
  QColor seriesColor() const { return seriesColor_; }
  void setSeriesColor(const QColor& v);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The halo of a text drawn by drawText(rect, flags, text) in `font`: its
  // glyphs' outlines widened by kTextHalo, in the panel colour (a path, so
  // that the text over it stays text in a file).
  void DrawHalo(QPainter& p, const QFont& font, const QRect& rect, int flags,
                const QString& text) const;

 private:
  void PaintLines(QPainter& p, const ChartLayout& layout) const;
  // One text of the chart as drawText draws it: in `rect` by `flags`,
  // under `transform` (the turned left title).
  struct PlacedText {
    QFont font;
    QColor colour;
    QTransform transform;
    QRect rect;
    int flags = 0;
    QString text;
  };
  // Every text of the chart at the layout's places: title, labels, axis
  // titles.
  std::vector<PlacedText> Texts(const ChartLayout& layout) const;
  // Every text of the chart alone, on a transparent image of the widget's
  // size.
  QImage TextInk(const ChartLayout& layout) const;
  // Draws the given layers of the texts (kHalos, kTexts) with `p`: the
  // halos by DrawHalo, the texts as text.
  void DrawTexts(QPainter& p, const ChartLayout& layout, unsigned layers) const;

  // Every setting's setter: store the value, then ask for a repaint.
  template <typename T>
  void Store(T& setting, const T& value) {
    setting = value;
    update();
  }

  ChartSeries series_;
  QString title_;
  QFont titleFont_;
  QColor titleColor_{Qt::blue};
  AxisScale bottom_{-1, 1, 0, 0};
  AxisScale left_{-1, 1, 0, 0};
  int bottomTickLength_ = 4;
  int leftTickLength_ = 4;
  QString bottomTitle_;
  QString leftTitle_;
  qreal exportScale_ = 1;
  LabelStyle bottomStyle_ = LabelStyle::Pattern;
  LabelStyle leftStyle_ = LabelStyle::Pattern;
  QString BottomLabel(double v) const;
  QString LeftLabel(double v) const;
  QFont labelsFont_;
  QFont axisTitleFont_;
  QColor axisTextColor_{Qt::black};
  QColor seriesColor_{Qt::red};
};

}  // namespace orvane
