/*
 * Presents one fit to a measured curve in its own window, with a parameter table, a summary, the
 * reader's report, warnings and a chart of the residuals, and saves it as CSV or JSON. showFit()
 * takes over the fit, builds the warning texts and calls fill(), which rebuilds the contents from
 * that stored copy. fill() runs again when the locale changes, so it must be repeatable. Saving
 * uses the stored fit too, not the rounded texts on screen, and returns false before the first
 * showFit(). Much of the rounding goes through RoundToError, which is sometimes given an assumed
 * error merely to choose the number of digits.
 */
#include "fit_report.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QSaveFile>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableWidgetItem>
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "application.h"
#include "exact_chart.h"
#include "frame_placement.h"
#include "json_records.h"
#include "orvane/cell_inputs.h"
#include "orvane/exact_keypoints.h"
#include "orvane/exact_view_design.h"
#include "orvane/japanese_texts.h"
#include "orvane/number_text.h"
#include "orvane/rounded_value.h"
#include "ui_fit_report.h"

namespace orvane {
namespace {

// A number text of RoundToError (".") in the process-wide separator.
QString Localised(const std::string& text) {
  QString t = QString::fromStdString(text);
  t.replace(QLatin1Char('.'), QLatin1Char(DecimalSeparator()));
  return t;
}

QString Utf8(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A current in A with three significant digits, and its share of Isc.
QString Amperes(double a, double isc) {
  // (An error of a tenth of the value leaves three digits.)
  QString text = Localised(RoundToError(a, std::fabs(a) * 0.1).value) + QStringLiteral(" A");
  // The share is left out when Isc is not positive, which includes the 0 that fill() passes when
  // there are no key points. For a = 0.0002 A and isc = 0.04 A it is 100 * 0.0002 / 0.04 = 0.5 %.
  if (isc > 0 && std::isfinite(a))
    text += QStringLiteral(" (Isc の %1 %)")
                .arg(Localised(RoundToError(100 * a / isc, std::fabs(100 * a / isc) * 0.1).value));
  return text;
}

// QSaveFile writes to a temporary file and replaces the target only in commit(), so a failure
// leaves an existing file as it was. The result of write() needs no check of its own, because
// commit() returns false after a failed write.
bool Write(const QString& path, const std::string& text) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(text.data(), static_cast<qint64>(text.size()));
  return file.commit();
}

}  // namespace

// The width in pixels left for text, found by asking the style for the contents rectangle as a
// line edit would. A field without a frame passes a line width of 0. With contents 100 px wide and
// text margins of 3 px on both sides, 100 - 4 - 6 = 90 px remain.
int FieldTextRoom(const QLineEdit& field) {
  QStyleOptionFrame option;
  option.initFrom(&field);
  option.lineWidth = field.hasFrame()
                         ? field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &field)
                         : 0;
  const QRect contents =
      field.style()->subElementRect(QStyle::SE_LineEditContents, &option, &field);
  constexpr int kLineEditMargin = 2;  // QLineEdit's own, each side
  return contents.width() - 2 * kLineEditMargin - field.textMargins().left() -
         field.textMargins().right();
}

// A held parameter has no error to round by, so it keeps its full input text. With a null field,
// as fill() calls it, the text is rounded by the standard error alone; with a field it is
// shortened further until it fits.
QString RoundedFieldText(const FitResult& fit, FitParameter p, const QLineEdit* field) {
  const std::size_t k = static_cast<std::size_t>(p);
  const double value = fit.cell.*kFitParameterMembers[k];
  if (!fit.fitted[k]) return QString::fromStdString(FormatInput(value));
  QString text = Localised(RoundToError(value, fit.standardError[k]).value);
  if (field == nullptr) return text;
  const QFontMetrics metrics(field->font());
  const int room = FieldTextRoom(*field);
  // Fewer digits: an error of 10^(2−d) of the value leaves d of them.
  for (int digits = 16; digits >= 1 && metrics.horizontalAdvance(text) > room; --digits)
    text = Localised(RoundToError(value, std::fabs(value) * std::pow(10.0, 2 - digits)).value);
  return text;
}

