#include "exact_view.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "application.h"
#include "chart_widget.h"
#include "exact_chart.h"
#include "main_window.h"
#include "orvane/chart_mapping.h"
#include "orvane/chart_series.h"
#include "orvane/exact_solution.h"
#include "orvane/number_text.h"
#include "orvane/sweep.h"
#include "ui_exact_view.h"

namespace orvane {
namespace {

struct FigureRow {
  const char* name;
  double ExactKeyPoints::*member;
  const char* unit;
};
constexpr FigureRow kFigureRows[] = {
    {"Voc", &ExactKeyPoints::Voc, "V"},   {"Isc", &ExactKeyPoints::Isc, "A"},
    {"Pmax", &ExactKeyPoints::Pmax, "W"}, {"Vmp", &ExactKeyPoints::Vmp, "V"},
    {"Imp", &ExactKeyPoints::Imp, "A"},   {"FF", &ExactKeyPoints::FF, ""},
    {"u", &ExactKeyPoints::u, "%"},       {"Roc", &ExactKeyPoints::Roc, "Ω"},
    {"Rsc", &ExactKeyPoints::Rsc, "Ω"},
};

// "%.17g": reads back as the same double; "." whatever the separator.
std::string G17(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// A figure with the 15 significant digits its few-ulp accuracy supports, in
// the process-wide decimal separator.
QString FigureText(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  QString text = QString::fromLatin1(buf);
  text.replace(QLatin1Char('.'), QLatin1Char(DecimalSeparator()));
  return text;
}

// The 1-2-5 step that splits [lo, hi] into at most eight parts.
double NiceStep(double lo, double hi) {
  double step = 1e-12;
  while ((hi - lo) / step > 8) step = NextLabelStep(step);
  return step;
}

// [lo, hi] widened to whole multiples of NiceStep, so that the axis ends
// fall on labels.
std::pair<double, double> NiceRange(double lo, double hi) {
  if (!(std::isfinite(lo) && std::isfinite(hi) && lo < hi)) return {lo - 1, hi + 1};
  const double step = NiceStep(lo, hi);
  return {std::floor(lo / step) * step, std::ceil(hi / step) * step};
}

// The ranges, and label steps of NiceStep: the chart's own default starts
// at 1 for any range of at least 1, which labels a voltage axis from −0.2 to
// 0.8 V at 0 only.
void SetRanges(ChartWidget& chart, double xmin, double xmax, std::pair<double, double> y) {
  chart.setBottomMinimum(xmin);
  chart.setBottomMaximum(xmax);
  chart.setBottomIncrement(NiceStep(xmin, xmax));
  chart.setLeftMinimum(y.first);
  chart.setLeftMaximum(y.second);
  chart.setLeftIncrement(NiceStep(y.first, y.second));
}

}  // namespace

ExactView::ExactView(MainWindow& main, QAction& toggle)
    : QWidget(nullptr, Qt::Window),
      ui(std::make_unique<Ui::ExactView>()),
      main_(main),
      toggle_(toggle) {
  ui->setupUi(this);
  // Closing the main window ends the program, whether or not this one is
  // open.
  setAttribute(Qt::WA_QuitOnClose, false);
  figures_ = {ui->Figure1, ui->Figure2, ui->Figure3, ui->Figure4, ui->Figure5,
              ui->Figure6, ui->Figure7, ui->Figure8, ui->Figure9};
  connect(&toggle_, &QAction::toggled, this, &ExactView::setOpen);
  connect(&main_, &MainWindow::parametersRead, this, &ExactView::follow);
  connect(&main_, &MainWindow::sweepFinished, this, &ExactView::takeLegacyPoints);
  connect(ui->SaveCsv, &QPushButton::clicked, this, &ExactView::askCsv);
  connect(ui->SaveImage, &QPushButton::clicked, this, &ExactView::askImage);
  showFigures();
}

ExactView::~ExactView() = default;

void ExactView::open() {
  toggle_.setChecked(true);
}

void ExactView::setOpen(bool open) {
  if (open) {
    show();
    raise();
  } else {
    hide();
  }
}

void ExactView::follow(const CellParameters& p) {
  cell_ = p;
  legacyV_.clear();
  legacyI_.clear();
  measured_.clear();
  if (isVisible()) {
    recompute();
  } else {
    stale_ = true;
  }
}

void ExactView::takeLegacyPoints() {
  const ChartSeries& series = main_.curvePoints();
  legacyV_ = series.XValues();
  legacyI_ = series.YValues();
  std::vector<double> power(legacyV_.size());
  for (std::size_t i = 0; i < power.size(); ++i) power[i] = -legacyV_[i] * legacyI_[i];
  ui->IVChart->setDots(legacyV_, legacyI_);
  ui->PowerChart->setDots(legacyV_, std::move(power));
}

void ExactView::showMeasuredPoints(std::vector<MeasuredPoint> points) {
  measured_ = std::move(points);
  if (isVisible()) {
    recompute();
  } else {
    stale_ = true;
  }
}

void ExactView::recompute() {
  stale_ = false;
  points_.reset();
  volts_.clear();
  amps_.clear();
  std::vector<double> measuredV, measuredI, measuredP;
  for (const MeasuredPoint& pt : measured_) {
    measuredV.push_back(pt.V);
    measuredI.push_back(pt.I);
    measuredP.push_back(-pt.V * pt.I);
  }
  ui->IVChart->setMeasured(measuredV, std::move(measuredI));
  ui->PowerChart->setMeasured(std::move(measuredV), std::move(measuredP));
  for (ExactChart* chart : {ui->IVChart, ui->PowerChart}) {
    chart->ClearSeries();
    chart->setMarkers({});
  }
  ui->Reason->clear();
  if (!cell_) return showFigures();
  const ExactResult r = ComputeExactKeyPoints(*cell_);
  if (!r.points) {
    ui->Reason->setText(QStringLiteral("厳密解はありません: ") + QString::fromStdString(r.reason));
    return showFigures();
  }
  const ExactKeyPoints& k = *r.points;
  // From −0.2 V to a little past Voc, and over the measured voltages;
  // currents on the scale of Isc.
  double xmin = kFirstVoltage, xlast = k.Voc + 0.05 * (k.Voc - xmin);
  for (const MeasuredPoint& pt : measured_) {
    xmin = std::min(xmin, pt.V);
    xlast = std::max(xlast, pt.V);
  }
  const auto [xfrom, xmax] = NiceRange(xmin, xlast);
  if (xmin < kFirstVoltage) xmin = xfrom;
  volts_.resize(kCurvePoints);
  amps_.resize(kCurvePoints);
  for (int i = 0; i < kCurvePoints; ++i) {
    volts_[i] = xmin + (xmax - xmin) * i / (kCurvePoints - 1);
  }
  try {
    ExactCurrent(*cell_, volts_, amps_);
  } catch (const EDomainError& e) {
    volts_.clear();
    amps_.clear();
    ui->Reason->setText(QStringLiteral("厳密解はありません: ") + QString::fromUtf8(e.what()));
    return showFigures();
  }
  points_ = k;
  SetRanges(*ui->IVChart, xmin, xmax, NiceRange(-1.15 * k.Isc, 0.6 * k.Isc));
  SetRanges(*ui->PowerChart, xmin, xmax, NiceRange(-0.3 * k.Pmax, 1.15 * k.Pmax));
  for (int i = 0; i < kCurvePoints; ++i) {
    ui->IVChart->AddXY(volts_[i], amps_[i]);
    ui->PowerChart->AddXY(volts_[i], -volts_[i] * amps_[i]);
  }
  ui->IVChart->setMarkers({{0, -k.Isc, QStringLiteral("Isc")},
                           {k.Voc, 0, QStringLiteral("Voc")},
                           {k.Vmp, -k.Imp, QStringLiteral("Pmax")}});
  ui->PowerChart->setMarkers({{k.Vmp, k.Pmax, QStringLiteral("Pmax")}});
  showFigures();
}

void ExactView::showFigures() {
  for (std::size_t i = 0; i < figures_.size(); ++i) {
    const FigureRow& row = kFigureRows[i];
    QString text = QString::fromLatin1(row.name) + QStringLiteral(" = ");
    if (points_) {
      text += FigureText((*points_).*row.member);
      if (*row.unit != '\0') text += QLatin1Char(' ') + QString::fromUtf8(row.unit);
    }
    figures_[i]->setText(text);
  }
}

QStringList ExactView::figureTexts() const {
  QStringList texts;
  for (const QLabel* label : figures_) texts << label->text();
  return texts;
}

QString ExactView::reasonText() const {
  return ui->Reason->text();
}

bool ExactView::saveCsv(const QString& path) const {
  if (!points_) return false;
  std::string text = "V [V],I [A],P [W]\n";
  for (std::size_t i = 0; i < volts_.size(); ++i) {
    text += G17(volts_[i]) + ',' + G17(amps_[i]) + ',' + G17(-volts_[i] * amps_[i]) + '\n';
  }
  text += "\nV [V],I_legacy [A]\n";
  for (std::size_t i = 0; i < legacyV_.size(); ++i) {
    text += G17(legacyV_[i]) + ',' + G17(legacyI_[i]) + '\n';
  }
  text += "\nfigure,value,unit\n";
  for (const FigureRow& row : kFigureRows) {
    text += std::string(row.name) + ',' + G17((*points_).*row.member) + ',' + row.unit + '\n';
  }
  // The measured points of a fit, when the view shows them.
  if (!measured_.empty()) {
    text += "\nV [V],I_measured [A]\n";
    for (const MeasuredPoint& pt : measured_) text += G17(pt.V) + ',' + G17(pt.I) + '\n';
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(text.data(), static_cast<qint64>(text.size()));
  return file.commit();
}

bool ExactView::saveImage(const QString& path) const {
  if (!points_) return false;
  const QSize top = ui->IVChart->size(), bottom = ui->PowerChart->size();
  const QSize size(std::max(top.width(), bottom.width()), top.height() + bottom.height());
  const auto draw = [&](QPaintDevice& device) {
    QPainter painter(&device);
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    ui->IVChart->render(&painter, QPoint(0, 0));
    ui->PowerChart->render(&painter, QPoint(0, top.height()));
    return painter.end();
  };
  if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(windowTitle());
    return draw(svg) && QFileInfo(path).size() > 0;
  }
  QImage image(size, QImage::Format_RGB32);
  return draw(image) && image.save(path, "PNG");
}

void ExactView::askCsv() {
  const QString path = QFileDialog::getSaveFileName(this, ui->SaveCsv->text(), QString(),
                                                    QStringLiteral("CSV (*.csv)"));
  if (!path.isEmpty() && !saveCsv(path)) {
    ShowError(std::string("ファイルに書き込めません: ") + path.toStdString());
  }
}

void ExactView::askImage() {
  const QString path = QFileDialog::getSaveFileName(this, ui->SaveImage->text(), QString(),
                                                    QStringLiteral("PNG (*.png);;SVG (*.svg)"));
  if (!path.isEmpty() && !saveImage(path)) {
    ShowError(std::string("ファイルに書き込めません: ") + path.toStdString());
  }
}

void ExactView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!placed_) {
    placed_ = true;
    move(main_.frameGeometry().topRight() + QPoint(8, 0));
  }
  if (stale_) recompute();
  if (legacyV_.empty()) takeLegacyPoints();
}

void ExactView::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  toggle_.setChecked(false);
}

void ExactView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) showFigures();
  QWidget::changeEvent(event);
}

}  // namespace orvane
