#include "exact_view.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QSignalBlocker>
#include <QSvgGenerator>
#include <QTableWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <utility>

#include "application.h"
#include "chart_widget.h"
#include "datasheet_dialog.h"
#include "exact_chart.h"
#include "frame_placement.h"
#include "main_window.h"
#include "orvane/cell_inputs.h"
#include "orvane/chart_mapping.h"
#include "orvane/chart_series.h"
#include "orvane/chart_view.h"
#include "orvane/exact_keypoints.h"
#include "orvane/exact_solution.h"
#include "orvane/exact_view_design.h"
#include "orvane/number_text.h"
#include "orvane/operating_conditions.h"
#include "orvane/sweep.h"
#include "orvane/voltage_grid.h"
#include "ui_exact_view.h"

namespace orvane {
namespace {

// A value as a short name ("0.1", "1e-13").
QString ShortText(double v) {
  // The replacement below relies on snprintf writing '.' as the decimal point; digits and exponent
  // pass through unchanged.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  QString text = QString::fromLatin1(buf);
  text.replace(QLatin1Char('.'), QLatin1Char(DecimalSeparator()));
  return text;
}

// A figure with the 15 significant digits its few-ulp accuracy supports, in
// the process-wide decimal separator.
QString FigureText(double v) {
  // The longest finite text, such as -1.23456789012345e-308, has 22 characters, so the buffer
  // holds any double.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  QString text = QString::fromLatin1(buf);
  text.replace(QLatin1Char('.'), QLatin1Char(DecimalSeparator()));
  return text;
}

// The colours of further curves, in turn: none of them the current
// curve's blue or green, the sweep's red or the measured points' green.
const std::array<QColor, 8> kCurveColours = {
    QColor(230, 120, 0), QColor(150, 0, 200), QColor(0, 150, 160),   QColor(150, 90, 40),
    QColor(220, 0, 120), QColor(110, 110, 0), QColor(100, 100, 100), QColor(0, 0, 120)};

ViewRange RangeOf(const AxisRange& a) {
  return {a.minimum, a.maximum, a.increment};
}

// The union of two designs, each axis widened to take in both.
ExactViewDesign Union(const ExactViewDesign& a, const ExactViewDesign& b) {
  // The step is worked out anew for the joined range, since neither old step need suit it: 0 to
  // 0.6 joined with -0.2 to 1.2 gives -0.2 to 1.2 and the step NiceStep picks for that.
  const auto both = [](const AxisRange& p, const AxisRange& q) {
    const double lo = std::min(p.minimum, q.minimum), hi = std::max(p.maximum, q.maximum);
    return AxisRange{lo, hi, NiceStep(lo, hi)};
  };
  return {std::min(a.from, b.from), std::max(a.to, b.to), both(a.voltage, b.voltage),
          both(a.current, b.current), both(a.power, b.power)};
}

// "Rs = 1 Ω": the inputs in which `cell` differs from `current`.
QString MemberName(const CellParameters& cell, const CellParameters& current) {
  QStringList parts;
  for (const CellInput& input : kCellInputs) {
    const double v = cell.*input.member;
    // The comparison is exact, while ShortText rounds to six digits, so two values that print
    // alike can still count as different and be listed.
    if (v == current.*input.member) continue;
    QString part = QString::fromUtf8(input.name.data(), static_cast<qsizetype>(input.name.size())) +
                   QStringLiteral(" = ") + ShortText(v);
    if (!input.displayUnit.empty())
      part +=
          QLatin1Char(' ') + QString::fromUtf8(input.displayUnit.data(),
                                               static_cast<qsizetype>(input.displayUnit.size()));
    parts << part;
  }
  // With no differing input there would be an empty legend line and table cell, so a fixed name
  // stands in, as for a cell just pinned.
  return parts.isEmpty() ? QStringLiteral("同じセル") : parts.join(QStringLiteral(", "));
}

}  // namespace

// Fills the combo boxes from the input and material tables, wires the widgets to the slots and
// writes the figure labels without values, as there is no cell yet. The window has no parent
// widget, so it is a top-level one beside the main window.
ExactView::ExactView(MainWindow& main, QAction& toggle)
    : QWidget(nullptr, Qt::Window),
      ui(std::make_unique<Ui::ExactView>()),
      main_(main),
      toggle_(toggle) {
  ui->setupUi(this);
  // Closing the main window ends the program, whether or not this one is
  // open.
  setAttribute(Qt::WA_QuitOnClose, false);
  // The order matters: showFigures() writes kKeyPoints[i] into label i, so this list and that
  // table must stay parallel.
  figures_ = {ui->Figure1, ui->Figure2, ui->Figure3, ui->Figure4, ui->Figure5,
              ui->Figure6, ui->Figure7, ui->Figure8, ui->Figure9};
  // The action's checked state is the one switch for visibility: open() and closeEvent() change it
  // and setOpen() reacts, which keeps the menu entry and the window in step.
  connect(&toggle_, &QAction::toggled, this, &ExactView::setOpen);
  connect(&main_, &MainWindow::parametersRead, this, &ExactView::follow);
  connect(&main_, &MainWindow::sweepFinished, this, &ExactView::takeSweepPoints);
  connect(ui->SaveCsv, &QPushButton::clicked, this, &ExactView::askCsv);
  connect(ui->SaveImage, &QPushButton::clicked, this, &ExactView::askImage);
  connect(ui->PinCurve, &QPushButton::clicked, this, &ExactView::pinCurrent);
  connect(ui->ClearCompare, &QPushButton::clicked, this, &ExactView::clearComparison);
  connect(ui->DrawSeries, &QPushButton::clicked, this, &ExactView::drawSeriesFromFields);
  connect(ui->SeriesValues, &QLineEdit::returnPressed, this, &ExactView::drawSeriesFromFields);
  connect(ui->SemiLog, &QCheckBox::toggled, this, &ExactView::setSemilog);
  // Added in the order of kCellInputs, so that the combo box index is also the index into that
  // table; drawSeriesFromFields() passes it on as such.
  for (const CellInput& input : kCellInputs)
    ui->SeriesInput->addItem(
        QString::fromUtf8(input.name.data(), static_cast<qsizetype>(input.name.size())));
  ui->SeriesInput->setCurrentIndex(static_cast<int>(InputIndex(&CellParameters::Rs)));
  // The disabled tab matches the empty members_ at the start; fillCharts() compares the two to
  // notice when further curves come or go.
  ui->Tables->setTabEnabled(ui->Tables->indexOf(ui->FamilyPage), false);
  for (const Material& m : kMaterials) {
    ui->Material->addItem(QString::fromUtf8(m.name.data(), static_cast<qsizetype>(m.name.size())));
    ui->Material->setItemData(
        ui->Material->count() - 1,
        QString::fromUtf8(m.description.data(), static_cast<qsizetype>(m.description.size())),
        Qt::ToolTipRole);
  }
  ui->Irradiance->setText(QString::fromStdString(FormatInput(kReferenceIrradiance)));
  ui->Temperature->setText(QString::fromStdString(FormatInput(kReferenceTemperature)));
  ui->Alpha->setText(QString::fromStdString(FormatInput(0)));
  connect(ui->ConditionsOn, &QCheckBox::toggled, this, &ExactView::conditionsChanged);
  for (QLineEdit* edit : {ui->Irradiance, ui->Temperature, ui->Alpha})
    connect(edit, &QLineEdit::editingFinished, this, &ExactView::conditionsChanged);
  // Connected after the materials are added, because adding the first item to an empty combo box
  // already changes its current index and would call the slot.
  connect(ui->Material, &QComboBox::currentIndexChanged, this, &ExactView::conditionsChanged);
  connect(ui->FromDatasheet, &QPushButton::clicked, this, &ExactView::askDatasheet);
  // Volts with the decimals the step needs; currents and powers of any
  // size in µA, mA or A, µW, mW or W.
  for (ChartWidget* chart :
       {static_cast<ChartWidget*>(ui->IVChart), static_cast<ChartWidget*>(ui->PowerChart)})
    chart->setLabelStyles(ChartWidget::LabelStyle::Decimals, ChartWidget::LabelStyle::Prefixed);
  showFigures();
  new GrowWithContent(this, ui->Content);
  // Opened beside the main window, wholly on its screen.
  new FramePlacement(this, [this](const QMargins& frame) {
    const QSize outer = size().grownBy(frame);
    const QScreen* s = main_.screen();
    // Without a screen there is no area to fit into, so the window simply goes 8 pixels to the
    // right of the main window's frame.
    if (s == nullptr) return QRect(main_.frameGeometry().topRight() + QPoint(8, 0), outer);
    return BesideOnArea(main_.frameGeometry(), outer, s->availableGeometry(), 8);
  });
}

// Defined here because deleting ui through its unique_ptr needs the complete Ui::ExactView.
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

// Takes the cell the main window has just read. Sweep points, measured points, the fit and its
// warnings described the previous cell and are dropped, while the pinned cells and the series
// stay, so that the new cell can be compared with them.
void ExactView::follow(const CellParameters& p) {
  cell_ = p;
  sweepV_.clear();
  sweepI_.clear();
  measured_.clear();
  fit_.reset();
  showFitWarnings({});
  if (isVisible()) {
    recompute();
  } else {
    stale_ = true;
  }
}

// Copies the main window's points and redraws only; the exact curve does not depend on them, so no
// recompute() is needed.
void ExactView::takeSweepPoints() {
  const ChartSeries& series = main_.curvePoints();
  sweepV_ = series.XValues();
  sweepI_ = series.YValues();
  fillCharts();
}

// Needs a recompute() and not just a redraw, because the voltages of the measured points help to
// decide the range of the axes and of the curve.
void ExactView::showMeasuredPoints(std::vector<MeasuredPoint> points) {
  measured_ = std::move(points);
  if (isVisible()) {
    recompute();
  } else {
    stale_ = true;
  }
}

// Rebuilds the whole view from cell_, the conditions, pinned_, series_ and measured_. The results
// are cleared first and points_, design_ and members_ are set only at the end, so an early return
// leaves an empty chart with a reason and no mixture of old and new. shown_ may be set although
// points_ is not, which is why pinCurrent() and saveCsv() test both.
void ExactView::recompute() {
  stale_ = false;
  points_.reset();
  design_.reset();
  volts_.clear();
  amps_.clear();
  members_.clear();
  ui->Reason->clear();
  ui->ConditionsError->clear();
  shown_.reset();
  // Under 条件で計算 the sweep (of the reference set) is not drawn, also
  // when the conditions are bad.
  translated_ = ui->ConditionsOn->isChecked();
  // Must follow the clearing of ConditionsError above, since conditions() writes its complaint
  // there.
  const std::optional<Conditions> at = conditions();
  ui->IVChart->setTitle(
      at ? QStringLiteral("I-V 特性（厳密解） G = %1 W/m², T = %2 K, %3")
               .arg(ShortText(at->at.G), ShortText(at->at.T),
                    QString::fromUtf8(at->material->name.data(),
                                      static_cast<qsizetype>(at->material->name.size())))
         : QStringLiteral("I-V 特性（厳密解）"));
  const auto done = [this] {
    fillCharts();
    showFigures();
  };
  if (!cell_) return done();
  // conditions() gives nothing both when the box is off and when a field is bad; only the second
  // is an error, so the box is asked again.
  if (ui->ConditionsOn->isChecked() && !at) {
    ui->Reason->setText(QStringLiteral("厳密解はありません: 条件の値が正しくありません"));
    return done();
  }
  ExactResult r;
  if (at) {
    // Under conditions the main window's cell is taken as the reference set, and shown_ becomes
    // its translation to the chosen G and T. Without them shown_ is the cell itself.
    const ReferenceCell ref{*cell_, at->alphaJsc, at->material->EgRef, at->material->dEgdT};
    try {
      shown_ = TranslateCell(ref, at->at);
    } catch (const EDomainError& e) {
      ui->ConditionsError->setText(QStringLiteral("この条件には換算できません: ") +
                                   QString::fromUtf8(e.what()));
      ui->Reason->setText(QStringLiteral("厳密解はありません: 条件に換算できません"));
      return done();
    }
    r = ComputeKeyPointsAt(ref, ModuleLayout{}, at->at);
  } else {
    shown_ = *cell_;
    r = ComputeExactKeyPoints(*shown_);
  }
  if (!r.points) {
    ui->Reason->setText(QStringLiteral("厳密解はありません: ") + QString::fromStdString(r.reason));
    return done();
  }
  // The further curves: the pinned cells, then the family of this one.
  std::vector<Member> members;
  // Pinned cells come first, so a new series leaves their place in members_, and with it their
  // colour, unchanged.
  for (const CellParameters& c : pinned_) members.push_back({c, true, {}, {}, {}});
  if (series_) {
    for (const double v : series_->values) {
      // Each member of the family starts from the shown cell, translated if conditions are on, and
      // changes one input. The series therefore follows the current cell instead of keeping the
      // one it was entered for.
      CellParameters c = *shown_;
      c.*kCellInputs[series_->input].member = v;
      members.push_back({c, false, {}, {}, {}});
    }
  }
  const ExactKeyPoints& k = *r.points;
  std::vector<double> measuredVolts;
  for (const MeasuredPoint& pt : measured_) measuredVolts.push_back(pt.V);
  // The range starts from the current cell and is widened below by each further cell that has key
  // points, so that all curves fit on common axes.
  ExactViewDesign design = DesignExactView(kFirstVoltage, k.Voc, k.Isc, k.Pmax, measuredVolts);
  for (Member& m : members) {
    const ExactResult mr = ComputeExactKeyPoints(m.cell);
    if (!mr.points) {
      m.reason = QString::fromStdString(mr.reason);
      // A cell without key points stays in the list without a curve; its table row gives the
      // reason.
      continue;
    }
    m.points = *mr.points;
    design = Union(design, DesignExactView(kFirstVoltage, mr.points->Voc, mr.points->Isc,
                                           mr.points->Pmax, measuredVolts));
  }
  // One voltage grid serves all curves, so amps_ and each non-empty member.amps run parallel to
  // volts_. It can only be laid out once the joined range is known.
  volts_ = EvenlySpacedVoltages(design.from, design.to, kExactViewPoints);
  amps_.resize(volts_.size());
  try {
    ExactCurrent(*shown_, volts_, amps_);
  } catch (const EDomainError& e) {
    // Without the main curve nothing is drawn, not even members that would succeed: they are still
    // in the local list, which is given up here.
    volts_.clear();
    amps_.clear();
    ui->Reason->setText(QStringLiteral("厳密解はありません: ") + QString::fromUtf8(e.what()));
    return done();
  }
  for (Member& m : members) {
    if (!m.points) continue;
    m.amps.resize(volts_.size());
    try {
      ExactCurrent(m.cell, volts_, m.amps);
    } catch (const EDomainError& e) {
      // Empty amps mean "no curve" to fillCharts(). The failure costs only this member its curve;
      // its key points, already found, still appear in the table.
      m.amps.clear();
      m.reason = QString::fromUtf8(e.what());
    }
  }
  points_ = k;
  design_ = design;
  members_ = std::move(members);
  done();
}

// Redraws both charts and the table of further curves from the stored results without solving
// anything, so that a new sweep or the semilog switch costs only a repaint. Setting the home views
// at the end also undoes the user's zoom and pan.
void ExactView::fillCharts() {
  ExactChart& iv = *ui->IVChart;
  ExactChart& power = *ui->PowerChart;
  // On the semilog chart |I|, and no point with I = 0 (nor one that is
  // not finite).
  const auto shown = [this](double I) { return semilog_ ? std::fabs(I) : I; };
  // Zero has no logarithm, hence the gap on the semilog chart. On the linear chart all currents
  // pass.
  const auto kept = [this](double I) { return !semilog_ || (I != 0 && std::isfinite(I)); };
  // Splits one set of points over the two charts, through whichever setter is passed in. The loop
  // stops at the shorter list. A point at 0.5 V and -0.03 A goes to the power chart as 0.015 W and
  // to the semilog chart as 0.03 A; one with zero current is left out of the semilog chart but
  // kept on the power chart.
  const auto overlay = [&](const std::vector<double>& vs, const std::vector<double>& is,
                           void (ExactChart::*set)(std::vector<double>, std::vector<double>)) {
    std::vector<double> ivV, ivI, pV, pP;
    for (std::size_t i = 0; i < vs.size() && i < is.size(); ++i) {
      pV.push_back(vs[i]);
      pP.push_back(-vs[i] * is[i]);
      if (!kept(is[i])) continue;
      ivV.push_back(vs[i]);
      ivI.push_back(shown(is[i]));
    }
    (iv.*set)(std::move(ivV), std::move(ivI));
    (power.*set)(std::move(pV), std::move(pP));
  };
  std::vector<double> measuredV, measuredI;
  for (const MeasuredPoint& pt : measured_) {
    measuredV.push_back(pt.V);
    measuredI.push_back(pt.I);
  }
  overlay(measuredV, measuredI, &ExactChart::setMeasured);
  // The sweep is of the main window's cell: not drawn beside its
  // translation.
  if (translated_) {
    // Empty lists and not a skipped call, so that dots from an earlier drawing disappear.
    overlay({}, {}, &ExactChart::setDots);
  } else {
    overlay(sweepV_, sweepI_, &ExactChart::setDots);
  }

  // Read once, on the first call and before the next line can replace the title, so the linear
  // title can be put back later.
  static const QString linearTitle = iv.leftTitle();
  iv.setLeftTitle(semilog_ ? QStringLiteral("|電流| [A]") : linearTitle);
  for (ExactChart* chart : {&iv, &power}) {
    chart->ClearSeries();
    chart->setMarkers({});
    chart->setCurves({});
  }
  // The further curves' key points in their tab, shown when they come and
  // the window's own figures again when they go; the window keeps its size.
  const int familyTab = ui->Tables->indexOf(ui->FamilyPage);
  // True only when the state changes: with no members and the tab disabled both sides are true and
  // nothing happens. A redraw thus leaves the user on the tab they chose.
  if (members_.empty() != !ui->Tables->isTabEnabled(familyTab)) {
    ui->Tables->setTabEnabled(familyTab, !members_.empty());
    ui->Tables->setCurrentWidget(members_.empty() ? ui->FiguresPage : ui->FamilyPage);
  }
  if (!points_ || !design_) {
    // The series and curves are already gone at this point; dropping the home view also stops
    // zooming on the empty chart.
    iv.clearHomeView();
    power.clearHomeView();
    ui->FamilyTable->setRowCount(0);
    return;
  }
  const ExactKeyPoints& k = *points_;
  std::vector<double> allV, allI;  // what the semilog chart autoscales to
  for (std::size_t i = 0; i < volts_.size(); ++i) {
    power.AddXY(volts_[i], -volts_[i] * amps_[i]);
    if (!kept(amps_[i])) continue;
    iv.AddXY(volts_[i], shown(amps_[i]));
    allV.push_back(volts_[i]);
    allI.push_back(amps_[i]);
  }
  if (semilog_) {
    // The semilog chart shows magnitudes, so the key-point currents go in with their positive
    // sign. Voc is missing because the current there is zero.
    iv.setMarkers({{0, k.Isc, QStringLiteral("Isc")}, {k.Vmp, k.Imp, QStringLiteral("Pmax")}});
  } else {
    iv.setMarkers({{0, -k.Isc, QStringLiteral("Isc")},
                   {k.Voc, 0, QStringLiteral("Voc")},
                   {k.Vmp, -k.Imp, QStringLiteral("Pmax")}});
  }
  power.setMarkers({{k.Vmp, k.Pmax, QStringLiteral("Pmax")}});

  std::vector<ExactChart::Curve> ivCurves, powerCurves;
  for (std::size_t m = 0; m < members_.size(); ++m) {
    const Member& member = members_[m];
    // The counter m still advances past a member without a curve, so curves and table rows of the
    // same member share a colour. After eight the colours repeat: member 8 has that of member 0.
    if (member.amps.empty()) continue;
    const QColor colour = kCurveColours[m % kCurveColours.size()];
    const QString name = NameOf(member);
    ExactChart::Curve ivCurve{{}, {}, colour, name}, powerCurve{{}, {}, colour, name};
    for (std::size_t i = 0; i < volts_.size(); ++i) {
      powerCurve.xs.push_back(volts_[i]);
      powerCurve.ys.push_back(-volts_[i] * member.amps[i]);
      if (!kept(member.amps[i])) continue;
      ivCurve.xs.push_back(volts_[i]);
      ivCurve.ys.push_back(shown(member.amps[i]));
      allV.push_back(volts_[i]);
      allI.push_back(member.amps[i]);
    }
    ivCurves.push_back(std::move(ivCurve));
    powerCurves.push_back(std::move(powerCurve));
  }
  iv.setCurves(std::move(ivCurves));
  power.setCurves(std::move(powerCurves));

  const ExactViewDesign& d = *design_;
  ChartView ivHome{RangeOf(d.voltage), RangeOf(d.current), false};
  if (semilog_) {
    for (std::size_t i = 0; i < measuredV.size(); ++i) {
      allV.push_back(measuredV[i]);
      allI.push_back(measuredI[i]);
    }
    // Only the current axis is taken from the data here; the voltage axis is then set back to the
    // design's, so that both charts cover the same voltages in either mode.
    ivHome = AutoscaleView(allV, allI, true);
    ivHome.x = RangeOf(d.voltage);
  }
  iv.setHomeView(ivHome);
  power.setHomeView({RangeOf(d.voltage), RangeOf(d.power), false});

  // The key points of each further curve, a row each.
  QTableWidget& table = *ui->FamilyTable;
  // The first column names the curve, so key point c stands in column c + 1.
  QStringList headers{QStringLiteral("曲線")};
  for (const KeyPointField& row : kKeyPoints) {
    QString h = QString::fromLatin1(row.name.data(), static_cast<qsizetype>(row.name.size()));
    if (!row.unit.empty())
      h += QStringLiteral(" [") +
           QString::fromUtf8(row.unit.data(), static_cast<qsizetype>(row.unit.size())) +
           QLatin1Char(']');
    headers << h;
  }
  table.setColumnCount(static_cast<int>(headers.size()));
  table.setHorizontalHeaderLabels(headers);
  table.setRowCount(static_cast<int>(members_.size()));
  for (std::size_t m = 0; m < members_.size(); ++m) {
    const Member& member = members_[m];
    const int row = static_cast<int>(m);
    auto* name = new QTableWidgetItem(NameOf(member));
    name->setForeground(kCurveColours[m % kCurveColours.size()]);
    table.setItem(row, 0, name);
    for (std::size_t c = 0; c < kKeyPoints.size(); ++c) {
      // A member without key points has its reason in the first value column and blanks in the
      // others. The table takes ownership of the items given to setItem.
      const QString text = member.points ? FigureText((*member.points).*kKeyPoints[c].member)
                           : c == 0      ? QStringLiteral("厳密解なし: ") + member.reason
                                         : QString();
      table.setItem(row, static_cast<int>(c + 1), new QTableWidgetItem(text));
    }
  }
  table.resizeColumnsToContents();
}

QString ExactView::NameOf(const Member& m) const {
  // A member of the family by its value, even where it equals the current
  // cell's; a pinned cell by what differs.
  if (!m.pinned && series_) {
    const auto member = kCellInputs[series_->input].member;
    // MemberName() lists what differs, so the comparison cell is made to differ in just the series
    // input. A value of 0 is compared with 1 and any other with 0; a member with Rs = 0 is thus
    // still named by Rs.
    CellParameters differing = m.cell;
    differing.*member = m.cell.*member == 0 ? 1 : 0;  // any other value
    return MemberName(m.cell, differing);
  }
  // Safe to dereference for entries of members_, since recompute() fills that list only after
  // shown_ is set and clears both together.
  return MemberName(m.cell, *shown_);
}

// Only stored, with no redraw: the fit is read by saveCsv() alone, and the curve changes through
// the cell.
void ExactView::setFit(const FitResult& fit) {
  fit_ = fit;
}

void ExactView::pinCurrent() {
  // What is pinned is the shown cell, after any translation, so later changes of the conditions do
  // not move it. A cell without key points cannot be pinned.
  if (!shown_ || !points_) return;
  pinned_.push_back(*shown_);
  recompute();
}

void ExactView::setSeries(std::optional<ParameterSeries> series) {
  series_ = std::move(series);
  if (isVisible()) {
    recompute();
  } else {
    stale_ = true;
  }
}

bool ExactView::drawSeriesFromFields() {
  std::string problem;
  const std::optional<std::vector<double>> values =
      ParseSeriesValues(ui->SeriesValues->text().toStdString(), problem);
  // On unreadable values the earlier series stays drawn and the caller learns of it from the
  // result.
  if (!values) {
    ShowError("系列 (" + ui->SeriesInput->currentText().toStdString() + "): " + problem);
    return false;
  }
  setSeries(ParameterSeries{static_cast<std::size_t>(ui->SeriesInput->currentIndex()), *values});
  return true;
}

void ExactView::clearComparison() {
  pinned_.clear();
  series_.reset();
  recompute();
}

QStringList ExactView::comparisonNames() const {
  QStringList names;
  for (const Member& m : members_) names << NameOf(m);
  return names;
}

const QTableWidget& ExactView::familyTable() const {
  return *ui->FamilyTable;
}

void ExactView::setSemilog(bool on) {
  // When called from code, ticking the box emits toggled and runs this method a second time inside
  // the first. That inner call does the work, and the outer one then finds semilog_ == on and
  // returns, so the charts are filled once.
  if (ui->SemiLog->isChecked() != on) ui->SemiLog->setChecked(on);  // comes back here
  if (semilog_ == on) return;
  semilog_ = on;
  fillCharts();
}

ExactChart& ExactView::ivChart() const {
  return *ui->IVChart;
}

ExactChart& ExactView::powerChart() const {
  return *ui->PowerChart;
}

// Without points_ the labels keep their names with nothing after the equals sign, so old figures
// do not linger beside a new reason.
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

// Reads the fields afresh on each call and stops at the first bad one, so the tab names one
// problem at a time. Callers must clear ConditionsError themselves.
std::optional<ExactView::Conditions> ExactView::conditions() const {
  if (!ui->ConditionsOn->isChecked()) return std::nullopt;
  // A field's value, or the Japanese reason in the tab.
  const auto read = [this](const QLineEdit* edit, const QString& name, const QString& range,
                           auto inRange) -> std::optional<double> {
    double v = 0;
    try {
      v = ParseInput(edit->text().toStdString());
    } catch (const Exception&) {
      ui->ConditionsError->setText(
          QStringLiteral("%1 が数値として読めません: 「%2」").arg(name, edit->text()));
      return std::nullopt;
    }
    // The finiteness test is needed beside the range: infinity would satisfy v >= 0. G = 0 is
    // accepted, T = 0 is not, and α_Jsc may have either sign.
    if (!std::isfinite(v) || !inRange(v)) {
      ui->ConditionsError->setText(
          QStringLiteral("%1 は %2 です: %3").arg(name, range, edit->text()));
      return std::nullopt;
    }
    return v;
  };
  Conditions c;
  const auto G = read(ui->Irradiance, QStringLiteral("G"), QStringLiteral("0 以上の数 [W/m²]"),
                      [](double v) { return v >= 0; });
  if (!G) return std::nullopt;
  const auto T = read(ui->Temperature, QStringLiteral("T"), QStringLiteral("0 より大きい数 [K]"),
                      [](double v) { return v > 0; });
  if (!T) return std::nullopt;
  const auto alpha = read(ui->Alpha, QStringLiteral("α_Jsc"), QStringLiteral("有限の数"),
                          [](double) { return true; });
  if (!alpha) return std::nullopt;
  c.at = {*G, *T};
  c.alphaJsc = *alpha;
  // A name that is not found leaves the material Conditions starts with.
  if (const Material* m = FindMaterial(ui->Material->currentText().toStdString())) c.material = m;
  return c;
}

void ExactView::setConditions(double G, double T, const QString& material, double alphaJsc) {
  // Without the blockers the box and the material would each start a calculation with the fields
  // half filled. The line edits need none, as setText does not emit editingFinished. The one call
  // at the end does the work.
  const QSignalBlocker block(ui->ConditionsOn), blockMaterial(ui->Material);
  ui->ConditionsOn->setChecked(true);
  ui->Irradiance->setText(QString::fromStdString(FormatInput(G)));
  ui->Temperature->setText(QString::fromStdString(FormatInput(T)));
  ui->Alpha->setText(QString::fromStdString(FormatInput(alphaJsc)));
  const int i = ui->Material->findText(material);
  if (i >= 0) ui->Material->setCurrentIndex(i);
  conditionsChanged();
}

QString ExactView::conditionsError() const {
  return ui->ConditionsError->text();
}

void ExactView::conditionsChanged() {
  if (isVisible()) {
    recompute();
  } else {
    stale_ = true;
  }
}

void ExactView::askDatasheet() {
  // The densities are solved for the cell area of the last Execute, or the
  // main window's S field, or 1 cm².
  double area = 1;
  if (cell_) {
    area = cell_->S;
  } else {
    try {
      // If the field cannot be read, the exception is dropped and area keeps its 1.
      area = ParseInput(main_.ReadInput(InputIndex(&CellParameters::S)).toStdString());
    } catch (const Exception&) {
    }
  }
  DatasheetDialog dialog(this, area);
  dialog.setMaterial(ui->Material->currentText());
  if (dialog.exec() != QDialog::Accepted || !dialog.solution()) return;
  takeDatasheet(*dialog.solution(), dialog.material());
}

void ExactView::takeDatasheet(const DatasheetSolution& solution, const QString& material) {
  CellParameters cell = solution.reference.cell;
  cell.T = kReferenceTemperature;
  // The inputs are written first, and a refusal returns before the material or α_Jsc is touched,
  // so the conditions never mix with another cell's.
  if (!main_.setInputs(cell)) {
    ui->ConditionsError->setText(QStringLiteral("計算中は入力値に書き込めません"));
    return;
  }
  // The signal is held back because a recompute() here would still use the old cell_; the run
  // started at the end brings in the new one.
  const QSignalBlocker block(ui->Material);
  const int i = ui->Material->findText(material);
  if (i >= 0) ui->Material->setCurrentIndex(i);
  ui->Alpha->setText(QString::fromStdString(FormatInput(solution.reference.alphaJsc)));
  main_.execute();
}

QString ExactView::reasonText() const {
  return ui->Reason->text();
}

bool ExactView::saveCsv(const QString& path) const {
  if (!points_ || !shown_) return false;
  // One row per voltage; a measured point at a voltage that already has
  // one gets a row of its own.
  struct Row {
    double V;
    std::optional<double> exact, legacy, measured, fitted;
  };
  std::vector<Row> rows;
  std::map<double, std::size_t> at;
  // Finds or creates the row of a voltage by exact equality. The map holds indices because
  // push_back may move the rows; for the same reason a returned reference is good only until the
  // next row is added.
  const auto row = [&](double V) -> Row& {
    const auto [it, added] = at.try_emplace(V, rows.size());
    if (added) rows.push_back({V, {}, {}, {}, {}});
    return rows[it->second];
  };
  // The exact current where the curve's voltages do not give it: per
  // voltage, so that one outside the domain leaves only its own cell empty.
  const auto exactAt = [this](double V) -> std::optional<double> {
    try {
      return ExactCurrent(*shown_, V);
    } catch (const EDomainError&) {
      return std::nullopt;
    }
  };
  for (std::size_t i = 0; i < volts_.size(); ++i) row(volts_[i]).exact = amps_[i];
  // Under conditions the sweep belongs to the untranslated cell, so its column stays empty.
  for (std::size_t i = 0; !translated_ && i < sweepV_.size() && i < sweepI_.size(); ++i) {
    Row& r = row(sweepV_[i]);
    r.legacy = sweepI_[i];
    if (!r.exact) r.exact = exactAt(sweepV_[i]);
  }
  for (const MeasuredPoint& pt : measured_) {
    Row* r = &row(pt.V);
    if (r->measured) {
      // With two measurements at 0.5 V the first fills the shared row and the second gets a new
      // one with the exact current copied. The map still points to the first, so a third is also
      // recognised as a repeat. The pointer is renewed because push_back may have moved the rows.
      rows.push_back({pt.V, r->exact, {}, {}, {}});
      r = &rows.back();
    }
    if (!r->exact) r->exact = exactAt(pt.V);
    r->measured = pt.I;
    r->fitted = r->exact;  // the view's cell is the fitted one
  }
  // Stable, so that repeated measurements at one voltage stay in the order they were given. The
  // indices in the map no longer hold after this.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.V < b.V; });

  const auto unit = [](std::string_view u) {
    return u.empty() ? std::string() : " [" + std::string(u) + "]";
  };
  std::string text = "# Orvane: the exact solution of the single-diode model\n# inputs\n";
  for (const CellInput& input : kCellInputs)
    text += "# " + std::string(input.name) + " = " + FullPrecisionText((*shown_).*input.member) +
            unit(input.unit) + '\n';
  // The inputs written above are those of the translated cell; this block adds the conditions and
  // the reference values they were derived from.
  if (const std::optional<Conditions> at = conditions()) {
    text += "# translated from the reference set at G = " + FullPrecisionText(at->at.G) +
            " [W/m^2], T = " + FullPrecisionText(at->at.T) + " [K], material " +
            std::string(at->material->name) + ", alpha_Jsc = " + FullPrecisionText(at->alphaJsc) +
            " [A/cm^2/K]\n";
    for (const CellInput& input : kCellInputs)
      if (input.member != &CellParameters::T)
        text += "# reference " + std::string(input.name) + " = " +
                FullPrecisionText((*cell_).*input.member) + unit(input.unit) + '\n';
  }
  if (fit_) {
    text += "# fit to the measured points: value, standard error\n";
    for (std::size_t k = 0; k < kFitParameterCount; ++k) {
      const CellInput& input = InputOf(kFitParameterMembers[k]);
      // A parameter that was held during the fit has no standard error and is marked as such.
      text += "# " + std::string(kFitParameterNames[k]) + " = " +
              FullPrecisionText(fit_->cell.*kFitParameterMembers[k]) +
              (fit_->fitted[k] ? " +- " + FullPrecisionText(fit_->standardError[k]) : " (held)") +
              unit(input.unit) + '\n';
    }
    text += "# rms_residual = " + FullPrecisionText(fit_->rmsResidual) + " [A]\n";
    text += "# max_residual = " + FullPrecisionText(fit_->maxResidual) + " [A]\n";
  }
  text += "# exact key points\n";
  for (const KeyPointField& field : kKeyPoints)
    text += "# " + std::string(field.name) + " = " + FullPrecisionText((*points_).*field.member) +
            unit(field.asciiUnit) + '\n';
  for (const std::string_view column : kExactCsvColumns)
    text += std::string(column) + (column == kExactCsvColumns.back() ? "\n" : ",");
  const auto cell = [](const std::optional<double>& v) {
    return v ? FullPrecisionText(*v) : std::string();
  };
  for (const Row& r : rows) {
    // Power and residual are derived here, each empty when a current it needs is missing. Measured
    // -0.030 A against fitted -0.031 A gives a residual of 0.001 A.
    const std::optional<double> P = r.exact ? std::optional(-r.V * *r.exact) : std::nullopt;
    const std::optional<double> residual =
        r.measured && r.fitted ? std::optional(*r.measured - *r.fitted) : std::nullopt;
    // The order of these seven values must match kExactCsvColumns, which supplies the heading.
    text += FullPrecisionText(r.V) + ',' + cell(r.exact) + ',' + cell(P) + ',' + cell(r.legacy) +
            ',' + cell(r.measured) + ',' + cell(r.fitted) + ',' + cell(residual) + '\n';
  }
  // QSaveFile writes to a temporary file and replaces the target only in commit(), which also
  // fails if an earlier write did. An existing file thus survives a failed save.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(text.data(), static_cast<qint64>(text.size()));
  return file.commit();
}

bool ExactView::saveImage(const QString& path, int dpi) const {
  return saveImage(path, dpi, nullptr);
}

// Stacks the charts, with an optional one below, at their current widget sizes. Charts of 640 by
// 400 and 640 by 300 give a picture of 640 by 700. The suffix selects the format, and anything but
// svg or pdf is written as PNG.
bool ExactView::saveImage(const QString& path, int dpi, ChartWidget* below) const {
  if (!points_) return false;
  std::vector<ChartWidget*> charts{ui->IVChart, ui->PowerChart};
  if (below != nullptr) charts.push_back(below);
  QSize size(0, 0);
  for (const ChartWidget* chart : charts)
    size = QSize(std::max(size.width(), chart->width()), size.height() + chart->height());
  const auto draw = [&](QPaintDevice& device, qreal scale) {
    QPainter painter(&device);
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    int y = 0;
    for (ChartWidget* chart : charts) {
      // The scale is set only for the rendering and put back to 1 at once, because these are the
      // live widgets on the screen.
      chart->setExportScale(scale);
      chart->render(&painter, QPoint(0, y));
      chart->setExportScale(1);
      y += chart->height();
    }
    return painter.end();
  };
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QStringLiteral("svg")) {
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(windowTitle());
    // The drawing has to be finished before the size is asked for; an empty or absent file counts
    // as a failure.
    return draw(svg, 1) && QFileInfo(path).size() > 0;
  }
  if (suffix == QStringLiteral("pdf")) {
    // One page of the picture's size, a screen pixel to a point's 96/72.
    QPdfWriter pdf(path);
    pdf.setTitle(windowTitle());
    // With the resolution of 96 set below, one painter unit equals one screen pixel: 960 pixels
    // become 720 points, which is 10 inches or 960 units again.
    pdf.setPageSize(QPageSize(QSizeF(size) * 72.0 / 96.0, QPageSize::Point));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setResolution(96);
    return draw(pdf, 1) && QFileInfo(path).size() > 0;
  }
  // At 192 dpi the scale is 2, so 640 by 700 becomes an image of 1280 by 1400 pixels. The device
  // pixel ratio lets draw() keep using widget coordinates. A dpi of zero or less is treated as 1.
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
  // An empty path means the dialog was cancelled; it must not gain a suffix, or a file named
  // ".csv" would be written.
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
  // Recomputing comes first, so that the sweep points taken next are drawn over the current
  // results.
  if (stale_) recompute();
  if (sweepV_.empty()) takeSweepPoints();
}

void ExactView::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  toggle_.setChecked(false);
}

void ExactView::changeEvent(QEvent* event) {
  // The figures contain the decimal separator as text, so they are written again when the locale
  // changes.
  if (event->type() == QEvent::LocaleChange) showFigures();
  QWidget::changeEvent(event);
}

}  // namespace orvane