// The window has no parent, so Qt does not delete it along with the main window. Both arguments
// are used again when the window is placed, so they must still exist then.
FitReport::FitReport(QWidget& main, QWidget& anchor)
    : QWidget(nullptr, Qt::Window), ui(std::make_unique<Ui::FitReport>()), anchor_(anchor) {
  ui->setupUi(this);
  // Closing the main window ends the program, whether or not this one is
  // open.
  setAttribute(Qt::WA_QuitOnClose, false);
  QTableWidget& table = *ui->Parameters;
  table.setColumnCount(kColumns);
  table.setRowCount(static_cast<int>(kFitParameterCount));
  // The labels follow the column numbering that fill() uses for its texts; the last column, for
  // notes, has no heading.
  table.setHorizontalHeaderLabels({QStringLiteral("値"), QStringLiteral("標準誤差"),
                                   QStringLiteral("相関残差の誤差"), QStringLiteral("単位"),
                                   QStringLiteral("全桁の値"), QString()});
  QStringList names;
  for (std::string_view name : kFitParameterNames) names << Utf8(name);
  table.setVerticalHeaderLabels(names);
  table.horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table.horizontalHeader()->setStretchLastSection(true);
  // Five rows of one line each, all in view.
  table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table.verticalHeader()->setDefaultSectionSize(table.fontMetrics().height() + 8);
  // With a font height of 16 px a row takes 24 px, so five rows need 120 px besides the header and
  // the frame.
  table.setFixedHeight(table.horizontalHeader()->sizeHint().height() +
                       static_cast<int>(kFitParameterCount) *
                           table.verticalHeader()->defaultSectionSize() +
                       2 * table.frameWidth());
  ui->ResidualChart->setLabelStyles(ChartWidget::LabelStyle::Decimals,
                                    ChartWidget::LabelStyle::Prefixed);
  connect(ui->SaveCsv, &QPushButton::clicked, this, [this] { RunHandler([this] { askCsv(); }); });
  connect(ui->SaveJson, &QPushButton::clicked, this, [this] { RunHandler([this] { askJson(); }); });
  connect(ui->CloseButton, &QPushButton::clicked, this, &QWidget::close);
  new GrowWithContent(this, ui->Content);
  // Beside the exact view (or the main window), wholly on the screen.
  new FramePlacement(this, [this, &main](const QMargins& frame) {
    // size() excludes the window frame while frameGeometry() includes it, so the margins are added
    // before the two are compared. A 600 x 400 window with margins of 1, 30, 1 and 1 px (left,
    // top, right, bottom) counts as 602 x 431.
    const QSize outer = size().grownBy(frame);
    // A hidden anchor gives no useful position, so the main window stands in for it. The screen is
    // the main window's in either case.
    const QWidget& beside = anchor_.isVisible() ? anchor_ : main;
    const QScreen* s = main.screen();
    // Without a screen there is no area to fit into, so the window simply goes 8 px to the right.
    if (s == nullptr) return QRect(beside.frameGeometry().topRight() + QPoint(8, 0), outer);
    return BesideOnArea(beside.frameGeometry(), outer, s->availableGeometry(), 8);
  });
}

FitReport::~FitReport() = default;

// The argument is moved from first, so everything after reads shown_. The warnings must be
// complete before fill(), which prints them; the one about a flipped sign comes ahead of the fit's
// own. raise() brings forward a window that was already open.
void FitReport::showFit(FitOfFile fit) {
  shown_ = std::make_unique<FitOfFile>(std::move(fit));
  warnings_.clear();
  if (std::optional<FitWarning> sign = SignFlipWarning(shown_->reader))
    warnings_ << QString::fromStdString(JapaneseFitWarning(*sign));
  for (const FitWarning& w : shown_->fit.warnings)
    warnings_ << QString::fromStdString(JapaneseFitWarning(w));
  fill();
  show();
  raise();
}

