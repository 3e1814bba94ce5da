#include "exact_view.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QScreen>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "application.h"
#include "chart_widget.h"
#include "exact_chart.h"
#include "frame_placement.h"
#include "main_window.h"
#include "orvane/chart_mapping.h"
#include "orvane/chart_series.h"
#include "orvane/exact_keypoints.h"
#include "orvane/exact_solution.h"
#include "orvane/exact_view_design.h"
#include "orvane/number_text.h"
#include "orvane/sweep.h"
#include "orvane/voltage_grid.h"
#include "ui_exact_view.h"

namespace orvane {
namespace {

// A figure with the 15 significant digits its few-ulp accuracy supports, in
// the process-wide decimal separator.
QString FigureText(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  QString text = QString::fromLatin1(buf);
  text.replace(QLatin1Char('.'), QLatin1Char(DecimalSeparator()));
  return text;
}

// The axes of the design's ranges and label steps.
void SetRanges(ChartWidget& chart, const AxisRange& x, const AxisRange& y) {
  chart.setBottomMinimum(x.minimum);
  chart.setBottomMaximum(x.maximum);
  chart.setBottomIncrement(x.increment);
  chart.setLeftMinimum(y.minimum);
  chart.setLeftMaximum(y.maximum);
  chart.setLeftIncrement(y.increment);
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
  connect(&main_, &MainWindow::sweepFinished, this, &ExactView::takeSweepPoints);
  connect(ui->SaveCsv, &QPushButton::clicked, this, &ExactView::askCsv);
  connect(ui->SaveImage, &QPushButton::clicked, this, &ExactView::askImage);
  // Volts with the decimals the step needs; currents and powers of any
  // size in µA, mA or A, µW, mW or W.
  for (ChartWidget* chart :
       {static_cast<ChartWidget*>(ui->IVChart), static_cast<ChartWidget*>(ui->PowerChart)})
    chart->setLabelStyles(ChartWidget::LabelStyle::Decimals, ChartWidget::LabelStyle::Prefixed);
  showFigures();
  // Opened beside the main window, wholly on its screen.
  new FramePlacement(this, [this](const QMargins& frame) {
    const QSize outer = size().grownBy(frame);
    const QScreen* s = main_.screen();
    if (s == nullptr) return QRect(main_.frameGeometry().topRight() + QPoint(8, 0), outer);
    return BesideOnArea(main_.frameGeometry(), outer, s->availableGeometry(), 8);
  });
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
  sweepV_.clear();
  sweepI_.clear();
  measured_.clear();
  showFitWarnings({});
  if (isVisible()) {
    recompute();
  } else {
    stale_ = true;
  }
}

void ExactView::takeSweepPoints() {
  const ChartSeries& series = main_.curvePoints();
  sweepV_ = series.XValues();
  sweepI_ = series.YValues();
  std::vector<double> power(sweepV_.size());
  for (std::size_t i = 0; i < power.size(); ++i) power[i] = -sweepV_[i] * sweepI_[i];
  ui->IVChart->setDots(sweepV_, sweepI_);
  ui->PowerChart->setDots(sweepV_, std::move(power));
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
  std::vector<double> measuredVolts;
  for (const MeasuredPoint& pt : measured_) measuredVolts.push_back(pt.V);
  const ExactViewDesign design =
      DesignExactView(kFirstVoltage, k.Voc, k.Isc, k.Pmax, measuredVolts);
  volts_ = EvenlySpacedVoltages(design.from, design.to, kExactViewPoints);
  amps_.resize(volts_.size());
  try {
    ExactCurrent(*cell_, volts_, amps_);
  } catch (const EDomainError& e) {
    volts_.clear();
    amps_.clear();
    ui->Reason->setText(QStringLiteral("厳密解はありません: ") + QString::fromUtf8(e.what()));
    return showFigures();
  }
  points_ = k;
  SetRanges(*ui->IVChart, design.voltage, design.current);
  SetRanges(*ui->PowerChart, design.voltage, design.power);
  for (std::size_t i = 0; i < volts_.size(); ++i) {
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
    const KeyPointField& row = kKeyPoints[i];
    QString text = QString::fromLatin1(row.name.data(), static_cast<qsizetype>(row.name.size())) +
                   QStringLiteral(" = ");
    if (points_) {
      text += FigureText((*points_).*row.member);
      if (!row.unit.empty()) {
        text += QLatin1Char(' ') +
                QString::fromUtf8(row.unit.data(), static_cast<qsizetype>(row.unit.size()));
      }
    }
    figures_[i]->setText(text);
  }
}

QStringList ExactView::figureTexts() const {
  QStringList texts;
  for (const QLabel* label : figures_) texts << label->text();
  return texts;
}

void ExactView::showFitWarnings(const QStringList& warnings) {
  QStringList lines;
  for (const QString& w : warnings) lines << QStringLiteral("・") + w;
  ui->FitWarnings->setText(lines.join(QLatin1Char('\n')));
  ui->FitWarnings->setVisible(!warnings.isEmpty());
}

QString ExactView::fitWarningsText() const {
  return ui->FitWarnings->text();
}

QString ExactView::reasonText() const {
  return ui->Reason->text();
}

bool ExactView::saveCsv(const QString& path) const {
  if (!points_) return false;
  std::string text = "V [V],I [A],P [W]\n";
  for (std::size_t i = 0; i < volts_.size(); ++i) {
    text += FullPrecisionText(volts_[i]) + ',' + FullPrecisionText(amps_[i]) + ',' +
            FullPrecisionText(-volts_[i] * amps_[i]) + '\n';
  }
  text += "\nV [V],I_sweep [A]\n";
  for (std::size_t i = 0; i < sweepV_.size(); ++i) {
    text += FullPrecisionText(sweepV_[i]) + ',' + FullPrecisionText(sweepI_[i]) + '\n';
  }
  text += "\nfigure,value,unit\n";
  for (const KeyPointField& row : kKeyPoints) {
    text += std::string(row.name) + ',' + FullPrecisionText((*points_).*row.member) + ',' +
            std::string(row.unit) + '\n';
  }
  // The measured points of a fit, when the view shows them.
  if (!measured_.empty()) {
    text += "\nV [V],I_measured [A]\n";
    for (const MeasuredPoint& pt : measured_)
      text += FullPrecisionText(pt.V) + ',' + FullPrecisionText(pt.I) + '\n';
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(text.data(), static_cast<qint64>(text.size()));
  return file.commit();
}

bool ExactView::saveImage(const QString& path, int dpi) const {
  if (!points_) return false;
  const QSize top = ui->IVChart->size(), bottom = ui->PowerChart->size();
  const QSize size(std::max(top.width(), bottom.width()), top.height() + bottom.height());
  const auto draw = [&](QPaintDevice& device, qreal scale) {
    QPainter painter(&device);
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    for (ChartWidget* chart :
         {static_cast<ChartWidget*>(ui->IVChart), static_cast<ChartWidget*>(ui->PowerChart)})
      chart->setExportScale(scale);
    ui->IVChart->render(&painter, QPoint(0, 0));
    ui->PowerChart->render(&painter, QPoint(0, top.height()));
    for (ChartWidget* chart :
         {static_cast<ChartWidget*>(ui->IVChart), static_cast<ChartWidget*>(ui->PowerChart)})
      chart->setExportScale(1);
    return painter.end();
  };
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QStringLiteral("svg")) {
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(windowTitle());
    return draw(svg, 1) && QFileInfo(path).size() > 0;
  }
  if (suffix == QStringLiteral("pdf")) {
    // One page of the picture's size, a screen pixel to a point's 96/72.
    QPdfWriter pdf(path);
    pdf.setTitle(windowTitle());
    pdf.setPageSize(QPageSize(QSizeF(size) * 72.0 / 96.0, QPageSize::Point));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setResolution(96);
    return draw(pdf, 1) && QFileInfo(path).size() > 0;
  }
  const qreal scale = std::max(1, dpi) / 96.0;
  QImage image((QSizeF(size) * scale).toSize(), QImage::Format_RGB32);
  image.setDevicePixelRatio(scale);
  const int perMetre = static_cast<int>(std::lround(std::max(1, dpi) / 0.0254));
  image.setDotsPerMeterX(perMetre);
  image.setDotsPerMeterY(perMetre);
  return draw(image, scale) && image.save(path, "PNG");
}

void ExactView::askCsv() {
  QString path = QFileDialog::getSaveFileName(this, ui->SaveCsv->text(), QString(),
                                              QStringLiteral("CSV (*.csv)"));
  if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
  if (!path.isEmpty() && !saveCsv(path)) {
    ShowError(std::string("ファイルに書き込めません: ") + path.toStdString());
  }
}

void ExactView::askImage() {
  QString filter;
  QString path = QFileDialog::getSaveFileName(
      this, ui->SaveImage->text(), QString(),
      QStringLiteral("PNG (*.png);;SVG (*.svg);;PDF (*.pdf)"), &filter);
  // A name typed without a suffix takes the chosen type's.
  if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
    path += filter.contains(QStringLiteral("svg"))   ? QStringLiteral(".svg")
            : filter.contains(QStringLiteral("pdf")) ? QStringLiteral(".pdf")
                                                     : QStringLiteral(".png");
  if (!path.isEmpty() && !saveImage(path)) {
    ShowError(std::string("ファイルに書き込めません: ") + path.toStdString());
  }
}

void ExactView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (stale_) recompute();
  if (sweepV_.empty()) takeSweepPoints();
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
