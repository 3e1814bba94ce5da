// The exact solution's window (View > 厳密解): a non-modal window beside the
// main one that follows every Execute with the same converted parameters and
// shows the model's exact I-V and power curves (the sweep's points
// overlaid in red, the points of a measured curve after a fit in green, the
// key points marked), the nine exact key points, and
// saves the curves as CSV and the charts as PNG, SVG or PDF. Curves pinned
// for comparison (比較に追加) and a family over one input (系列) are drawn
// beside the current one, with their key points in a table; the |I|–V
// chart may be semilogarithmic (片対数). The 条件 tab translates the cell:
// with 条件で計算 checked, the main window's seven inputs are the reference
// set (at 1000 W/m² and 298.15 K, their T ignored) and the view shows the
// cell at the tab's irradiance G and cell temperature T
// (operating_conditions.h, with the tab's material and α_Jsc), its
// efficiency over the incident G·S (EfficiencyAt), the conditions named in
// the I-V chart's title; データシートから… fills the main window's inputs
// from a module's datasheet (DatasheetDialog).
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "orvane/cell_model.h"
#include "orvane/datasheet.h"
#include "orvane/exact_keypoints.h"
#include "orvane/exact_view_design.h"
#include "orvane/fit.h"
#include "orvane/operating_conditions.h"
#include "orvane/parameter_series.h"

class QAction;
class QLabel;
class QTableWidget;

namespace orvane {

class ChartWidget;

class MainWindow;
class ExactChart;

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

  // The fit behind the measured points, for the CSV's comment lines; the
  // next follow() clears it.
  void setFit(const FitResult& fit);

  // Comparison. pinCurrent() keeps the current cell's curve (a no-op
  // without one); setSeries() draws the family of the current cell with
  // one input at each of the series' values (recomputed at each follow()),
  // false with an error box when the text of the window's series field
  // does not parse; clearComparison() removes both. Each further curve is
  // named by the inputs in which its cell differs from the current one
  // ("Rs = 1 Ω"), in the legend and the first column of the table.
  void pinCurrent();
  void setSeries(std::optional<ParameterSeries> series);
  bool drawSeriesFromFields();
  void clearComparison();
  QStringList comparisonNames() const;
  const QTableWidget& familyTable() const;

  // The |I|–V chart on a logarithmic current axis (|I|, points with I = 0
  // left out); the power chart stays linear.
  void setSemilog(bool on);
  bool semilog() const noexcept { return semilog_; }

  // The 条件 tab's settings as its fields give them: nullopt with the
  // Japanese reason shown in the tab (conditionsError()) when a field does
  // not convert or lies outside its range (G finite and >= 0 W/m², T finite
  // and > 0 K, α_Jsc finite), or when 条件で計算 is unchecked (no reason).
  struct Conditions {
    OperatingConditions at;
    const Material* material = &kDefaultMaterial;
    double alphaJsc = 0;  // A/cm²/K
  };
  std::optional<Conditions> conditions() const;
  // Checks 条件で計算 and sets the fields (then recomputes).
  void setConditions(double G, double T, const QString& material, double alphaJsc);
  QString conditionsError() const;
  // The cell shown: the last Execute's, or its translation to the
  // conditions; nullopt when there is none (no Execute, a bad condition).
  const std::optional<CellParameters>& shownCell() const noexcept { return shown_; }
  // データシートから…: the dialog, modal; an accepted one writes the solved
  // cell into the main window's inputs (T = 298.15 K; 編集 > 元に戻す puts
  // them back), sets the material and α_Jsc here and runs Execute.
  void askDatasheet();
  // Takes a solved datasheet as the accepted dialog does.
  void takeDatasheet(const DatasheetSolution& solution, const QString& material);

  // The charts, for tests and for orvane-cli plot.
  ExactChart& ivChart() const;
  ExactChart& powerChart() const;

  // Saving, without dialogs; false with nothing written when the file
  // cannot be written or there is no curve yet. The CSV is one tidy table
  // "V,I_exact,P_exact,I_legacy,I_measured,I_fit,residual" with a row for
  // each voltage of the exact curve, of the sweep and of the measured
  // points (in ascending V; one row for a voltage that several have), empty
  // cells where a column has no value there (I_exact wherever the exact
  // current exists; I_legacy the sweep's; I_measured, I_fit and residual =
  // I_measured − I_fit at measured points; no sweep under the 条件 tab,
  // whose comment lines add the conditions and the reference set), after
  // "#" comment lines with
  // the inputs, the fit's parameters and standard errors (after a fit) and
  // the exact key points; numbers by FullPrecisionText ("%.17g", "."). The
  // measured-curve reader reads it back (columns V and I_exact). The image
  // is the two
  bool saveCsv(const QString& path) const;
  bool saveImage(const QString& path, int dpi = kImageDpi) const;
  // The same with `below` (another chart, such as the fit's residuals)
  // drawn under the two at its own size.
  bool saveImage(const QString& path, int dpi, ChartWidget* below) const;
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
  // Puts the current data into the charts (linear or semilog), the
  // further curves, the home views and the table.
  void fillCharts();
  // Recomputes after a change of the 条件 tab.
  void conditionsChanged();

  std::unique_ptr<Ui::ExactView> ui;
  MainWindow& main_;
  QAction& toggle_;
  std::array<QLabel*, 9> figures_{};
  std::optional<CellParameters> cell_;   // the last Execute's
  std::optional<CellParameters> shown_;  // cell_ or its translation
  bool translated_ = false;              // 条件で計算: no sweep overlay
  bool stale_ = false;                   // cell_ changed while the window was closed
  std::optional<ExactKeyPoints> points_;
  std::vector<double> volts_, amps_, sweepV_, sweepI_;
  std::vector<MeasuredPoint> measured_;
  std::optional<FitResult> fit_;
  bool semilog_ = false;
  // A curve beside the current one: a pinned cell or a member of the
  // family, over the current curve's voltages.
  struct Member {
    CellParameters cell;
    bool pinned = false;
    std::vector<double> amps;  // empty where the exact solution failed
    std::optional<ExactKeyPoints> points;
    QString reason;
  };
  std::vector<CellParameters> pinned_;
  std::optional<ParameterSeries> series_;
  std::vector<Member> members_;
  std::optional<ExactViewDesign> design_;
  QString NameOf(const Member& m) const;
};

}  // namespace orvane