// Returns at once before the first fit, since a locale change can arrive that early.
void FitReport::fill() {
  if (!shown_) return;
  const FitResult& fit = shown_->fit;
  setWindowTitle(QStringLiteral("フィットの結果: ") + shown_->file);
  ui->Source->setText(shown_->file);
  QTableWidget& table = *ui->Parameters;
  for (std::size_t k = 0; k < kFitParameterCount; ++k) {
    const CellInput& input = InputOf(kFitParameterMembers[k]);
    const double value = fit.cell.*input.member;
    const RoundedValue r = RoundToError(value, fit.standardError[k]);
    // Blank for a held parameter. The plain and the correlated error each go through their own
    // rounding, so their last digits may stand at different places.
    const auto error = [&](double se) {
      if (!fit.fitted[k]) return QString();
      return QStringLiteral("± ") + Localised(RoundToError(value, se).error);
    };
    // The order must match the header labels. A held parameter is marked as fixed whatever r says;
    // only a fitted one can be marked undetermined, and that is judged by the plain standard
    // error, not the correlated one.
    const QString texts[kColumns] = {
        RoundedFieldText(fit, static_cast<FitParameter>(k)),
        error(fit.standardError[k]),
        error(fit.correlatedStandardError[k]),
        Utf8(input.displayUnit),
        QString::fromStdString(FormatInput(value)),
        !fit.fitted[k]  ? QStringLiteral("固定")
        : !r.determined ? QStringLiteral("未定")
                        : QString(),
    };
    for (int c = 0; c < kColumns; ++c) {
      auto* item = new QTableWidgetItem(texts[c]);
      if (c != kUnit && c != kNote) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // The table takes ownership of the item and deletes the one it replaces, so filling again
      // leaks nothing.
      table.setItem(static_cast<int>(k), c, item);
    }
  }

  // Every column whole: the table, and with it the window, as wide as they
  // need (a noise-free curve's values take 17 digits).
  table.resizeColumnsToContents();
  int width = table.verticalHeader()->width() + 2 * table.frameWidth();
  for (int c = 0; c < kColumns; ++c) width += table.columnWidth(c);
  table.setMinimumWidth(width);

  // Isc is computed from the fitted cell in the module's layout. When no key points come back, 0
  // makes Amperes drop the percentage.
  const ExactResult keys = ComputeModuleKeyPoints(fit.cell, shown_->layout);
  const double isc = keys.points ? keys.points->Isc : 0;
  QStringList summary;
  // The points used are counted against the number of residuals. The assumed error of 0.01 sets
  // where the autocorrelation and the inflation are rounded, whatever their size.
  summary << QStringLiteral("残差の RMS: ") + Amperes(fit.rmsResidual, isc)
          << QStringLiteral("最大の残差: ") + Amperes(fit.maxResidual, isc)
          << QStringLiteral("使った点: %1 / %2 点 (反復 %3 回, 出発点 %4 個)")
                 .arg(fit.fittedPoints)
                 .arg(fit.residuals.size())
                 .arg(fit.iterations)
                 .arg(fit.starts)
          << QStringLiteral("残差の 1 次の自己相関: %1 (誤差の拡大 %2 倍)")
                 .arg(Localised(RoundToError(fit.autocorrelation, 0.01).value),
                      Localised(RoundToError(fit.errorInflation, 0.01).value));
  // The per-cell note matters only for a module, so a single cell gets no such line.
  if (!shown_->layout.IsSingleCell())
    summary << QStringLiteral("モジュール: Ns = %1, Np = %2 (値と誤差はセル 1 個あたり)")
                   .arg(shown_->layout.Ns)
                   .arg(shown_->layout.Np);
  ui->Summary->setText(summary.join(QLatin1Char('\n')));
  QStringList reader;
  for (const std::string& line : JapaneseReaderReport(shown_->reader))
    reader << QString::fromStdString(line);
  ui->Reader->setText(QStringLiteral("読み込み: ") + reader.join(QLatin1Char('\n')));
  QStringList lines;
  for (const QString& w : warnings_) lines << QStringLiteral("・") + w;
  ui->Warnings->setText(lines.isEmpty() ? QStringLiteral("警告はありません")
                                        : QStringLiteral("警告:\n") + lines.join('\n'));

  // The residuals against the voltage, the fit's zero line across them.
  std::vector<double> volts, residuals;
  double largest = 0;
  // Residual i belongs to point i; the double bound keeps the index valid if the two lists differ
  // in length.
  for (std::size_t i = 0; i < shown_->points.size() && i < fit.residuals.size(); ++i) {
    // The voltage is skipped together with its residual, which keeps the two chart lists parallel
    // and stops such a point from widening the axis.
    if (!std::isfinite(fit.residuals[i])) continue;
    volts.push_back(shown_->points[i].V);
    residuals.push_back(fit.residuals[i]);
    largest = std::max(largest, std::fabs(fit.residuals[i]));
  }
  ExactChart& chart = *ui->ResidualChart;
  // Without this, the two zero-line points of an earlier fill would remain beside the new ones.
  chart.ClearSeries();
  if (!volts.empty()) {
    const auto [lo, hi] = std::minmax_element(volts.begin(), volts.end());
    const auto [vMin, vMax] = NiceRange(*lo, *hi);
    // The range is symmetric about zero with 10 % to spare: a largest residual of 2e-5 A gives
    // ±2.2e-5 A before NiceRange. If all residuals are exactly zero, 1e-12 keeps the axis from
    // having no height.
    const double span = largest > 0 ? largest * 1.1 : 1e-12;
    const auto [rMin, rMax] = NiceRange(-span, span);
    chart.setBottomMinimum(vMin);
    chart.setBottomMaximum(vMax);
    chart.setBottomIncrement(NiceStep(vMin, vMax));
    chart.setLeftMinimum(rMin);
    chart.setLeftMaximum(rMax);
    chart.setLeftIncrement(NiceStep(rMin, rMax));
    chart.AddXY(vMin, 0);
    chart.AddXY(vMax, 0);
  }
  // Comes last because lo and hi point into volts. It also runs with empty lists, so that the dots
  // of an earlier fit do not stay.
  chart.setMeasured(std::move(volts), std::move(residuals));
}

