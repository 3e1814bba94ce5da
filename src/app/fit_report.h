// The fit report (ファイル > 測定データを開く… after a fit): a non-modal
// window beside the exact view with, for each of the five parameters, the
// value rounded to its standard error's precision (RoundToError), the
// standard error and the one for correlated residuals, the unit, the value
// at full precision and a mark for a held (固定) or undetermined (未定)
// parameter; the RMS and the largest residual in A and in % of Isc, the
// points used; the residuals against the voltage; the reader's report and
// every warning, in Japanese (japanese_texts.h). Its export is the
// command-line tool's: fit --format=csv and --format=json.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstddef>
#include <memory>
#include <vector>

#include "orvane/fit.h"
#include "orvane/measured_curve.h"
#include "orvane/module_layout.h"

class QLineEdit;

namespace orvane {

namespace Ui {
class FitReport;
}
class ChartWidget;

// What a fit from a file leaves: the fit, the curve it was fitted to (each
// point's line in the file) and what the reader made of the file.
struct FitOfFile {
  QString file;  // the file's name, without its folder
  FitResult fit;
  std::vector<MeasuredPoint> points;
  std::vector<std::size_t> lines;
  ReaderReport reader;
  ModuleLayout layout;
};

// The text an input field takes for fitted parameter `p`: the value
// rounded to its standard error's precision (kUndeterminedDigits digits
// where the error is infinite, the exact value of a held one), in the
// process-wide decimal separator. ParseInput converts it back. Given the
// field, with as many fewer digits as the whole text needs to show in it
// (a curve without noise has errors of a dozen digits' precision): within
// FieldTextRoom(field).
QString RoundedFieldText(const FitResult& fit, FitParameter p, const QLineEdit* field = nullptr);
// The width a field shows its text in: its own less its frame and margins.
int FieldTextRoom(const QLineEdit& field);

class FitReport : public QWidget {
  Q_OBJECT

 public:
  // The table's columns.
  enum Column { kValue, kError, kCorrelatedError, kUnit, kFullValue, kNote, kColumns };

  // Placed beside `anchor` (the exact view when it is open, else `main`),
  // wholly on its screen.
  FitReport(QWidget& main, QWidget& anchor);
  ~FitReport() override;

  // Shows a fit (a successful one) and opens the window, raised.
  void showFit(FitOfFile fit);
  // The warnings shown: SignFlipWarning of the reader first, then the
  // fit's, in Japanese.
  QStringList warnings() const { return warnings_; }

  // The table's text at `row` (the FitParameter's order) and `column`.
  QString cellText(FitParameter row, Column column) const;
  QString summaryText() const;
  QString readerText() const;
  QString warningsText() const;

  // The command-line tool's fit records, without dialogs; false with
  // nothing written when there is no fit or the file cannot be written.
  bool saveCsv(const QString& path) const;
  bool saveJson(const QString& path) const;
  // The residual chart, for a picture of the fit (orvane-cli plot --fit).
  ChartWidget* residualChart() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void fill();
  void askCsv();
  void askJson();

  std::unique_ptr<Ui::FitReport> ui;
  QWidget& anchor_;
  std::unique_ptr<FitOfFile> shown_;
  QStringList warnings_;
};

}  // namespace orvane
