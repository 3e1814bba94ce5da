// The exact solution's window under the offscreen platform: opened from the
// menu, by Ctrl+E and by "orvane --exact"; following Execute; its figures,
// its chart's pixels, and saving CSV, PNG and SVG.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QXmlStreamReader>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "application.h"
#include "datasheet_dialog.h"
#include "exact_chart.h"
#include "exact_view.h"
#include "main_window.h"
#include "orvane/cell_model.h"
#include "orvane/chart_view.h"
#include "orvane/datasheet.h"
#include "orvane/exact_keypoints.h"
#include "orvane/exact_solution.h"
#include "orvane/exact_view_design.h"
#include "orvane/fit.h"
#include "orvane/measured_curve.h"
#include "orvane/number_text.h"
#include "orvane/operating_conditions.h"
#include "orvane/parameter_series.h"
#include "pixels.h"

using orvane::ExactChart;
using orvane::ExactView;
using orvane::MainWindow;
using orvane::testing_support::CountPixels;

namespace {

const QStringList kFullSizeCell = {"100", "1e-12", "0.035", "0.005", "1000", "1.2", "298"};
const orvane::CellParameters kFullSizeParameters{100, 1e-12, 0.035, 0.005, 1000, 1.2, 298};

QString Digits15(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return QString::fromLatin1(buf);
}

// What an SVG file of Qt's generator draws, in the picture's coordinates:
// its groups' transforms applied.
struct SvgText {
  QPointF at;  // the baseline's start
  QString text;
  bool turned = false;  // drawn turned (the current axis's title)
};
struct SvgDrawing {
  QSizeF size;             // the view box
  double lowestShift = 0;  // the largest downward translation of an unturned group
  std::vector<std::vector<QPointF>> polylines;
  std::vector<SvgText> texts;
  int images = 0;
};

SvgDrawing ReadSvg(const QByteArray& bytes) {
  SvgDrawing d;
  QXmlStreamReader xml(bytes);
  std::vector<QTransform> transform{QTransform()};
  bool afterText = false;  // the last element a text, ending at joinsAt
  QPointF joinsAt;
  const QRegularExpression matrix("matrix\\(([^)]*)\\)");
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("g"))
      transform.pop_back();
    if (token != QXmlStreamReader::StartElement) continue;
    const QXmlStreamAttributes a = xml.attributes();
    afterText = afterText && xml.name() == QLatin1String("text");
    if (xml.name() == QLatin1String("svg")) {
      const QStringList box = a.value("viewBox").toString().split(' ');
      if (box.size() == 4) d.size = QSizeF(box[2].toDouble(), box[3].toDouble());
    } else if (xml.name() == QLatin1String("g")) {
      QTransform t = transform.back();
      const auto m = matrix.match(a.value("transform").toString());
      if (m.hasMatch()) {
        const QStringList v = m.captured(1).split(',');
        t = QTransform(v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble(),
                       v[4].toDouble(), v[5].toDouble()) *
            transform.back();
      }
      if (!t.isRotating()) d.lowestShift = std::max(d.lowestShift, t.dy());
      transform.push_back(t);
    } else if (xml.name() == QLatin1String("polyline")) {
      std::vector<QPointF> line;
      for (const QString& pair : a.value("points").toString().split(' ', Qt::SkipEmptyParts))
        line.push_back(transform.back().map(
            QPointF(pair.section(',', 0, 0).toDouble(), pair.section(',', 1, 1).toDouble())));
      d.polylines.push_back(std::move(line));
    } else if (xml.name() == QLatin1String("text")) {
      // Qt writes a text in runs of one script each ("電圧 [" and "V]"):
      // a run that starts where the one before ends on its baseline joins it.
      const QPointF at(a.value("x").toDouble(), a.value("y").toDouble());
      const QFont font(a.value("font-family").toString(), a.value("font-size").toInt());
      const QString text = xml.readElementText();
      if (afterText && at.y() == joinsAt.y() && std::abs(at.x() - joinsAt.x()) < 1) {
        d.texts.back().text += text;
      } else {
        const bool turned = transform.back().isRotating();
        d.texts.push_back({transform.back().map(at), text, turned});
        joinsAt = at;
      }
      afterText = true;
      joinsAt.rx() = at.x() + QFontMetricsF(font).horizontalAdvance(text);
    } else if (xml.name() == QLatin1String("image")) {
      ++d.images;
    }
  }
  return d;
}

}  // namespace

class ExactViewTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<MainWindow> form;

  ExactView* View() const { return form->exactView(); }
  QAction* Toggle() const { return form->findChild<QAction*>("Exact1"); }
  ExactChart* IVChart() const { return View()->findChild<ExactChart*>("IVChart"); }
  ExactChart* PowerChart() const { return View()->findChild<ExactChart*>("PowerChart"); }
  static QRect PlotRect(const orvane::ChartWidget* chart) {
    const orvane::PixelRect r = chart->Mapping().Plot();
    return QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
  }
  QLineEdit* Edit(int i) const { return form->findChild<QLineEdit*>(QString("Edit%1").arg(i)); }
  void SetInputs(const QStringList& texts) {
    for (int i = 1; i <= 7; ++i) Edit(i)->setText(texts[i - 1]);
  }
  // With ORVANE_SCREENSHOTS set: the exact window's picture after `arrange`,
  // saved there as NAME.png, to look at.
  template <class F>
  void Shot(const char* name, F arrange) {
    const QByteArray dir = qgetenv("ORVANE_SCREENSHOTS");
    if (dir.isEmpty()) return;
    arrange();
    QApplication::processEvents();
    View()->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
  }
  void Execute() {
    QSignalSpy finished(form.get(), &MainWindow::sweepFinished);
    QTest::mouseClick(form->findChild<QPushButton*>("Button1"), Qt::LeftButton);
    if (form->SweepRunning()) QVERIFY(finished.wait(60000));
  }

 private slots:
  void initTestCase() { orvane::SetDecimalSeparator('.'); }

  void init() {
    form = std::make_unique<MainWindow>();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
  }
  void cleanup() { form.reset(); }

  // View > 厳密解 opens a second, non-modal window beside the main one, on
  // the screen; closing it unchecks the item; Ctrl+E opens it again, also
  // from a text field, whose own Ctrl+E (to the end of the text) gives way.
  void opensFromTheMenuAndCtrlE() {
    QVERIFY(Toggle() != nullptr);
    QVERIFY(Toggle()->isCheckable());
    QCOMPARE(Toggle()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    QVERIFY(!View()->isVisible());
    Toggle()->trigger();
    QVERIFY(View()->isVisible());
    QVERIFY(!View()->isModal());
    QVERIFY(View()->isWindow());
    QVERIFY(View()->screen()->availableGeometry().contains(View()->frameGeometry().topLeft()));
    View()->close();
    QVERIFY(!Toggle()->isChecked());
    QVERIFY(!View()->isVisible());
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_E, Qt::ControlModifier);
    QVERIFY(View()->isVisible());
    View()->close();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    auto* field = form->findChild<QLineEdit*>(QStringLiteral("Edit1"));
    QCOMPARE(QApplication::focusWidget(), field);
    QTest::keyClick(field, Qt::Key_E, Qt::ControlModifier);
    QVERIFY(View()->isVisible());
  }

  // The full-size cell: the sweep keeps too few points for a Voc, the exact
  // window shows it (about 0.748 V) as ExactKeyPoints computes it; a second
  // Execute is followed.
  void followsEveryExecute() {
    View()->open();
    SetInputs(kFullSizeCell);
    Execute();
    const orvane::ExactKeyPoints k = *orvane::ComputeExactKeyPoints(kFullSizeParameters).points;
    QCOMPARE(Edit(8)->text(), QString(" "));  // the main window's Voc stays blank
    const QStringList figures = View()->figureTexts();
    QCOMPARE(figures.size(), 9);
    QCOMPARE(figures[0], "Voc = " + Digits15(k.Voc) + " V");
    QVERIFY(figures[0].startsWith("Voc = 0.748"));
    QCOMPARE(figures[1], "Isc = " + Digits15(k.Isc) + " A");
    QCOMPARE(figures[5], "FF = " + Digits15(k.FF));
    QCOMPARE(figures[8], "Rsc = " + Digits15(k.Rsc) + " Ω");

    SetInputs({"0.5", "1e-13", "0.01", "10", "50000", "1", "300"});
    Execute();
    QVERIFY(View()->figureTexts()[0].startsWith("Voc = 0.654961561655"));

    // The process-wide separator, when it changes.
    orvane::SetDecimalSeparator(',');
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(View(), &change);
    QVERIFY(View()->figureTexts()[0].startsWith("Voc = 0,654961561655"));
    orvane::SetDecimalSeparator('.');
  }

  // Executed while closed, the window shows that cell when it opens.
  void opensOnTheLastExecute() {
    Execute();
    QVERIFY(!View()->isVisible());
    View()->open();
    QVERIFY(View()->figureTexts()[0].startsWith("Voc = 0.654961561655"));
    QVERIFY(IVChart()->dotCount() > 90);  // the sweep's points
  }

  // The picture: the exact curve in blue, the sweep's points as red dots,
  // three key point markers.
  void drawsTheCurveAndTheLegacyPoints() {
    View()->open();
    Execute();
    QVERIFY(QTest::qWaitForWindowExposed(View()));
    const QImage image = IVChart()->grab().toImage();
    // The red dots sit on the curve and cover most of its flat part; the
    // rise past Voc alone leaves well over a hundred blue pixels.
    QVERIFY(CountPixels(image, QColor(0, 0, 255)) > 100);
    QVERIFY(CountPixels(image, QColor(255, 0, 0)) > 100);
    QCOMPARE(IVChart()->markers().size(), std::size_t{3});
    // A legend tells the curve and the sweep's points apart; beside
    // measured points the curve is the fit's.
    QCOMPARE(IVChart()->legend(), QStringList({"厳密解", "掃引の計算点"}));
    View()->showMeasuredPoints({{0, -0.005}, {0.3, -0.0049}, {0.6, -0.003}});
    QCOMPARE(IVChart()->legend(), QStringList({"フィット（厳密解）", "掃引の計算点", "測定点"}));
    QVERIFY(CountPixels(IVChart()->grab().toImage(), QColor(0, 160, 0)) > 10);
    // The voltage axis from −0.2 to 0.8 V is labelled every 0.2 V, not
    // only at 0 (the chart's own step for a range of 1 V).
    QCOMPARE(IVChart()->bottomMinimum(), -0.2);
    QCOMPARE(IVChart()->bottomIncrement(), 0.2);
  }

  // The current and power axes read in µ, m or plain units with the
  // decimals their steps need: no two labels alike, and none all zeros
  // where the values are not (they read 0.003, 0.003, 0.002, … and, at
  // Rs = 500 Ω, 0, 0, 0 with three-decimal labels).
  void axesReadInPrefixedUnits() {
    View()->open();
    QVERIFY(QTest::qWaitForWindowExposed(View()));
    const struct {
      QString rs, currentTitle, powerTitle;
    } cells[] = {{"10", "電流 [mA]", "電力 [mW]"}, {"500", "電流 [mA]", "電力 [µW]"}};
    for (const auto& c : cells) {
      SetInputs({"0.5", "1e-13", "0.01", c.rs, "50000", "1", "300"});
      Execute();
      QCOMPARE(IVChart()->DrawnLeftTitle(), c.currentTitle);
      QCOMPARE(PowerChart()->DrawnLeftTitle(), c.powerTitle);
      QCOMPARE(IVChart()->DrawnBottomTitle(), QString("電圧 [V]"));
      for (const orvane::ChartWidget* chart : {static_cast<orvane::ChartWidget*>(IVChart()),
                                               static_cast<orvane::ChartWidget*>(PowerChart())}) {
        for (const QStringList& labels : {chart->LeftAxisLabels(), chart->BottomAxisLabels()}) {
          QVERIFY2(labels.size() >= 3, qPrintable(labels.join(" ")));
          QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
          // Only the label of zero itself reads as zero.
          const auto allZeros = [](const QString& l) {
            return !l.contains(QRegularExpression("[1-9]"));
          };
          QVERIFY2(std::count_if(labels.begin(), labels.end(), allZeros) <= 1,
                   qPrintable(labels.join(" ")));
        }
      }
    }
  }

  // Outside the exact solution's domain the window says why.
  void showsWhyThereIsNoSolution() {
    View()->open();
    SetInputs({"0.5", "1e-13", "0.01", "10", "50000", "-1", "300"});
    Execute();
    QVERIFY(View()->reasonText().contains("n must be a finite number > 0"));
    QCOMPARE(View()->figureTexts()[0], QString("Voc = "));
  }

  // The 条件 tab: the main window's inputs are the reference set, the view
  // shows the cell at G and T as the core translates it, with the
  // efficiency over G·S, and names the conditions.
  void conditionsTranslateTheCell() {
    View()->open();
    SetInputs(kFullSizeCell);
    Execute();
    QCheckBox* on = View()->findChild<QCheckBox*>("ConditionsOn");
    QLineEdit* G = View()->findChild<QLineEdit*>("Irradiance");
    QLineEdit* T = View()->findChild<QLineEdit*>("Temperature");
    QLineEdit* alpha = View()->findChild<QLineEdit*>("Alpha");
    QComboBox* material = View()->findChild<QComboBox*>("Material");
    QCOMPARE(material->count(), int(orvane::kMaterials.size()));
    QCOMPARE(material->currentText(), QString("c-Si"));
    // Checked at the reference conditions: the reference set at 298.15 K
    // (the main window's T = 298 no longer counts).
    on->setChecked(true);
    const orvane::ExactKeyPoints atRef = *orvane::ComputeExactKeyPoints(kFullSizeParameters).points;
    QVERIFY(View()->figureTexts()[0] != "Voc = " + Digits15(atRef.Voc) + " V");

    struct Case {
      QString G, T, material, alpha;
      double g, t, a;
    };
    for (const Case& c : {Case{"800", "318.15", "CdTe", "1e-5", 800, 318.15, 1e-5},
                          Case{"200", "273.15", "c-Si", "0", 200, 273.15, 0},
                          Case{"1000", "298.15", "GaAs", "-2e-6", 1000, 298.15, -2e-6}}) {
      G->setText(c.G);
      T->setText(c.T);
      alpha->setText(c.alpha);
      material->setCurrentText(c.material);
      emit G->editingFinished();
      const orvane::Material& m = *orvane::FindMaterial(c.material.toStdString());
      const orvane::ReferenceCell ref{kFullSizeParameters, c.a, m.EgRef, m.dEgdT};
      const orvane::OperatingConditions at{c.g, c.t};
      const orvane::ExactResult r = orvane::ComputeKeyPointsAt(ref, {}, at);
      QVERIFY(r.points);
      const orvane::ExactKeyPoints& k = *r.points;
      const QStringList figures = View()->figureTexts();
      QCOMPARE(figures[0], "Voc = " + Digits15(k.Voc) + " V");
      QCOMPARE(figures[1], "Isc = " + Digits15(k.Isc) + " A");
      QCOMPARE(figures[2], "Pmax = " + Digits15(k.Pmax) + " W");
      QCOMPARE(figures[6], "u = " + Digits15(k.u) + " %");
      // u over G·S: the core's efficiency at G.
      QCOMPARE(k.u, orvane::EfficiencyAt(k.Pmax, c.g, kFullSizeParameters.S, {}));
      const orvane::CellParameters shown = orvane::TranslateCell(ref, at);
      QVERIFY(View()->shownCell());
      QCOMPARE(View()->shownCell()->Jph, shown.Jph);
      QCOMPARE(View()->shownCell()->Jo, shown.Jo);
      QCOMPARE(View()->shownCell()->T, c.t);
      QVERIFY(IVChart()->title().contains("G = " + c.G + " W/m²"));
      QVERIFY(IVChart()->title().contains("T = " + c.T + " K"));
      QVERIFY(IVChart()->title().contains(c.material));
      QVERIFY(View()->conditionsError().isEmpty());
      QCOMPARE(IVChart()->dotCount(), 0);  // the sweep is of the reference set
    }
    Shot("conditions", [this] {
      View()->findChild<QTabWidget*>("Tables")->setCurrentWidget(
          View()->findChild<QWidget*>("ConditionsPage"));
    });

    // The CSV names the conditions and keeps the reference set.
    QTemporaryDir dir;
    QVERIFY(View()->saveCsv(dir.filePath("c.csv")));
    QFile csv(dir.filePath("c.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(csv.readAll());
    QVERIFY(
        text.contains("# translated from the reference set at G = 1000 [W/m^2], T = "
                      "298.14999999999998 [K], material GaAs"));
    QVERIFY(text.contains("# reference Jph = 0.035000000000000003 [A/cm^2]"));

    // Unchecked: the main window's cell as it is, and the plain title.
    on->setChecked(false);
    QCOMPARE(View()->figureTexts()[0], "Voc = " + Digits15(atRef.Voc) + " V");
    QCOMPARE(IVChart()->title(), QString("I-V 特性（厳密解）"));
    QVERIFY(IVChart()->dotCount() > 90);
  }

  // A bad condition is a Japanese line in the tab and no curve, not a
  // crash; the next good one brings the curve back.
  void badConditionsAreNamedInJapanese() {
    View()->open();
    SetInputs(kFullSizeCell);
    Execute();
    View()->findChild<QCheckBox*>("ConditionsOn")->setChecked(true);
    QLineEdit* G = View()->findChild<QLineEdit*>("Irradiance");
    QLineEdit* T = View()->findChild<QLineEdit*>("Temperature");
    struct Case {
      QLineEdit* field;
      QString text, expected;
    };
    for (const Case& c : {Case{G, "-5", "G は 0 以上の数 [W/m²] です: -5"},
                          Case{G, "abc", "G が数値として読めません"}, Case{G, "inf", "G "},
                          Case{T, "0", "T は 0 より大きい数 [K] です: 0"}}) {
      G->setText("1000");
      T->setText("298.15");
      c.field->setText(c.text);
      emit c.field->editingFinished();
      QVERIFY2(View()->conditionsError().contains(c.expected),
               qPrintable(View()->conditionsError()));
      QCOMPARE(View()->figureTexts()[0], QString("Voc = "));
      QVERIFY(!View()->shownCell());
      QCOMPARE(IVChart()->dotCount(), 0);
      QVERIFY(View()->reasonText().startsWith("厳密解はありません"));
    }
    Shot("conditions-error", [this] {
      View()->findChild<QTabWidget*>("Tables")->setCurrentWidget(
          View()->findChild<QWidget*>("ConditionsPage"));
    });
    // The core's own refusal: a temperature at which the photocurrent's
    // coefficient makes Jph negative.
    T->setText("100");
    View()->findChild<QLineEdit*>("Alpha")->setText("0.001");
    emit T->editingFinished();
    QVERIFY2(View()->conditionsError().startsWith("この条件には換算できません: "),
             qPrintable(View()->conditionsError()));
    // G = 0: the dark cell has no key points, with the reason.
    T->setText("298.15");
    View()->findChild<QLineEdit*>("Alpha")->setText("0");
    G->setText("0");
    emit G->editingFinished();
    QVERIFY(View()->conditionsError().isEmpty());
    QVERIFY(View()->reasonText().contains("G = 0"));
    G->setText("500");
    emit G->editingFinished();
    QVERIFY(View()->figureTexts()[0].startsWith("Voc = 0."));
  }

  // データシートから…: a bad figure keeps the dialog open with the figure
  // named; a good datasheet fills the main window's inputs with the cell the
  // core solves (at 298.15 K), the material and α_Jsc, and runs Execute.
  void datasheetFillsTheReferenceSet() {
    View()->open();
    SetInputs(kFullSizeCell);
    Execute();
    // The Kyocera KC200GT's figures.
    const QStringList good = {"8.21", "32.9", "7.61", "26.3", "4.926e-3", "-1.168e-1", "54"};
    QStringList errors;
    bool stillOpen = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<orvane::DatasheetDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      for (std::size_t i = 0; i < 7; ++i) {
        const auto name = orvane::kDatasheetFields[i].name;
        dialog->field(QString::fromUtf8(name.data(), qsizetype(name.size())))
            ->setText(good[int(i)]);
      }
      dialog->setMaterial("CdTe");
      QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
      dialog->field("Imp")->setText("9");  // above Isc
      ok->click();
      errors << dialog->errorText();
      if (const QByteArray dir = qgetenv("ORVANE_SCREENSHOTS"); !dir.isEmpty())
        QApplication::processEvents(),
            dialog->grab().save(QString::fromLocal8Bit(dir) + "/datasheet.png");
      dialog->field("Imp")->setText("7.61");
      dialog->field("Ns")->setText("x");
      ok->click();
      errors << dialog->errorText();
      stillOpen = dialog->isVisible();
      dialog->field("Ns")->setText("54");
      ok->click();
    });
    QTest::mouseClick(View()->findChild<QPushButton*>("FromDatasheet"), Qt::LeftButton);
    QVERIFY(stillOpen);
    QCOMPARE(errors.size(), 2);
    QVERIFY2(errors[0].startsWith("データシートの Imp では解けません"), qPrintable(errors[0]));
    QVERIFY2(errors[1].startsWith("Ns が数値として読めません"), qPrintable(errors[1]));

    orvane::Datasheet sheet{8.21, 32.9, 7.61, 26.3, 4.926e-3, -1.168e-1, 54, 100};
    const orvane::Material& cdte = *orvane::FindMaterial("CdTe");
    sheet.EgRef = cdte.EgRef;
    sheet.dEgdT = cdte.dEgdT;
    const orvane::DatasheetSolution solved = orvane::SolveDatasheet(sheet);
    const orvane::CellParameters& cell = solved.reference.cell;
    const double expected[] = {cell.S, cell.Jo, cell.Jph, cell.Rs, cell.Rsh, cell.n, 298.15};
    for (int i = 0; i < 7; ++i)
      QCOMPARE(orvane::ParseInput(Edit(i + 1)->text().toStdString()), expected[i]);
    QCOMPARE(View()->findChild<QComboBox*>("Material")->currentText(), QString("CdTe"));
    QCOMPARE(orvane::ParseInput(View()->findChild<QLineEdit*>("Alpha")->text().toStdString()),
             solved.reference.alphaJsc);
    // Executed: the view shows the solved cell, whose Isc is the module's
    // over Ns·Np = 54·1 cells in series (one cell, one string: Isc as is).
    if (form->SweepRunning()) {
      QSignalSpy finished(form.get(), &MainWindow::sweepFinished);
      QVERIFY(finished.wait(60000));
    }
    QVERIFY(View()->shownCell());
    QCOMPARE(View()->shownCell()->Jph, cell.Jph);
    const orvane::ExactKeyPoints k = *orvane::ComputeExactKeyPoints(*View()->shownCell()).points;
    QVERIFY(std::fabs(k.Isc - 8.21) < 1e-8);
    QVERIFY(std::fabs(k.Voc * 54 - 32.9) < 1e-8);
    // 編集 > 元に戻す puts the main window's inputs back.
    form->undoFit();
    for (int i = 0; i < 7; ++i) QCOMPARE(Edit(i + 1)->text(), kFullSizeCell[i]);
  }

  void savesCsvAndImages() {
    View()->open();
    QTemporaryDir dir;
    QVERIFY(!View()->saveCsv(dir.filePath("none.csv")));  // no curve yet
    Execute();
    QVERIFY(View()->saveCsv(dir.filePath("exact.csv")));
    QFile csv(dir.filePath("exact.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).trimmed().split('\n');
    // Comment lines first (inputs, key points), then one tidy table.
    const qsizetype header = lines.indexOf("V,I_exact,P_exact,I_legacy,I_measured,I_fit,residual");
    QVERIFY(header > 0);
    for (qsizetype i = 0; i < header; ++i)
      QVERIFY2(lines[i].startsWith("# "), qPrintable(lines[i]));
    QVERIFY(lines.contains("# Rs = 10 [ohm]"));
    const orvane::ExactKeyPoints k =
        *orvane::ComputeExactKeyPoints({0.5, 1e-13, 0.01, 10, 50000, 1, 300}).points;
    const auto voc = std::find_if(lines.begin(), lines.end(),
                                  [](const QString& l) { return l.startsWith("# Voc = "); });
    QVERIFY(voc != lines.end());
    QCOMPARE(voc->split(' ')[3].toDouble(), k.Voc);  // %.17g reads back exactly
    // Every row has seven cells: the curve's and the sweep's voltages, in
    // ascending order, the exact current at each, the sweep's where it has
    // a point, nothing measured.
    double last = -1e300;
    int legacy = 0;
    for (qsizetype i = header + 1; i < lines.size(); ++i) {
      const QStringList cells = lines[i].split(',');
      QCOMPARE(cells.size(), 7);
      QVERIFY(cells[0].toDouble() > last);
      last = cells[0].toDouble();
      QVERIFY(!cells[1].isEmpty() && !cells[2].isEmpty());
      legacy += !cells[3].isEmpty();
      QVERIFY(cells[4].isEmpty() && cells[5].isEmpty() && cells[6].isEmpty());
    }
    QVERIFY(lines.size() - header - 1 >= static_cast<qsizetype>(orvane::kExactViewPoints));
    QVERIFY(legacy > 90);

    // PNG at 300 dpi by default: 300/96 times the window's pixels, texts
    // drawn at that resolution; at 96 dpi the window's own size.
    QVERIFY(View()->saveImage(dir.filePath("exact.png")));
    const QImage png(dir.filePath("exact.png"));
    QVERIFY(!png.isNull());
    QCOMPARE(png.width(), qRound(IVChart()->width() * 300 / 96.0));
    QCOMPARE(qRound(png.dotsPerMeterX() * 0.0254), 300);
    QVERIFY(CountPixels(png, QColor(0, 0, 255)) > 300);
    QVERIFY(View()->saveImage(dir.filePath("screen.png"), 96));
    const QImage screen(dir.filePath("screen.png"));
    QCOMPARE(screen.width(), IVChart()->width());
    // PDF: one page of the charts' size; pdftoppm, where present, renders it
    // like the PNG at the same size.
    QVERIFY(View()->saveImage(dir.filePath("exact.pdf")));
    QFile pdf(dir.filePath("exact.pdf"));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.read(5) == "%PDF-");
    if (!QStandardPaths::findExecutable("pdftoppm").isEmpty()) {
      QProcess render;
      render.start("pdftoppm", {"-png", "-r", "96", "-singlefile", dir.filePath("exact.pdf"),
                                dir.filePath("page")});
      QVERIFY(render.waitForFinished(30000) && render.exitCode() == 0);
      const QImage page = QImage(dir.filePath("page.png")).convertToFormat(QImage::Format_RGB32);
      QVERIFY(!page.isNull());
      QVERIFY(std::abs(page.width() - screen.width()) <= 1);
      QVERIFY(std::abs(page.height() - screen.height()) <= 1);
      // The same picture: under 3 % of the pixels differ by more than 96
      // of 255 grey levels and the mean difference stays under 6 levels
      // (they are about 2 % and 3.6: poppler's antialiasing of lines and
      // glyphs, round dots where the picture has square ones).
      const QImage same = screen.convertToFormat(QImage::Format_RGB32);
      int differ = 0;
      double total = 0;
      for (int y = 0; y < std::min(page.height(), same.height()); ++y)
        for (int x = 0; x < std::min(page.width(), same.width()); ++x) {
          const QRgb a = page.pixel(x, y), b = same.pixel(x, y);
          differ += std::abs(qGray(a) - qGray(b)) > 96;
          total += std::abs(qGray(a) - qGray(b));
        }
      QVERIFY2(differ < page.width() * page.height() * 3 / 100,
               qPrintable(QString::number(differ)));
      QVERIFY(total / (page.width() * page.height()) < 6);
    }

    QVERIFY(View()->saveImage(dir.filePath("exact.svg")));
    QFile svg(dir.filePath("exact.svg"));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    const QByteArray text = svg.readAll();
    QVERIFY(text.contains("<svg"));
    // Every label stays text, none drawn as a picture or outlines: each
    // axis's labels and titles are <text> elements of their own.
    const SvgDrawing drawing = ReadSvg(text);
    QCOMPARE(drawing.images, 0);
    QSet<QString> written;
    for (const SvgText& t : drawing.texts) written << t.text;
    QStringList labels;
    for (ExactChart* chart : {IVChart(), PowerChart()})
      labels << chart->BottomAxisLabels() << chart->LeftAxisLabels() << chart->DrawnBottomTitle()
             << chart->DrawnLeftTitle();
    for (const QString& label : labels) QVERIFY2(written.contains(label), qPrintable(label));
    // In the PDF too: pdftotext finds them (the texts are selectable).
    if (!QStandardPaths::findExecutable("pdftotext").isEmpty()) {
      QProcess extract;
      extract.start("pdftotext", {dir.filePath("exact.pdf"), "-"});
      QVERIFY(extract.waitForFinished(30000) && extract.exitCode() == 0);
      QString words = QString::fromUtf8(extract.readAllStandardOutput());
      words.remove(QRegularExpression("\\s"));
      for (QString label : labels)
        QVERIFY2(words.contains(label.remove(QRegularExpression("\\s"))), qPrintable(label));
    }
    // No curve, dot or marker leaves its plot in the file (a file does not
    // clip: the I-V curve ran up through the title, to y = -136).
    const QRect ivPlot = PlotRect(IVChart());
    const QRect powerPlot = PlotRect(PowerChart()).translated(0, IVChart()->height());
    const auto inAPlot = [&](double x, double y) {
      const QPointF pt(x, y);
      return QRectF(ivPlot).adjusted(-0.5, -0.5, 0.5, 0.5).contains(pt) ||
             QRectF(powerPlot).adjusted(-0.5, -0.5, 0.5, 0.5).contains(pt);
    };
    int curvePoints = 0;
    const QRegularExpression polyline("<polyline[^>]*points=\"([^\"]*)\"");
    for (auto m = polyline.globalMatch(QString::fromUtf8(text)); m.hasNext();) {
      const QStringList points = m.next().captured(1).split(' ', Qt::SkipEmptyParts);
      if (points.size() < 3) continue;  // frames, grid and ticks: two points
      for (const QString& pair : points) {
        const QStringList xy = pair.split(',');
        QVERIFY2(inAPlot(xy[0].toDouble(), xy[1].toDouble()), qPrintable(pair));
        ++curvePoints;
      }
    }
    QVERIFY(curvePoints > 100);
    const QRegularExpression circle("<circle cx=\"([-0-9.]+)\" cy=\"([-0-9.]+)\"");
    for (auto m = circle.globalMatch(QString::fromUtf8(text)); m.hasNext();) {
      const auto c = m.next();
      QVERIFY2(inAPlot(c.captured(1).toDouble(), c.captured(2).toDouble()),
               qPrintable(c.captured(0)));
    }
    QVERIFY(text.contains("polyline") || text.contains("path"));

    QVERIFY(!View()->saveCsv(dir.filePath("missing/dir/exact.csv")));
  }

  // Zoom with the wheel about the pointer, a rubber band, a middle-button
  // drag; a double click and Home go back to the autoscaled view.
  void zoomsAndPans() {
    View()->open();
    QVERIFY(QTest::qWaitForWindowExposed(View()));
    // Before the first Execute there is nothing to zoom: the axes stay.
    const QPoint middle = PlotRect(IVChart()).center();
    const double before = IVChart()->bottomMaximum();
    QWheelEvent early(middle, IVChart()->mapToGlobal(middle), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(IVChart(), &early);
    QCOMPARE(IVChart()->bottomMaximum(), before);
    Execute();
    QVERIFY(QTest::qWaitForWindowExposed(View()));
    ExactChart* chart = IVChart();
    const orvane::ChartView home = chart->view();
    QCOMPARE(home, chart->homeView());
    const QRect plot = PlotRect(chart);
    const QPoint centre = plot.center();
    const orvane::PixelRect atWheel = chart->Mapping().Plot();
    const double v = orvane::ViewXValue(home, atWheel, centre.x());
    QWheelEvent wheel(centre, chart->mapToGlobal(centre), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(chart, &wheel);
    const orvane::ChartView zoomed = chart->view();
    QVERIFY(zoomed.x.maximum - zoomed.x.minimum < 0.7 * (home.x.maximum - home.x.minimum));
    QVERIFY(std::abs(orvane::ViewXValue(zoomed, atWheel, centre.x()) - v) < 1e-9);
    QCOMPARE(chart->bottomMinimum(), zoomed.x.minimum);  // the axes follow
    // The labels stay distinct at the new step.
    const QStringList labels = chart->BottomAxisLabels();
    QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());

    QTest::mouseDClick(chart, Qt::LeftButton, Qt::NoModifier, centre);
    QCOMPARE(chart->view(), home);
    // A band over the top left quarter of the plot.
    const QPoint a = plot.topLeft() + QPoint(10, 10), b = centre;
    const orvane::PixelRect homePlot = chart->Mapping().Plot();  // the labels may change it
    QTest::mousePress(chart, Qt::LeftButton, Qt::NoModifier, a);
    QTest::mouseMove(chart, b);
    QTest::mouseRelease(chart, Qt::LeftButton, Qt::NoModifier, b);
    const orvane::ChartView band = chart->view();
    QVERIFY(std::abs(band.x.minimum - orvane::ViewXValue(home, homePlot, a.x())) < 1e-9);
    QVERIFY(band.y.maximum < home.y.maximum);
    // A middle-button drag moves the content to the right: smaller values.
    QTest::mousePress(chart, Qt::MiddleButton, Qt::NoModifier, centre);
    QMouseEvent move(QEvent::MouseMove, QPointF(centre + QPoint(40, 0)),
                     QPointF(chart->mapToGlobal(centre + QPoint(40, 0))), Qt::NoButton,
                     Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(chart, &move);
    QTest::mouseRelease(chart, Qt::MiddleButton, Qt::NoModifier, centre + QPoint(40, 0));
    QVERIFY(chart->view().x.minimum < band.x.minimum);
    QCOMPARE(chart->view().x.maximum - chart->view().x.minimum, band.x.maximum - band.x.minimum);
    chart->setFocus();
    QTest::keyClick(chart, Qt::Key_Home);
    QCOMPARE(chart->view(), home);
    Shot("zoomed", [&] {  // the knee
      const orvane::PixelRect r = chart->Mapping().Plot();
      chart->setView(orvane::ZoomToBand(
          home, r, {orvane::ViewXPixel(home, r, 0.35), orvane::ViewYPixel(home, r, -0.0055)},
          {orvane::ViewXPixel(home, r, 0.7), orvane::ViewYPixel(home, r, -0.0025)}));
    });
  }

  // Semilog: |I| on decades labelled with prefixed units, no point with
  // I = 0, the Voc marker gone; back to linear as it was.
  void semilogCurrentAxis() {
    View()->open();
    Execute();
    QVERIFY(QTest::qWaitForWindowExposed(View()));
    const QStringList linearLabels = IVChart()->LeftAxisLabels();
    View()->setSemilog(true);
    QVERIFY(IVChart()->leftLogarithmic());
    QVERIFY(!PowerChart()->leftLogarithmic());
    QCOMPARE(IVChart()->DrawnLeftTitle(), QString("|電流|"));
    const QStringList labels = IVChart()->LeftAxisLabels();
    QVERIFY2(labels.size() >= 4, qPrintable(labels.join(" | ")));
    QVERIFY2(labels.contains("10 mA") && labels.contains("1 mA") && labels.contains("100 µA"),
             qPrintable(labels.join(" | ")));
    for (double y : IVChart()->Series().YValues()) QVERIFY(y > 0);
    QCOMPARE(IVChart()->markers().size(), std::size_t{2});
    // The dip at Voc reaches far below the short-circuit current.
    QVERIFY(IVChart()->view().y.maximum / IVChart()->view().y.minimum >= 1e4);
    Shot("semilog", [] {});
    View()->setSemilog(false);
    QCOMPARE(IVChart()->LeftAxisLabels(), linearLabels);
    QCOMPARE(IVChart()->markers().size(), std::size_t{3});
  }

  // 比較に追加 keeps the curve through the next Execute, named by the input
  // that differs; a series over Rs draws one curve per value, with its key
  // points in the table.
  void pinsAndDrawsFamilies() {
    View()->open();
    Execute();
    QVERIFY(QTest::qWaitForWindowExposed(View()));
    const QSize size = View()->size();
    QTest::mouseClick(View()->findChild<QPushButton*>("PinCurve"), Qt::LeftButton);
    SetInputs({"0.5", "1e-13", "0.01", "30", "50000", "1", "300"});
    Execute();
    QCOMPARE(View()->comparisonNames(), QStringList({"Rs = 10 Ω"}));
    QCOMPARE(IVChart()->legend().last(), QString("Rs = 10 Ω"));
    QCOMPARE(PowerChart()->curves().size(), std::size_t{1});
    QVERIFY(CountPixels(IVChart()->grab().toImage(), QColor(230, 120, 0)) > 50);

    View()->findChild<QLineEdit*>("SeriesValues")->setText("1:100:3");
    QVERIFY(View()->drawSeriesFromFields());
    QCOMPARE(View()->comparisonNames(),
             QStringList({"Rs = 10 Ω", "Rs = 1 Ω", "Rs = 50.5 Ω", "Rs = 100 Ω"}));
    const QTableWidget& table = View()->familyTable();
    QVERIFY(table.isVisible());
    QApplication::processEvents();
    QCOMPARE(View()->size(), size);  // the table takes the figures' place
    QCOMPARE(table.rowCount(), 4);
    QCOMPARE(table.horizontalHeaderItem(1)->text(), QString("Voc [V]"));
    // A larger Rs: the same Voc, less power.
    const auto cell = [&](int row, int column) {
      return table.item(row, column)->text().toDouble();
    };
    QVERIFY(std::abs(cell(1, 1) - cell(3, 1)) < 1e-6);
    QVERIFY(cell(1, 3) > cell(3, 3));
    // The home view takes in every curve: the largest power fits.
    QVERIFY(PowerChart()->homeView().y.maximum >= cell(1, 3));
    Shot("family", [] {});
    View()->setSemilog(true);
    Shot("family-semilog", [] {});
    View()->setSemilog(false);

    // A long series: the legend names the first curves and counts the rest.
    View()->findChild<QLineEdit*>("SeriesValues")->setText("1:100:20");
    QVERIFY(View()->drawSeriesFromFields());
    QCOMPARE(IVChart()->legend().size(), 2 + 8);
    QCOMPARE(IVChart()->legend().last(), QString("ほか 14 本"));
    QCOMPARE(table.rowCount(), 21);
    View()->findChild<QLineEdit*>("SeriesValues")->setText("1:100:3");
    QVERIFY(View()->drawSeriesFromFields());

    // A series that does not parse changes nothing.
    View()->findChild<QLineEdit*>("SeriesValues")->setText("1:100:1");
    QTimer::singleShot(0, [] {
      if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    QVERIFY(!View()->drawSeriesFromFields());
    QCOMPARE(table.rowCount(), 4);
    QTest::mouseClick(View()->findChild<QPushButton*>("ClearCompare"), Qt::LeftButton);
    QVERIFY(View()->comparisonNames().isEmpty());
    QVERIFY(!table.isVisible());
  }

  // The tidy CSV, read back by the measured-curve reader (V and I_exact)
  // and fitted, gives the cell again; after a fit it holds the fit's
  // parameters and the measured points with I_fit and residuals.
  void tidyCsvReadsBackAndFits() {
    View()->open();
    Execute();
    const orvane::CellParameters cell{0.5, 1e-13, 0.01, 10, 50000, 1, 300};
    std::vector<orvane::MeasuredPoint> measured;
    for (double V = 0; V < 0.6; V += 0.05)
      measured.push_back({V, orvane::ExactCurrent(cell, V) + 1e-6});
    View()->showMeasuredPoints(measured);
    orvane::FitResult fit;
    fit.cell = cell;
    fit.fitted = {true, true, true, true, true};
    fit.standardError = {1e-15, 1e-6, 0.1, 100, 0.01};
    View()->setFit(fit);
    QTemporaryDir dir;
    QVERIFY(View()->saveCsv(dir.filePath("tidy.csv")));
    QFile file(dir.filePath("tidy.csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.contains("\n# Rs = 10 +- 0.10000000000000001 [ohm]\n"));
    int measuredRows = 0;
    for (const QByteArray& line : bytes.split('\n')) {
      const QList<QByteArray> cells = line.split(',');
      if (line.startsWith('#') || cells.size() != 7 || cells[4].isEmpty() || cells[0] == "V")
        continue;
      ++measuredRows;
      QVERIFY(std::abs(cells[6].toDouble() - 1e-6) < 1e-12);  // residual
    }
    QCOMPARE(measuredRows, static_cast<int>(measured.size()));

    orvane::ReadCurveOptions options;
    options.voltageColumn = "V";
    options.currentColumn = "I_exact";
    options.sign = orvane::CurveSign::AsIs;
    const orvane::CurveReading reading =
        orvane::ReadCurve(std::string_view(bytes.constData(), bytes.size()), options);
    QVERIFY(reading.points.size() >= orvane::kExactViewPoints);
    orvane::FitKnown known;
    known.S = 0.5;
    known.T = 300;
    const orvane::FitResult again = orvane::FitCell(reading.points, known);
    QVERIFY2(again.ok(), again.reason.c_str());
    for (double orvane::CellParameters::*member : orvane::kFitParameterMembers) {
      QVERIFY2(std::abs(again.cell.*member / (cell.*member) - 1) < 1e-3,
               qPrintable(QString::number(again.cell.*member)));
    }
  }

  // orvane-cli plot draws what the window draws, without a display: in the
  // SVG every point of every curve lies inside its plot, and no two texts
  // (legend, key point captions) overlap; a family in semilog too.
  void plotCommandDrawsClippedCharts() {
    QTemporaryDir dir;
    struct Case {
      QStringList options;
      bool semilog;
      std::optional<orvane::ParameterSeries> series;
    };
    const Case cases[] = {
        {{}, false, std::nullopt},
        {{"--vary=Rs:1,10,100", "--semilog"}, true, orvane::ParameterSeries{3, {1, 10, 100}}}};
    for (const Case& c : cases) {
      const QString file = dir.filePath("plot.svg");
      QProcess cli;
      cli.start(ORVANE_CLI, QStringList{"plot", file, "--decimal-separator=."} + c.options);
      QVERIFY(cli.waitForFinished(60000));
      QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
      QCOMPARE(cli.readAllStandardOutput(), QByteArray());

      // The same view in this process, for the plots' rectangles.
      View()->setSemilog(c.semilog);
      View()->setSeries(c.series);
      View()->open();
      Execute();
      QVERIFY(QTest::qWaitForWindowExposed(View()));
      QFile svg(file);
      QVERIFY(svg.open(QIODevice::ReadOnly));
      const SvgDrawing drawing = ReadSvg(svg.readAll());
      // The charts at the sizes the file has (the power chart's groups are
      // moved down by the I-V chart's height), whatever size this window
      // took.
      const int width = qRound(drawing.size.width()), top = qRound(drawing.lowestShift);
      QVERIFY(top > 100 && top < drawing.size.height() - 100);
      IVChart()->resize(width, top);
      PowerChart()->resize(width, qRound(drawing.size.height()) - top);
      const QRectF ivPlot = QRectF(PlotRect(IVChart())).adjusted(-0.5, -0.5, 0.5, 0.5);
      const QRectF powerPlot = QRectF(PlotRect(PowerChart()))
                                   .translated(0, IVChart()->height())
                                   .adjusted(-0.5, -0.5, 0.5, 0.5);
      int curvePoints = 0, inPower = 0;
      for (const std::vector<QPointF>& line : drawing.polylines) {
        if (line.size() < 3) continue;  // frames, grid and ticks: two points
        for (const QPointF& pt : line) {
          QVERIFY2(ivPlot.contains(pt) || powerPlot.contains(pt),
                   qPrintable(QString("%1,%2").arg(pt.x()).arg(pt.y())));
          ++curvePoints;
          inPower += powerPlot.contains(pt);
        }
      }
      QVERIFY(curvePoints > (c.series ? 400 : 100));
      QVERIFY(inPower > 50 && curvePoints - inPower > 50);  // both charts drawn
      // The texts' boxes: from the baseline by the labels font's metrics.
      const QFontMetricsF metrics(IVChart()->labelsFont());
      std::vector<std::pair<QRectF, QString>> boxes;
      for (const SvgText& t : drawing.texts) {
        if (t.turned) continue;
        boxes.push_back(
            {QRectF(t.at.x(), t.at.y() - metrics.ascent(), metrics.horizontalAdvance(t.text),
                    metrics.ascent() + metrics.descent()),
             t.text});
      }
      QVERIFY(boxes.size() >= 4);  // the legends and the key points' captions
      for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t k = i + 1; k < boxes.size(); ++k)
          QVERIFY2(!boxes[i].first.intersects(boxes[k].first),
                   qPrintable(boxes[i].second + " / " + boxes[k].second));
    }
    // --fit: the cell fitted to a measured curve, its points and the
    // residuals' chart under the two (a third of the picture's texts: its
    // title); a file that cannot be read is an error with nothing written.
    {
      const QString file = dir.filePath("fit.svg");
      QProcess cli;
      cli.start(ORVANE_CLI, {"plot", file, "--decimal-separator=.", "--S=1", "--T=300", "--fit",
                             ORVANE_FIT_CURVE});
      QVERIFY(cli.waitForFinished(60000));
      QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
      QFile svg(file);
      QVERIFY(svg.open(QIODevice::ReadOnly));
      const SvgDrawing drawing = ReadSvg(svg.readAll());
      QVERIFY(std::any_of(drawing.texts.begin(), drawing.texts.end(),
                          [](const SvgText& t) { return t.text.contains("残差"); }));
      QProcess missing;
      missing.start(ORVANE_CLI,
                    {"plot", dir.filePath("nofit.svg"), "--fit", dir.filePath("none.csv")});
      QVERIFY(missing.waitForFinished(60000));
      QCOMPARE(missing.exitCode(), 1);
      QVERIFY(!QFile::exists(dir.filePath("nofit.svg")));
      QProcess both;
      both.start(ORVANE_CLI,
                 {"plot", dir.filePath("both.svg"), "--fit", ORVANE_FIT_CURVE, "--vary=Rs:1,2"});
      QVERIFY(both.waitForFinished(60000));
      QCOMPARE(both.exitCode(), 2);
    }
    // What the window cannot draw is an error, with nothing written.
    QProcess bad;
    bad.start(ORVANE_CLI, {"plot", dir.filePath("none.svg"), "--n=-1"});
    QVERIFY(bad.waitForFinished(60000));
    QCOMPARE(bad.exitCode(), 1);
    QVERIFY(bad.readAllStandardError().contains("no exact solution"));
    QVERIFY(!QFile::exists(dir.filePath("none.svg")));
  }

  // "orvane --exact" (this process was started with it) opens the window
  // at start-up.
  void startsOpenWithTheExactOption() {
    form.reset();
    bool seen = false;
    QTimer driver;
    connect(&driver, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<ExactView*>(w) != nullptr && w->isVisible()) seen = true;
      }
      if (seen) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          if (qobject_cast<MainWindow*>(w) != nullptr) w->close();
        }
      }
    });
    driver.start(20);
    QCOMPARE(orvane::RunOrvane(), 0);
    QVERIFY(seen);
  }
};

int main(int argc, char** argv) {
  // The application sees "--exact" as "orvane --exact" would; the test
  // runner sees the arguments it was given.
  std::vector<char*> appArgs(argv, argv + argc);
  char exactOption[] = "--exact";
  appArgs.push_back(exactOption);
  int appArgc = static_cast<int>(appArgs.size());
  orvane::Application app(appArgc, appArgs.data());
  ExactViewTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "exact_view_test.moc"