// Before the first fill() the table has no items, and the result is an empty string.
QString FitReport::cellText(FitParameter row, Column column) const {
  const QTableWidgetItem* item = ui->Parameters->item(static_cast<int>(row), column);
  return item != nullptr ? item->text() : QString();
}

QString FitReport::summaryText() const {
  return ui->Summary->text();
}

QString FitReport::readerText() const {
  return ui->Reader->text();
}

QString FitReport::warningsText() const {
  return ui->Warnings->text();
}

bool FitReport::saveCsv(const QString& path) const {
  if (!shown_) return false;
  return Write(path, cli::FitCsv(shown_->fit, shown_->layout, shown_->points));
}

bool FitReport::saveJson(const QString& path) const {
  if (!shown_) return false;
  return Write(path,
               cli::FitJson(shown_->fit, true, shown_->layout, &shown_->reader, shown_->lines));
}

void FitReport::askCsv() {
  QString path = QFileDialog::getSaveFileName(this, ui->SaveCsv->text(), QString(),
                                              QStringLiteral("CSV (*.csv)"));
  // The extension is added only to a name without one: "fit" becomes "fit.csv", while "fit.txt"
  // stays. An empty path means the dialog was cancelled, and then nothing is written and no error
  // is shown.
  if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
  if (!path.isEmpty() && !saveCsv(path))
    ShowError(std::string("ファイルに書き込めません: ") + path.toStdString());
}

void FitReport::askJson() {
  QString path = QFileDialog::getSaveFileName(this, ui->SaveJson->text(), QString(),
                                              QStringLiteral("JSON (*.json)"));
  // Same rule as in askCsv(), with ".json" as the extension.
  if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".json");
  if (!path.isEmpty() && !saveJson(path))
    ShowError(std::string("ファイルに書き込めません: ") + path.toStdString());
}

// The decimal separator is part of the texts already set, so they have to be built anew. The
// warnings keep the wording that showFit() gave them, as fill() only prints the stored list.
void FitReport::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) fill();
  QWidget::changeEvent(event);
}

// The window keeps ownership of the chart. It can serve as the `below` argument of
// ExactView::saveImage.
ChartWidget* FitReport::residualChart() const {
  return ui->ResidualChart;
}

}  // namespace orvane
