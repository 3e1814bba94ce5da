// The exact solution's window (View > 厳密解): a non-modal window beside the
// main one that follows every Execute with the same converted parameters and
// shows the model's exact I-V and power curves (the sweep's points
// overlaid in red, the points of a measured curve after a fit in green, the
// key points marked), the nine exact key points, and
// saves the curves as CSV and the charts as PNG or SVG.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "orvane/cell_model.h"
#include "orvane/exact_keypoints.h"
#include "orvane/fit.h"

class QAction;
class QLabel;

namespace orvane {

class MainWindow;

namespace Ui {
class ExactView;
}

class ExactView : public QWidget {
  Q_OBJECT

 public:
  // Shown and hidden by `toggle` (checkable; unchecked when the window is
  // closed); follows `main`'s Execute and sweeps.
  ExactView(MainWindow& main, QAction& toggle);
  ~ExactView() override;

  // Opens the window as the menu item does (checking it).
  void open();

  // The cell of the last Execute: recomputes the curves and figures when the
  // window is open (or when it opens).
  void follow(const CellParameters& p);
  // Takes the main chart's points (the sweep's) for the overlay.
  void takeSweepPoints();
  // Measured points (of a fit to them) for the overlay, as green dots
  // beside the curve; the charts widen to their voltages. The next follow()
  // clears them.
  void showMeasuredPoints(std::vector<MeasuredPoint> points);
  std::size_t measuredPointCount() const noexcept { return measured_.size(); }
  // The fit's warnings as a plain list under the figures, one line each
  // ("・" before each); hidden when there are none. The next follow()
  // clears them with the measured points.
  void showFitWarnings(const QStringList& warnings);
  QString fitWarningsText() const;

  // Saving, without dialogs; false with nothing written when the file
  // cannot be written or there is no curve yet. The CSV holds tables
  // separated by a blank line: the exact curve "V [V],I [A],P [W]", the
  // sweep's points "V [V],I_sweep [A]", the figures "figure,value,unit"
  // and, after a fit, the measured points "V [V],I_measured [A]"; numbers by
  // FullPrecisionText ("%.17g", "."). The image is the two
  // charts one above the other: SVG when the name ends in ".svg", PDF (one
  // page of the charts' size) in ".pdf", else PNG at `dpi` dots per inch
  // (the screen's 96 to one inch of the picture, so 300 gives 3.125 times
  // the pixels, the texts drawn at that resolution).
  bool saveCsv(const QString& path) const;
  bool saveImage(const QString& path, int dpi = kImageDpi) const;
  static constexpr int kImageDpi = 300;

  // The figure texts as shown, in the order Voc, Isc, Pmax, Vmp, Imp, FF,
  // u, Roc, Rsc; and the reason shown when there is no exact solution.
  QStringList figureTexts() const;
  QString reasonText() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void setOpen(bool open);
  void recompute();
  void showFigures();
  void askCsv();
  void askImage();

  std::unique_ptr<Ui::ExactView> ui;
  MainWindow& main_;
  QAction& toggle_;
  std::array<QLabel*, 9> figures_{};
  std::optional<CellParameters> cell_;
  bool stale_ = false;  // cell_ changed while the window was closed
  std::optional<ExactKeyPoints> points_;
  std::vector<double> volts_, amps_, sweepV_, sweepI_;
  std::vector<MeasuredPoint> measured_;
};

}  // namespace orvane
