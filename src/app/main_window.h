// The main window: seven input fields, seven result fields, Execute and
// Clear, the progress bar, the I-V chart and the menu. It is the view a
// sweep reports to.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QString>
#include <array>
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "fit_options_dialog.h"
#include "orvane/cell_model.h"
#include "orvane/fit.h"
#include "orvane/sweep_view.h"

class QLabel;
class QLineEdit;

namespace orvane {

class AboutDialog;
struct ReaderReport;
class ChartSeries;
class ExactView;
class FitReport;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow, public ISweepView {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Execute: empties the curve, converts the seven inputs in order (a
  // conversion error ends the click there), blanks the seven results and
  // starts the sweep on a worker thread. Until the sweep ends the window
  // keeps painting but takes no input (the focus stays where it is); Esc
  // cancels the sweep. A fault of
  // the sweep is shown on the user-interface thread when it ends.
  void execute();
  // Clear: blanks the seven results, then empties the curve.
  void clear();
  // Version: shows the About box modally.
  void showAbout();
  // ファイル > 測定データを開く…: asks for a measured-curve file, then for the
  // fit's choices (FitOptionsDialog, remembered), then opens it as
  // openMeasuredData does.
  void askMeasuredData();
  // Fits the cell to the measured curve in the file at `path` (read by
  // ReadCurve with its own guesses and the sign of `choices`, a density
  // times the S field) for the S and T in their fields, converted as Execute converts them, and the
  // layout, held values, window and loss of `choices` (ApplyFitChoices);
  // writes the fitted Jo, Jph, Rs, Rsh and n into their fields rounded to their standard errors'
  // precision (RoundedFieldText), runs Execute, opens the exact view with the measured points
  // beside the fitted curve and the fit report (fitReport) beside it, at full precision, with the
  // reader's report. 編集 > 元に戻す then puts the fields back as they were before the fit. A
  // failure (a text that does not convert, a file that cannot be read or has a bad line, a fit
  // that fails) is one error box in Japanese (japanese_texts.h), and the fields stay as they
  // were. The fit runs on a worker thread, the progress bar busy and 「フィット中… Esc で中止」
  // on it; Esc cancels it, without a box.
  void openMeasuredData(const QString& path, const FitChoices& choices = {});
  // The report of the last fit (hidden before the first).
  FitReport* fitReport() const noexcept { return report_.get(); }
  // 編集 > 元に戻す (Ctrl+Z; enabled after a fit or setInputs until used):
  // the seven inputs as they were before the last fit or setInputs wrote
  // into them.
  void undoFit();
  // Writes the seven inputs' fields with `p` (FormatInput: each converts
  // back to the same double), undone by 編集 > 元に戻す as a fit's; false
  // with nothing written while a sweep or a fit runs.
  bool setInputs(const CellParameters& p);
  // The text shown on the progress bar while a fit runs; empty otherwise.
  QString busyText() const;

  // View operations. Called from the sweep's thread they are queued to the
  // window's thread in the order they are made.
  // The current text of input `input` (its index in kCellInputs), unchanged.
  virtual QString ReadInput(std::size_t input) const;
  void SetProgress(int position) override;
  void AddCurvePoint(double V, double I) override;
  void ShowResult(ResultId id, double value) override;
  void ClearCurve();

  bool SweepRunning() const noexcept { return sweepRunning_; }
  AboutDialog* aboutDialog() const noexcept { return about_.get(); }
  // The exact solution's window (View > 厳密解), and the sweep's points the
  // chart holds, which it overlays.
  ExactView* exactView() const noexcept { return exact_.get(); }
  const ChartSeries& curvePoints() const;

 signals:
  // A sweep has ended (finished, cancelled or failed); its updates have all
  // reached the controls. Emitted before a fault is reported.
  void sweepFinished();
  // Execute has converted the seven inputs; the sweep of `p` starts next.
  void parametersRead(const orvane::CellParameters& p);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Connects a control's signal to one of the handlers above, run through
  // RunHandler so that its exceptions end in the error box.
  template <typename Sender, typename Signal>
  void ConnectHandler(Sender* sender, Signal signal, void (MainWindow::*handler)());
  void blankResults();
  void FitMeasuredData(const QString& path, const FitChoices& choices);
  // FitCell on a worker thread, the window held as during a sweep; Esc
  // cancels it (FitFailure::Cancelled).
  FitResult RunFit(const std::vector<MeasuredPoint>& points, const FitKnown& known,
                   const FitOptions& options);
  void StartSweep(const CellParameters& p);
  void SweepEnded(unsigned sweep, const std::exception_ptr& fault);
  // Cancels a running sweep and waits for its thread.
  void StopSweep();
  // While a sweep or a fit runs: the window takes no input (it keeps
  // painting), Esc raises `cancel`, the cursor is busy; ReleaseInput ends it.
  void HoldInput(std::atomic<bool>& cancel);
  void ReleaseInput();
  void EndBusy();
  template <class F>
  void OnUiThread(F&& apply);

  std::unique_ptr<Ui::MainWindow> ui_;
  // Edit1…Edit7 hold S, Jo, Jph, Rs, Rsh, n, T (the order of kCellInputs);
  // Edit8…Edit14 hold Voc, Isc, Pmax, FF, u, Roc, Rsc (the order of
  // ResultId).
  std::array<QLineEdit*, 7> inputs_{};
  std::array<QLineEdit*, 7> results_{};
  std::unique_ptr<AboutDialog> about_;
  std::unique_ptr<ExactView> exact_;
  std::unique_ptr<FitReport> report_;
  QLabel* busyLabel_ = nullptr;           // on the progress bar during a fit
  std::optional<QStringList> beforeFit_;  // the inputs a fit overwrote
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> fitCancel_{false};
  bool sweepRunning_ = false;
  unsigned sweepNumber_ = 0;  // which sweep a queued end belongs to
};

}  // namespace orvane
